# The Daily Glint: building a day's board and replaying a 30-move run.
add_executable(bench_daily ${CMAKE_CURRENT_LIST_DIR}/daily_bench.cpp)
target_link_libraries(bench_daily PRIVATE game benchmark::benchmark)
