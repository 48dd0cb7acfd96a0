# The fuzz targets built with an ordinary main that replays the seed corpus
# and every kept crash input, so that the test suite (and its sanitizer run)
# checks them without the fuzzing engine.
include(${CMAKE_SOURCE_DIR}/tests/fuzz/targets.cmake)
foreach(name ${KORVANEX_FUZZ_TARGETS})
  add_executable(fuzz_replay_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_${name}.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  target_include_directories(fuzz_replay_${name} PRIVATE ${KORVANEX_FUZZ_INCLUDES})
  target_link_libraries(fuzz_replay_${name} PRIVATE ${KORVANEX_FUZZ_LIBS_${name}})
  add_test(NAME fuzz_replay_${name}
           COMMAND fuzz_replay_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 300)
endforeach()
