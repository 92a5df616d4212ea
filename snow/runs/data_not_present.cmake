# Runs the game in an empty folder: it must stop with the data banner and never create a process.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${SNOW} --headless --frames 1 WORKING_DIRECTORY ${DIR}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
string(REPEAT "*" 57 stars)
set(banner "\n${stars}\nAssertion failed at main line 61:\nmain_check_exists(): Data not present!\n${stars}\n")
if(NOT err STREQUAL banner)
  message(FATAL_ERROR "expected only the banner on stderr, got (exit ${rc}):\n[${err}]")
endif()
if(rc EQUAL 0 OR EXISTS ${DIR}/working)
  message(FATAL_ERROR "the program went on after the banner (exit ${rc})")
endif()
