# A paid game whose race the countdown ends (adjustment 54: 5 seconds) returns to attract with
# the continue screen: "CONTINUE", the count from 30 ("30" while it fades in at frame 1200, "27"
# at 1380), "4 CREDITS TO CONTINUE", the credit lines and "PRESS ATTACK TO CANCEL". Attack
# presses then count it down to its end, and attract shows the last track's table page: at rest
# at frame 1740, row 0 in its cycling colour. The frames equal goldens (CONT_GOLDEN_UPDATE=1
# rewrites them).
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
game_cmos(adjust 54 5)
set(script "frame 100 coin 4\nframe 130 press dc0\nframe 135 release dc0\n")
foreach(press RANGE 1390 1506 4)
  math(EXPR release "${press} + 2")
  string(APPEND script "frame ${press} press p7\nframe ${release} release p7\n")
endforeach()
file(WRITE ${DIR}/start.txt "${script}")

game_run(ENV SELECT_SKIP=1 ARGS --frames 1740 --script ${DIR}/start.txt --shots shots)
game_expect_clean()
game_states(states)
if(NOT states MATCHES ";1;4;5;6;7;8;9;10;11;14;0;1$")
  message(FATAL_ERROR "game states ${states}: the timed-out game did not return to attract:\n${err}")
endif()
foreach(frame 1200 1380)
  game_expect_shot(shots/frame${frame}.png ${GOLDEN}/continue_frame${frame}.png CONT_GOLDEN_UPDATE)
endforeach()
game_expect_shot(shots/frame1740.png ${GOLDEN}/attract_table_page.png CONT_GOLDEN_UPDATE)
