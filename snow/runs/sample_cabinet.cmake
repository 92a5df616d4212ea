# Writes a fresh sample cabinet to DIR with MKDATA, for the run tests to copy.
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MKDATA} ${DIR} OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkdata failed (${made}):\n${err}")
endif()
