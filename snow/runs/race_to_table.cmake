# A paid game as a first-time player has it on the sample cabinet, with no debug navigation:
# four coins in the left slot (4 credits a game), start, a race on the third track that the
# self-driving sled of cycle mode finishes (full throttle, a wandering wheel), then the initials
# entered with the wheel and attack ("BCC"). A first run finds the frame the entry starts at; the
# same run again enters the initials from there. After a restart the CMOS table holds the entry
# with the race's time.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
set(env GAME_FAST_START=1 SELECT_SKIP=1 SELECT_TRACK=3 GAME_CYCLE_MODE=1)
set(pay "frame 100 coin 0\nframe 110 coin 0\nframe 120 coin 0\nframe 130 coin 0\nframe 160 press dc0\nframe 165 release dc0\n")

game_cabinet()
file(WRITE ${DIR}/pay.txt "${pay}")
game_run(ENV ${env} ARGS --frames 12000 --script ${DIR}/pay.txt WHAT "the race")
game_expect_clean()
string(REGEX MATCH "snow: frame ([0-9]+): game state 14" entry "${err}")
if(NOT entry)
  message(FATAL_ERROR "the paid race did not reach the initials entry:\n${err}")
endif()
set(from ${CMAKE_MATCH_1})

# The hands hold the wheel (its motor pulls it no more); it turns the strip on to B, attack takes
# it; on to C, taken twice.
set(script "${pay}")
foreach(step "1 wheel held" "76 analog 0 760" "106 analog 0 510" "126 press p7" "131 release p7" "156 analog 0 760"
             "176 analog 0 510" "196 press p7" "201 release p7" "246 press p7" "251 release p7")
  string(REGEX MATCH "^([0-9]+) (.*)$" parts "${step}")
  math(EXPR frame "${from} + ${CMAKE_MATCH_1}")
  string(APPEND script "frame ${frame} ${CMAKE_MATCH_2}\n")
endforeach()
math(EXPR frames "${from} + 740")
game_cabinet()
file(WRITE ${DIR}/initials.txt "${script}")
game_run(ENV ${env} ARGS --frames ${frames} --script ${DIR}/initials.txt WHAT "the race and the entry")
game_expect_clean()
game_states(states)
if(NOT states MATCHES ";9;10;11;14;0$")
  message(FATAL_ERROR "game states ${states}: the race did not end in the entry and attract:\n${err}")
endif()
string(REGEX MATCH "race over: finished" finished "${err}")
if(NOT finished)
  message(FATAL_ERROR "the race did not end at the finish:\n${err}")
endif()

game_run(ARGS --frames 60 WHAT "the restart")
game_cmos(hstd 2)
if(NOT out MATCHES "\nBCC [0-9]+ [0-5] [0-5]\n")
  message(FATAL_ERROR "after the restart the third track's table is:\n${out}")
endif()
