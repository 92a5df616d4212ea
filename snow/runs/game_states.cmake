# Runs the game headless on the sample cabinet for 900 frames: with GAME_FAST_START=1 the host's
# state lines go 13, 0, 4 .. 9, straight into a race; without it the game enters attract (1) and,
# after the title and "quan" pages, the attract demo race sets up and runs (7, 8, 9).
# With TRACK set (a track index, or several with commas), only the fast start runs, on each of
# those tracks (SELECT_TRACK) in the one cabinet. No run may print an error line: an assertion
# report or an "ERROR" message.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()

function(run fast_start)
  set(env GAME_FAST_START=${fast_start} SELECT_SKIP=1)
  set(what "GAME_FAST_START=${fast_start}")
  if(ARGC GREATER 1)
    math(EXPR setting "${ARGV1} + 1") # the setting counts tracks from 1
    list(APPEND env SELECT_TRACK=${setting})
    string(APPEND what " SELECT_TRACK=${ARGV1}")
  endif()
  game_run(ENV ${env} ARGS --frames 900 WHAT "${what}")
  game_expect_clean()
  game_states(states)
  set(states "${states}" PARENT_SCOPE)
  set(what "${what}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(fast_start)
  run(1 ${ARGN})
  if(NOT states MATCHES "^13;0;4;5;6;7;8;9(;|$)")
    message(FATAL_ERROR "${what}: game states ${states}, not 13, 0, 4 .. 9:\n${err}")
  endif()
endfunction()

if(DEFINED TRACK)
  string(REPLACE "," ";" tracks "${TRACK}")
  foreach(track IN LISTS tracks)
    fast_start(${track})
  endforeach()
  return()
endif()
fast_start()
run(0)
if(NOT states STREQUAL "13;0;1;7;8;9")
  message(FATAL_ERROR "${what}: game states ${states}, not 13, 0, 1, 7, 8, 9:\n${err}")
endif()
