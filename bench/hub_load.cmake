# The league load generator: boards and callers speaking the door's protocol
# to a hub on loopback (see bench/hub_load.cpp, scripts/league.sh).
find_package(CURL REQUIRED)
add_executable(hub_load ${CMAKE_CURRENT_LIST_DIR}/hub_load.cpp)
target_link_libraries(hub_load PRIVATE net digest CURL::libcurl)
