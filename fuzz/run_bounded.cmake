# One bounded fuzz run for CTest: the committed seeds are copied into a fresh scratch corpus,
# so that the run starts from them alone and never writes into the repository.
#   cmake -DFUZZER=... -DSEEDS=... -DSCRATCH=... -DARTIFACTS=... -DSECONDS=... -P run_bounded.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH} ${ARTIFACTS})
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} DESTINATION ${SCRATCH})
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=5 -print_final_stats=1
          -artifact_prefix=${ARTIFACTS}/ ${SCRATCH}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${result}); the input is in ${ARTIFACTS}")
endif()
