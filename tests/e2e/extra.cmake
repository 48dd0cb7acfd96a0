# The whole-run tests read the program's JSON summary.
target_link_libraries(test_e2e PRIVATE nlohmann_json::nlohmann_json)

# korvanex_preload(NAME MACRO): a library that makes one kind of system call
# fail, built from preload/NAME.cpp and preloaded into korvanex by the
# whole-run tests, which find it through MACRO.  It is built without the
# sanitizers, whose runtime must come first among the libraries loaded.
function(korvanex_preload name macro)
  add_library(${name} MODULE ${CMAKE_CURRENT_LIST_DIR}/preload/${name}.cpp)
  target_compile_options(${name} PRIVATE -fno-sanitize=all)
  target_link_options(${name} PRIVATE -fno-sanitize=all)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  if(TARGET test_e2e)
    add_dependencies(test_e2e ${name})
    target_compile_definitions(test_e2e PRIVATE ${macro}="$<TARGET_FILE:${name}>")
  endif()
endfunction()

# Every clock reading fails: a run whose clock fails.
korvanex_preload(clock_fails CLOCK_FAILS_LIBRARY)
# Reads of one file fail from a given offset on (a bad sector): a read
# failure in the middle of the input.
korvanex_preload(read_fails READ_FAILS_LIBRARY)
# Writes to one file fail once it reaches a given size (a file system that
# fills), and its cut-back fails on request: failed writes.
korvanex_preload(write_fails WRITE_FAILS_LIBRARY)
# fsync of one file fails: -k with an output that cannot be made durable.
korvanex_preload(fsync_fails FSYNC_FAILS_LIBRARY)
