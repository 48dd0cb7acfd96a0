# A small program that drives the console the way the program's screens do;
# the terminal tests run it in a real terminal.
add_executable(console_demo ${CMAKE_CURRENT_SOURCE_DIR}/console/demo/console_demo.cpp)
target_link_libraries(console_demo PRIVATE kx_console kx_sys)
if(TARGET test_console)
  add_dependencies(test_console console_demo)
  target_compile_definitions(test_console PRIVATE CONSOLE_DEMO="$<TARGET_FILE:console_demo>")
endif()
