# cmake -DCOMPILER=c++ -DLIBRARY=name -DINCLUDES=dir;dir... -DWORK=dir -P layers_test.cmake
#
# Compiles one include at a time with the include folders of the library's
# own sources: each header of `seen` must compile, each of `unseen` must
# fail because it is not found (an upward include, or one of a library not
# linked).  The first list shows that a failure of the second is the
# layering's and not the check's own.
set(seen_sys sys/io.h sys/signals.h)
set(unseen_sys common/settings.h console/console.h records/reader.h)
set(seen_records records/reader.h common/settings.h sys/io.h)
set(unseen_records fields/engine.h pipeline/pipeline.h console/console.h control/loader.h)
set(seen_engine fields/engine.h fields/text.h records/reader.h mainframe/decimal.h)
set(unseen_engine pipeline/pipeline.h control/loader.h driver/options.h progress/progress.h
    console/console.h)
set(seen_control control/loader.h fields/text.h records/reader.h sys/signals.h)
set(unseen_control fields/engine.h pipeline/pipeline.h driver/options.h console/console.h)
set(seen_pipeline pipeline/pipeline.h progress/progress.h fields/engine.h sys/io.h)
set(unseen_pipeline console/console.h control/loader.h driver/run.h)

if(NOT DEFINED seen_${LIBRARY})
  message(FATAL_ERROR "no cases for the library ${LIBRARY}")
endif()
set(flags -std=c++20 -fsyntax-only)
foreach(dir ${INCLUDES})
  # The system's own folder stays where the compiler puts it.
  if(NOT dir STREQUAL "/usr/include")
    list(APPEND flags -I${dir})
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK})

set(failures "")
foreach(kind seen unseen)
  foreach(header ${${kind}_${LIBRARY}})
    string(MAKE_C_IDENTIFIER "${LIBRARY}_${header}" stem)
    set(source ${WORK}/${stem}.cpp)
    file(WRITE ${source} "#include \"${header}\"\n")
    execute_process(COMMAND ${COMPILER} ${flags} ${source} RESULT_VARIABLE result
                    ERROR_VARIABLE errors OUTPUT_QUIET)
    string(FIND "${errors}" "${header}" named)
    if(kind STREQUAL "seen" AND NOT result EQUAL 0)
      string(APPEND failures "kx_${LIBRARY} cannot include ${header}:\n${errors}\n")
    elseif(kind STREQUAL "unseen" AND result EQUAL 0)
      string(APPEND failures "kx_${LIBRARY} can include ${header}, above it or not linked\n")
    elseif(kind STREQUAL "unseen" AND (named EQUAL -1 OR NOT errors MATCHES "not found|No such file"))
      string(APPEND failures "kx_${LIBRARY} fails on ${header} for another reason:\n${errors}\n")
    else()
      message(STATUS "kx_${LIBRARY}: ${header} ${kind}, as it should be")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
