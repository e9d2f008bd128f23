# The league's page and its JSON: rendering from records, and (through the
# route table on a SQLite file) whole requests with and without If-None-Match.
add_executable(bench_hubweb ${CMAKE_CURRENT_LIST_DIR}/hubweb_bench.cpp)
target_link_libraries(bench_hubweb PRIVATE hubweb hubd_api benchmark::benchmark)
