# A paid race (coins.txt beside it, the start at frame 600) ended by TEST for the diagnostics
# before any attract, then a restart that ends in attract: the first end writes the race's time
# into the playtime and uptime audits (attract last wrote them before the coins), and the second
# run adds only its own seconds, nothing of the first counted again.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
file(READ ${BOARD_SCRIPT} script)
file(WRITE ${DIR}/paid_then_test.txt "${script}frame 2400 press dc7\nframe 2410 release dc7\n")

function(audits prefix)
  game_cmos(audit 32)
  string(STRIP "${out}" up)
  game_cmos(audit 33)
  string(STRIP "${out}" played)
  set(${prefix}_up ${up} PARENT_SCOPE)
  set(${prefix}_played ${played} PARENT_SCOPE)
endfunction()

game_run(ENV SELECT_SKIP=1 ARGS --frames 4000 --script ${DIR}/paid_then_test.txt ANY_EXIT)
game_states(states)
if(NOT rc EQUAL 2 OR NOT states MATCHES ";4;5;6;7;8;9$")
  message(FATAL_ERROR "the paid race did not end for the diagnostics (exit ${rc}, states ${states}):\n${err}")
endif()
audits(first)
# Played from the start at frame 600 to TEST let go at 2410: 30 s; up since power-on, at most 2410 frames.
if(NOT first_played EQUAL 30 OR first_up LESS 38 OR first_up GREATER 40)
  message(FATAL_ERROR "after the race: uptime ${first_up} s, playtime ${first_played} s; not about 39 and 30:\n${err}")
endif()

game_run(ARGS --frames 540)
game_states(states)
if(NOT states MATCHES "^13;0;1$")
  message(FATAL_ERROR "the restart did not end in attract (states ${states}):\n${err}")
endif()
audits(second)
math(EXPR added "${second_up} - ${first_up}")
if(NOT second_played EQUAL first_played OR added LESS 7 OR added GREATER 9)
  message(FATAL_ERROR "after the restart's attract: uptime ${second_up} s (${added} added), playtime "
                      "${second_played} s; the restart's 540 frames add about 8 s of uptime and no play")
endif()
