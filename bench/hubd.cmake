# The league hub over HTTP on loopback with one worker thread: signed score
# uploads and leaderboard reads per second, with p50 and p99 latency, on a
# league of 100,000 players.
if(TARGET hubd_core)
  add_executable(bench_hubd ${CMAKE_CURRENT_LIST_DIR}/hubd_bench.cpp)
  target_link_libraries(bench_hubd PRIVATE hubd_core)
endif()
