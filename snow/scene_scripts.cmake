# Runs the game headless on the sample cabinet straight into a race (GAME_FAST_START=1, the
# select screens skipped) on track 0 and on track 1 until the host reports game state 9: both
# passes of the scene scripts have run, and no line of the error output comes from them.
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MKDATA} ${DIR}/cabinet OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkdata failed (${made})")
endif()
foreach(track 0 1)
  math(EXPR setting "${track} + 1") # the setting counts tracks from 1
  execute_process(COMMAND ${CMAKE_COMMAND} -E env GAME_FAST_START=1 SELECT_SKIP=1 SELECT_TRACK=${setting}
                          ${SNOW} --headless --frames 900
                  WORKING_DIRECTORY "${DIR}/cabinet/Tavren Games/Snow" OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "track ${track}: the game ended with exit ${rc}:\n${err}")
  endif()
  if(NOT err MATCHES "game state 9")
    message(FATAL_ERROR "track ${track}: the race never started:\n${err}")
  endif()
  if(err MATCHES "(^|\n)sneas")
    message(FATAL_ERROR "track ${track}: the scene scripts reported:\n${err}")
  endif()
endforeach()
