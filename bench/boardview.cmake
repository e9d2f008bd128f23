# kerlu-boardview: renders a board screen through the real renderer into a
# file of the exact bytes a caller would receive, to look at in a terminal
# (cat) or as a picture (ansilove).
add_executable(kerlu-boardview ${CMAKE_CURRENT_LIST_DIR}/boardview_render.cpp)
target_link_libraries(kerlu-boardview PRIVATE boardview)

add_test(NAME kerlu_boardview_renders
         COMMAND kerlu-boardview --out ${CMAKE_CURRENT_BINARY_DIR}/boardview-test.ans)

add_executable(bench_boardview ${CMAKE_CURRENT_LIST_DIR}/boardview_bench.cpp)
target_link_libraries(bench_boardview PRIVATE boardview testsupport benchmark::benchmark)
