# Writes the build's identity into OUTPUT as KORVANEX_BUILD_ID: the commit of
# the source tree and its date (with "+changes" when the tree differs from
# it), or, outside a git checkout, the date of the build (SOURCE_DATE_EPOCH
# is honoured).  The file is rewritten only when the text changes, so an
# unchanged tree rebuilds nothing.
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE commitFailed ERROR_QUIET)
if(commitFailed EQUAL 0 AND commit)
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%cs HEAD
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git -C ${SOURCE_DIR} diff-index --quiet HEAD --
                  RESULT_VARIABLE changed ERROR_QUIET)
  set(id "commit ${commit}")
  if(NOT changed EQUAL 0)
    string(APPEND id "+changes")
  endif()
  string(APPEND id " of ${date}")
else()
  string(TIMESTAMP date "%Y-%m-%d" UTC)
  set(id "built ${date}")
endif()
set(text "#define KORVANEX_BUILD_ID \"${id}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
