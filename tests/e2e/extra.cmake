# The whole-run tests read the program's JSON summary.
target_link_libraries(test_e2e PRIVATE nlohmann_json::nlohmann_json)

# A library that makes every clock reading fail, preloaded into korvanex by
# the whole-run test of a run whose clock fails.  It is built without the
# sanitizers, whose runtime must come first among the libraries loaded.
add_library(clock_fails MODULE ${CMAKE_CURRENT_LIST_DIR}/preload/clock_fails.cpp)
target_compile_options(clock_fails PRIVATE -fno-sanitize=all)
target_link_options(clock_fails PRIVATE -fno-sanitize=all)
if(TARGET test_e2e)
  add_dependencies(test_e2e clock_fails)
  target_compile_definitions(test_e2e PRIVATE CLOCK_FAILS_LIBRARY="$<TARGET_FILE:clock_fails>")
endif()

# A library that makes reads of one file fail from a given offset on (a bad
# sector), preloaded into korvanex by the test of a read failure in the
# middle of the input; built without the sanitizers, as above.
add_library(read_fails MODULE ${CMAKE_CURRENT_LIST_DIR}/preload/read_fails.cpp)
target_compile_options(read_fails PRIVATE -fno-sanitize=all)
target_link_options(read_fails PRIVATE -fno-sanitize=all)
target_link_libraries(read_fails PRIVATE ${CMAKE_DL_LIBS})
if(TARGET test_e2e)
  add_dependencies(test_e2e read_fails)
  target_compile_definitions(test_e2e PRIVATE READ_FAILS_LIBRARY="$<TARGET_FILE:read_fails>")
endif()

# A library that makes writes to one file fail once it reaches a given size
# (a file system that fills), and its cut-back fail on request; preloaded
# by the tests of failed writes; built without the sanitizers, as above.
add_library(write_fails MODULE ${CMAKE_CURRENT_LIST_DIR}/preload/write_fails.cpp)
target_compile_options(write_fails PRIVATE -fno-sanitize=all)
target_link_options(write_fails PRIVATE -fno-sanitize=all)
target_link_libraries(write_fails PRIVATE ${CMAKE_DL_LIBS})
if(TARGET test_e2e)
  add_dependencies(test_e2e write_fails)
  target_compile_definitions(test_e2e PRIVATE WRITE_FAILS_LIBRARY="$<TARGET_FILE:write_fails>")
endif()

# A library that makes fsync of one file fail, preloaded into korvanex by
# the tests of -k whose output cannot be made durable; built without the
# sanitizers, as above.
add_library(fsync_fails MODULE ${CMAKE_CURRENT_LIST_DIR}/preload/fsync_fails.cpp)
target_link_libraries(fsync_fails PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(fsync_fails PRIVATE -fno-sanitize=all)
target_link_options(fsync_fails PRIVATE -fno-sanitize=all)
if(TARGET test_e2e)
  add_dependencies(test_e2e fsync_fails)
  target_compile_definitions(test_e2e PRIVATE FSYNC_FAILS_LIBRARY="$<TARGET_FILE:fsync_fails>")
endif()
