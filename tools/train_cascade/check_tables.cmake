# Rewrites the tables and the fixture from the checkpoint that the committed
# tables name, and compares both with the committed files.
file(STRINGS ${SOURCE_DIR}/src/facedetect/cascade_tables.cpp named REGEX "--tables-only --checkpoint ")
if(NOT named)
  message(STATUS "the tables name no checkpoint (placeholder tables); nothing to check")
  return()
endif()
string(REGEX REPLACE ".*--checkpoint ([^ ]+).*" "\\1" checkpoint "${named}")
file(MAKE_DIRECTORY ${OUT_DIR})
execute_process(
  COMMAND ${TRAINER} --tables-only --checkpoint ${SOURCE_DIR}/${checkpoint}
          --tables ${OUT_DIR}/cascade_tables.cpp --fixture ${OUT_DIR}/fixture.txt
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "train_cascade --tables-only failed (${status})")
endif()
foreach(pair "cascade_tables.cpp;src/facedetect/cascade_tables.cpp" "fixture.txt;tools/train_cascade/fixture.txt")
  list(GET pair 0 made)
  list(GET pair 1 committed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT_DIR}/${made} ${SOURCE_DIR}/${committed}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${committed} differs from what ${checkpoint} gives")
  endif()
endforeach()
