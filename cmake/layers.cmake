# korvanex_library(NAME [FOLDER folder] [BASE dir] [HEADERS header...]
#                  SOURCES source... [DEPS library...] [PRIVATE_DEPS library...])
#
# The static library kx_NAME of the folder BASE/FOLDER (FOLDER defaults to
# NAME, BASE to src; the tests' own libraries live under tests).  Its headers are included as "FOLDER/header.h", from a directory of
# its own under the build tree that holds only a link FOLDER -> src/FOLDER,
# or, with HEADERS, a folder FOLDER of links to those headers alone (for a
# second, lower library in a folder).  So a source file sees only the
# headers of its own library and of the libraries it links: an include of a
# library it does not link fails to compile.
#
# DEPS are the libraries whose headers this library's headers include (its
# users see them too); PRIVATE_DEPS those only its sources include.
function(korvanex_library name)
  cmake_parse_arguments(KXLIB "" "FOLDER;BASE" "SOURCES;HEADERS;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT KXLIB_FOLDER)
    set(KXLIB_FOLDER ${name})
  endif()
  if(NOT KXLIB_BASE)
    set(KXLIB_BASE ${CMAKE_SOURCE_DIR}/src)
  endif()
  set(folder ${KXLIB_BASE}/${KXLIB_FOLDER})
  set(root ${CMAKE_BINARY_DIR}/include/kx_${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  if(KXLIB_HEADERS)
    file(MAKE_DIRECTORY ${root}/${KXLIB_FOLDER})
    foreach(header ${KXLIB_HEADERS})
      file(CREATE_LINK ${folder}/${header} ${root}/${KXLIB_FOLDER}/${header} SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK ${folder} ${root}/${KXLIB_FOLDER} SYMBOLIC)
  endif()
  add_library(kx_${name} STATIC ${KXLIB_SOURCES})
  target_include_directories(kx_${name} PUBLIC ${root})
  target_link_libraries(kx_${name} PUBLIC ${KXLIB_DEPS} PRIVATE ${KXLIB_PRIVATE_DEPS})
endfunction()
