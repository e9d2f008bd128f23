# kerlu-sound-bytes: the bytes the sound adds on the caller's line (slot
# set-up, song uploads and loops, effects per battle move).
add_executable(kerlu-sound-bytes ${CMAKE_CURRENT_LIST_DIR}/sound_bytes.cpp)
target_link_libraries(kerlu-sound-bytes PRIVATE door testsupport)
add_test(NAME kerlu_sound_bytes_reports COMMAND kerlu-sound-bytes 40)
set_tests_properties(kerlu_sound_bytes_reports PROPERTIES
  PASS_REGULAR_EXPRESSION "effect bytes per move [1-9]")
