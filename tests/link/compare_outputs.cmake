# Runs REFERENCE and PROGRAM with ARG and fails unless both succeed and
# print the same line.
cmake_minimum_required(VERSION 3.25)
foreach(exe REFERENCE PROGRAM)
  execute_process(COMMAND ${${exe}} ${ARG} RESULT_VARIABLE rc OUTPUT_VARIABLE out_${exe}
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${${exe}} failed (${rc}): ${err}")
  endif()
endforeach()
if(NOT out_REFERENCE STREQUAL out_PROGRAM)
  message(FATAL_ERROR "outputs differ: ${out_REFERENCE} against ${out_PROGRAM}")
endif()
