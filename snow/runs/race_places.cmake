# The program as a player's cabinet runs it, on the track TRACK of the track screen (counted from
# 1): straight into the race (GAME_FAST_START=1, SELECT_SKIP=1) with the self-driving sled of
# cycle mode, to its end. The race finishes and the host's places line puts the sled in the
# first three. The harness's races (race_finish_tests) draw the same numbers as this one from
# power-on; one that drifts from the program is caught here.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()

game_run(ENV GAME_FAST_START=1 SELECT_SKIP=1 SELECT_TRACK=${TRACK} GAME_CYCLE_MODE=1 ARGS --frames 12000
         WHAT "track ${TRACK}")
game_expect_clean()
if(NOT err MATCHES "snow: frame [0-9]+: race over: finished\n")
  message(FATAL_ERROR "track ${TRACK}: the race did not finish:\n${err}")
endif()
if(NOT err MATCHES "snow: frame [0-9]+: race places: player 1 of 1, overall ([0-9]+) of 8, settled alone\n")
  message(FATAL_ERROR "track ${TRACK}: no places after the race:\n${err}")
endif()
message(STATUS "track ${TRACK}: overall ${CMAKE_MATCH_1} of 8")
if(CMAKE_MATCH_1 GREATER 3)
  message(FATAL_ERROR "track ${TRACK}: the self-driving sled placed ${CMAKE_MATCH_1} of 8, not in the first three")
endif()
