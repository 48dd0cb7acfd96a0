# Each library sees only the headers of the libraries it links: an include
# that goes up the layers fails to compile, and its twin that stays within
# them compiles, with the include folders each library's sources get.
foreach(library sys records engine control pipeline)
  add_test(NAME Layers.UpwardIncludesFailIn_${library}
           COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DLIBRARY=${library}
                   "-DINCLUDES=$<TARGET_PROPERTY:kx_${library},INCLUDE_DIRECTORIES>"
                   -DWORK=${CMAKE_BINARY_DIR}/layers-test
                   -P ${CMAKE_CURRENT_LIST_DIR}/layers_test.cmake)
endforeach()
