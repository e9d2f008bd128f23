# Drawing kit benchmark: painting and showing the pixel canvas.
add_executable(bench_draw ${CMAKE_CURRENT_LIST_DIR}/draw_bench.cpp)
target_link_libraries(bench_draw PRIVATE term benchmark::benchmark)
