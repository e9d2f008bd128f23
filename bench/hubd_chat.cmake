# The hub's lobby on one thread through its route table: polls per second and
# their p50/p99 with 1,000 sessions present, and the cost of a message as the
# number of sessions present grows.
if(TARGET hubd_core AND TARGET net)
  add_executable(bench_hubd_chat ${CMAKE_CURRENT_LIST_DIR}/hubd_chat_bench.cpp)
  target_link_libraries(bench_hubd_chat PRIVATE hubd_core net)
endif()
