# The whole-run tests read the program's JSON summary.
target_link_libraries(test_e2e PRIVATE nlohmann_json::nlohmann_json)
