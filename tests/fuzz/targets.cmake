# The fuzz targets, each with the libraries it exercises.  Shared by the
# fuzzing build (CMakeLists.txt) and the corpus replay of the test suite
# (replay.cmake).
set(KORVANEX_FUZZ_TARGETS loader reader engine decompress pipeline copybook)
set(KORVANEX_FUZZ_LIBS_loader kx_control kx_driver)
set(KORVANEX_FUZZ_LIBS_reader kx_records kx_reference)
set(KORVANEX_FUZZ_LIBS_engine kx_engine kx_control kx_text kx_reference kx_driver)
set(KORVANEX_FUZZ_LIBS_decompress kx_pipeline)
set(KORVANEX_FUZZ_LIBS_pipeline kx_pipeline kx_engine kx_records)
set(KORVANEX_FUZZ_LIBS_copybook kx_copybook)
# Every target captures the console's output per input (fuzz_support.h).
foreach(name ${KORVANEX_FUZZ_TARGETS})
  list(APPEND KORVANEX_FUZZ_LIBS_${name} kx_console)
endforeach()

# The reader target compares with the plain reader of the record tests.
set(KORVANEX_FUZZ_INCLUDES ${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_SOURCE_DIR}/tests/records
    ${CMAKE_SOURCE_DIR}/tests/support)
