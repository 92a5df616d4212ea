# Runs the game headless on the sample cabinet straight into a race (GAME_FAST_START=1) on
# track 0 until the host reports game state 9: every flag of the sample script carries the
# registry's test behaviour, which prints its init message once per object.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
game_run(ENV GAME_FAST_START=1 SELECT_SKIP=1 SELECT_TRACK=1 ARGS --frames 900)
if(NOT err MATCHES "game state 9")
  message(FATAL_ERROR "the race never started:\n${err}")
endif()
string(REGEX MATCHALL "CB : INIT MESSAGE" inits "${out}")
list(LENGTH inits count)
if(NOT count EQUAL ${CALLBACK_TESTS})
  message(FATAL_ERROR "${count} init messages, not ${CALLBACK_TESTS}:\n${out}")
endif()
