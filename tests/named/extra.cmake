# Named output loaded into the real systems: a PostgreSQL 15 cluster of its
# own on a Unix socket (COPY), SQLite (.import), and Python's json and jq
# reading the JSON Lines, on a mainframe fixture of 100,000 records with
# exact sums.  A missing system fails its test with the reason.
foreach(system postgresql sqlite json)
  add_test(NAME Named.LoadsInto_${system}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/real_systems.py $<TARGET_FILE:korvanex>
                   ${system})
  set_tests_properties(Named.LoadsInto_${system} PROPERTIES TIMEOUT 120)
endforeach()
