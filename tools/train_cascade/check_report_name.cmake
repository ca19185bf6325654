# A recalibration run from a checkpoint, without --name or --report, writes
# its report under the name it takes from the checkpoint and leaves the
# reports of other runs alone.
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR}/runs)
execute_process(
  COMMAND ${TRAINER} --data ${DATA_DIR} --run-dir ${OUT_DIR}/runs --checkpoint ${CHECKPOINT} --recalibrate 0.996
          --from-stage 21 --out-checkpoint ${OUT_DIR}/recalibrated.txt --tables ${OUT_DIR}/cascade_tables.cpp
          --fixture ${OUT_DIR}/fixture.txt --threads 2
  WORKING_DIRECTORY ${OUT_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the recalibration failed (${status})")
endif()
file(GLOB reports RELATIVE ${OUT_DIR}/runs ${OUT_DIR}/runs/*.md)
if(NOT reports STREQUAL "report-${NAME}-recalibrated.md")
  message(FATAL_ERROR "reports written: '${reports}', wanted report-${NAME}-recalibrated.md")
endif()
