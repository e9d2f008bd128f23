# The score bulletins' write pass, which the door runs on the caller's thread
# between frames (at most once a minute).
add_executable(bench_bulletins ${CMAKE_CURRENT_LIST_DIR}/bulletin_bench.cpp)
target_link_libraries(bench_bulletins PRIVATE sysop benchmark::benchmark)
