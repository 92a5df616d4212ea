# Runs the game headless on the sample cabinet for 900 frames: with GAME_FAST_START=1 the host's
# state lines go 13, 0, 4 .. 9, straight into a race; without it the game enters attract (1) and,
# after the title and "quan" pages, the attract demo race sets up and runs (7, 8, 9).
# With TRACK set, only the fast start runs, on that track (SELECT_TRACK). No run may print an
# error line: an assertion report or an "ERROR" message.
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MKDATA} ${DIR}/cabinet OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkdata failed (${made})")
endif()
set(game "${DIR}/cabinet/Tavren Games/Snow")

function(run fast_start)
  set(env GAME_FAST_START=${fast_start} SELECT_SKIP=1)
  set(what "GAME_FAST_START=${fast_start}")
  if(DEFINED TRACK)
    math(EXPR setting "${TRACK} + 1") # the setting counts tracks from 1
    list(APPEND env SELECT_TRACK=${setting})
    string(APPEND what " SELECT_TRACK=${TRACK}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${SNOW} --headless --frames 900
                  WORKING_DIRECTORY ${game} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 600)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: the game ended with exit ${rc}:\n${err}")
  endif()
  string(REGEX MATCH "[^\n]*(ERROR|Assertion|assert)[^\n]*" error "${out}\n${err}")
  if(error)
    message(FATAL_ERROR "${what}: error line \"${error}\":\n${err}")
  endif()
  string(REGEX MATCHALL "snow: frame [0-9]+: game state [0-9]+" lines "${err}")
  string(REGEX REPLACE "snow: frame [0-9]+: game state " "" states "${lines}")
  set(states "${states}" PARENT_SCOPE)
  set(what "${what}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(1)
if(NOT states MATCHES "^13;0;4;5;6;7;8;9(;|$)")
  message(FATAL_ERROR "${what}: game states ${states}, not 13, 0, 4 .. 9:\n${err}")
endif()
if(DEFINED TRACK)
  return()
endif()
run(0)
if(NOT states STREQUAL "13;0;1;7;8;9")
  message(FATAL_ERROR "${what}: game states ${states}, not 13, 0, 1, 7, 8, 9:\n${err}")
endif()
