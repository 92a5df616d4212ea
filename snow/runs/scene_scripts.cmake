# Runs the game headless on the sample cabinet straight into a race (GAME_FAST_START=1, the
# select screens skipped) on tracks 0 to LAST_TRACK until the host reports game state 9: both
# passes of the scene scripts have run, no line of the error output comes from them, and nothing
# the race looks up by name (a behaviour's object, texture or sound) is missing.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
foreach(track RANGE ${LAST_TRACK})
  math(EXPR setting "${track} + 1") # the setting counts tracks from 1
  game_run(ENV GAME_FAST_START=1 SELECT_SKIP=1 SELECT_TRACK=${setting} ARGS --frames 900
           WHAT "track ${track}")
  if(NOT err MATCHES "game state 9")
    message(FATAL_ERROR "track ${track}: the race never started:\n${err}")
  endif()
  if(err MATCHES "(^|\n)sneas")
    message(FATAL_ERROR "track ${track}: the scene scripts reported:\n${err}")
  endif()
  string(REGEX MATCH "[^\n]*((Couldn't|Could not|Cannot|cannot) find|not found)[^\n]*" missing "${out}\n${err}")
  if(missing)
    message(FATAL_ERROR "track ${track}: a look-up failed: \"${missing}\"\n${err}")
  endif()
endforeach()
