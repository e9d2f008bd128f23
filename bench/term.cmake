# Renderer benchmark: flush time and bytes sent against a naive full repaint.
add_executable(bench_renderer ${CMAKE_CURRENT_LIST_DIR}/term_renderer.cpp)
target_link_libraries(bench_renderer PRIVATE term testsupport benchmark::benchmark)
