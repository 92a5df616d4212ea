# Writes a fresh sample cabinet to DIR with MKDATA, for the run tests to copy; with MODE
# "--game", the game's own data alone.
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MKDATA} ${MODE} ${DIR} OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkdata failed (${made}):\n${err}")
endif()
