# Runs the game headless on the sample cabinet straight into a race (GAME_FAST_START=1) on
# track 0 until the host reports game state 9: every flag of the sample script carries the
# registry's test behaviour, which prints its init message once per object.
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MKDATA} ${DIR}/cabinet OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkdata failed (${made})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env GAME_FAST_START=1 SELECT_SKIP=1 SELECT_TRACK=1 ${SNOW} --headless --frames 900
                WORKING_DIRECTORY "${DIR}/cabinet/Tavren Games/Snow" OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the game ended with exit ${rc}:\n${err}")
endif()
if(NOT err MATCHES "game state 9")
  message(FATAL_ERROR "the race never started:\n${err}")
endif()
string(REGEX MATCHALL "CB : INIT MESSAGE" inits "${out}")
list(LENGTH inits count)
if(NOT count EQUAL ${CALLBACK_TESTS})
  message(FATAL_ERROR "${count} init messages, not ${CALLBACK_TESTS}:\n${out}")
endif()
