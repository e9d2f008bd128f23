# The league load generator: boards and callers speaking the door's protocol
# to a hub on loopback (see bench/hub_load.cpp, scripts/league.sh). The hub's
# fault tests run it too, so tests/e2e may have defined it already.
if(NOT TARGET hub_load)
  find_package(CURL REQUIRED)
  add_executable(hub_load ${PROJECT_SOURCE_DIR}/bench/hub_load.cpp)
  target_link_libraries(hub_load PRIVATE net digest CURL::libcurl)
  set_target_properties(hub_load PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
