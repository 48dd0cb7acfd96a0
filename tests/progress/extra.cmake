# The per-record cost of the progress refresh, printed by a program run by
# hand (it is not a test).
add_executable(progress_timing ${CMAKE_CURRENT_LIST_DIR}/timing/progress_timing.cpp)
target_link_libraries(progress_timing PRIVATE kx_progress kx_console)
