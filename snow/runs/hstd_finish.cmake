# A race straight to the high-score entry on the sample cabinet's "finish.txt" (mkdata's board
# script): full throttle, attack held 35 frames with GAME_SCREEN_GRAB=1 (four raw grabs), the
# debug navigation's jumps to the finish, then the wheel and start enter "BCC". The entry screen
# (frame 1920) and the table page after it at rest, the new row blinking (frame 2348), equal their
# goldens (HSTD_GOLDEN_UPDATE=1 rewrites them). After a restart the CMOS table holds the entry.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()

game_run(ENV GAME_FAST_START=1 SELECT_SKIP=1 GAME_DEBUG_USE=1 GAME_DEBUG_STEPS=100 GAME_SCREEN_GRAB=1
         ARGS --frames 2348 --script ${DIR}/cabinet/finish.txt --shots shots WHAT "the finish run")
game_expect_clean()
game_states(states)
if(NOT states MATCHES ";9;10;11;14;0$")
  message(FATAL_ERROR "game states ${states}: the race did not end in the entry and attract:\n${err}")
endif()

foreach(n 01 02 03 04)
  string(FIND "${out}" "file grab${n}.raw written OK\n" at)
  file(SIZE ${game}/grab${n}.raw size)
  if(at EQUAL -1 OR NOT size EQUAL 1843200)
    message(FATAL_ERROR "grab${n}.raw: not written whole (${size} bytes):\n${out}")
  endif()
endforeach()
if(EXISTS ${game}/grab05.raw)
  message(FATAL_ERROR "attack held 35 frames grabbed more than four times")
endif()

game_expect_shot(shots/frame1920.png ${GOLDEN}/hstd_finish_entry.png HSTD_GOLDEN_UPDATE)
game_expect_shot(shots/frame2348.png ${GOLDEN}/hstd_finish_page.png HSTD_GOLDEN_UPDATE)

game_run(ARGS --frames 60 WHAT "the restart")
game_cmos(hstd 0)
if(NOT out MATCHES "^BCC 1[0-9][0-9][0-9][0-9] [0-5] [0-5]\nJDB 109410 ")
  message(FATAL_ERROR "after the restart track 0's table is:\n${out}")
endif()
