# Runs the game headless twice on one sample cabinet. The first run goes straight into a race
# (GAME_FAST_START=1) whose countdown, cut to 5 seconds by adjustment 54, ends it: the host's
# state lines go on 9, 10, 11, 14, 0 and tell the places, and the race end writes the game
# history and counts the time up. The second run only starts: the record still holds the first
# run's race.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()

function(run fast_start frames)
  game_run(ENV GAME_FAST_START=${fast_start} SELECT_SKIP=1 ARGS --frames ${frames})
  game_states(states)
  set(states "${states}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

game_cmos(adjust 54 5)
run(1 1200)
if(NOT states MATCHES "^13;0;4;5;6;7;8;9;10;11;14;0(;|$)")
  message(FATAL_ERROR "first run: game states ${states}, not 13, 0, 4 .. 9, 10, 11, 14, 0:\n${err}")
endif()
# Once the results are settled the host tells the places; alone, the player is first of the one
# player, whatever its place among the eight sleds, and no link settled them.
if(NOT err MATCHES "snow: frame [0-9]+: race places: player 1 of 1, overall [1-8] of 8, settled alone\n")
  message(FATAL_ERROR "first run: no places after the race, or not the player's own:\n${err}")
endif()
game_cmos(audit 36)
if(NOT out STREQUAL "1\n")
  message(FATAL_ERROR "first run: the time up was counted ${out} times")
endif()

run(0 60)
game_cmos(history)
if(NOT out MATCHES "free 0\nraces 1\nwins 0\n")
  message(FATAL_ERROR "after the second start the history holds:\n${out}")
endif()
