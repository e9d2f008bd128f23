# The title screen at rest: CPU time and bytes of one animation frame, and
# the idle door's share of a core and bytes per second over a real socket.
add_executable(bench_ui ${CMAKE_CURRENT_LIST_DIR}/ui_title_bench.cpp)
target_link_libraries(bench_ui PRIVATE ui testsupport benchmark::benchmark Threads::Threads)
