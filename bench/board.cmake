# The gem board's headless simulator and its benchmark.
add_executable(kerlu-sim ${CMAKE_CURRENT_LIST_DIR}/board_sim.cpp)
# It links the game for the Daily Glint's rules (--daily).
target_link_libraries(kerlu-sim PRIVATE board game)

add_executable(bench_board ${CMAKE_CURRENT_LIST_DIR}/board_bench.cpp)
target_link_libraries(bench_board PRIVATE board benchmark::benchmark)

# The simulator plays its games to the end and documents its output.
add_test(NAME kerlu_sim_plays_games COMMAND kerlu-sim --games 20 --moves 50 --gloom 4 --frost 4)
add_test(NAME kerlu_sim_help COMMAND kerlu-sim --help)
set_tests_properties(kerlu_sim_help PROPERTIES PASS_REGULAR_EXPRESSION "output")
add_test(NAME kerlu_sim_plays_a_daily_glint COMMAND kerlu-sim --daily 20261216 --verbose)
set_tests_properties(kerlu_sim_plays_a_daily_glint PROPERTIES PASS_REGULAR_EXPRESSION "result day=20261216 twist=6 score=[1-9][0-9]* moves=30")
