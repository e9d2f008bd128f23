# The score bulletins' write pass, which the door hands to a background child
# (at most once a minute), and what a save costs the caller with that service
# on: the door's own binary is the child, as in a real session.
add_executable(bench_bulletins ${CMAKE_CURRENT_LIST_DIR}/bulletin_bench.cpp)
target_link_libraries(bench_bulletins PRIVATE sysop benchmark::benchmark)
if(TARGET kerluglint)
  target_compile_definitions(bench_bulletins PRIVATE KERLU_DOOR_EXE="$<TARGET_FILE:kerluglint>")
  add_dependencies(bench_bulletins kerluglint)
endif()
