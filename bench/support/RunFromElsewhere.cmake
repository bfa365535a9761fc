# Runs EngineBench (BENCH) from WORK, another folder than the build's, with
# the system's temporary folder set to an empty SCRATCH: it must succeed and
# leave SCRATCH empty. Then with a temporary folder that is a plain file: it
# must end with exit code 1 and a message, not an abort.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH} ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${SCRATCH}
          ${BENCH} --ratios=1 --users=20 --benchmark_filter=BM_MemoryPerLoadedObject
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "run from ${WORK} ended with ${result}:\n${out}\n${err}")
endif()
file(GLOB left ${SCRATCH}/*)
if(left)
  message(FATAL_ERROR "left behind in the temporary folder: ${left}")
endif()

file(WRITE ${SCRATCH}/not-a-folder "")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${SCRATCH}/not-a-folder ${BENCH} --ratios=1 --users=20
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 1 OR NOT err MATCHES "^EngineBench: .*not-a-folder")
  message(FATAL_ERROR "expected exit code 1 and a message naming the folder, got ${result}:\n${err}")
endif()
file(REMOVE_RECURSE ${SCRATCH} ${WORK})
