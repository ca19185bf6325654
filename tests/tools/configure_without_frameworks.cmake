# Configures the project as a machine without GoogleTest and Google
# Benchmark would: it must succeed, leave the tests and benchmarks out with
# a note, and still offer the library and the camfx program (all the demo
# needs).
# -DSOURCE_DIR=... -DWORK_DIR=...
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure without the test frameworks failed:\n${out}\n${err}")
endif()
foreach(note "GoogleTest not found: the tests are skipped"
             "Google Benchmark not found: the benchmarks are skipped")
  string(FIND "${out}" "${note}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "configure did not say '${note}':\n${out}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target help
                RESULT_VARIABLE status OUTPUT_VARIABLE targets)
foreach(target camfx camfx_shared camfx_cli)
  string(REGEX MATCH "\\.\\.\\. ${target}\n" found "${targets}")
  if(NOT found)
    message(FATAL_ERROR "no target ${target} without the test frameworks:\n${targets}")
  endif()
endforeach()
if(EXISTS ${WORK_DIR}/CTestTestfile.cmake OR EXISTS ${WORK_DIR}/bench)
  message(FATAL_ERROR "tests or benchmarks configured without their frameworks")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
