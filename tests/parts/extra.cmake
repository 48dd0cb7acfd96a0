# The parts are checked with the real record reader.
target_link_libraries(test_parts PRIVATE kx_records)
