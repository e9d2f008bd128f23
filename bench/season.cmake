# A new season on a board of many players (the sysop's --new-season).
add_executable(bench_season ${CMAKE_CURRENT_LIST_DIR}/season_bench.cpp)
target_link_libraries(bench_season PRIVATE sysop)
