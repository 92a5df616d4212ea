# Runs the game headless into a race (GAME_FAST_START=1) whose countdown, cut to 15 seconds by
# adjustment 54, ends it, with the throttle opened at frame 450, closed at 700 and opened at 850, and
# reads the board's output log through tools/outlog: the tail light lit from power-on; at the
# race's start (state 8) the attack lamp lit, the shaker's 255 kick and the wheel's gain rising
# to 255 within 30 passes; the fan on once the throttle opens and off (calm, solenoid off) once it
# closes; at the race's end (state 10), the throttle still open, the fan off and the shaker's
# duty 0.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
game_cmos(adjust 54 15)
file(WRITE ${game}/throttle.txt "frame 450 analog 1 1020\nframe 700 analog 1 0\nframe 850 analog 1 1020\n")
game_run(ENV GAME_FAST_START=1 SELECT_SKIP=1 ARGS --frames 1400 --script throttle.txt --board-log ${DIR}/board.log
         TIMEOUT 900)
execute_process(COMMAND ${OUTLOG} ${DIR}/board.log OUTPUT_VARIABLE timelines RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "outlog: exit ${rc}")
endif()
string(REGEX REPLACE "\n$" "" timelines "${timelines}")
string(REPLACE "\n" ";" lines "${timelines}")

# The time in whole ms of the host's line for game state `state`.
function(state_ms state out)
  string(REGEX MATCH "frame ([0-9]+): game state ${state}\n" line "${err}")
  if(NOT line)
    message(FATAL_ERROR "no game state ${state} line:\n${err}")
  endif()
  math(EXPR ms "${CMAKE_MATCH_1} * 1000 / 60")
  set(${out} ${ms} PARENT_SCOPE)
endfunction()

# The first output line matching `pattern` at or after `from` ms must come before `until` ms.
function(expect_between pattern from until what)
  foreach(line ${lines})
    if(line MATCHES "^ *([0-9]+)\\.[0-9]+  (.*)$")
      set(ms ${CMAKE_MATCH_1})
      if(NOT ms LESS from AND CMAKE_MATCH_2 MATCHES "${pattern}")
        if(ms GREATER until)
          message(FATAL_ERROR "${what}: \"${line}\" after ${until} ms:\n${timelines}")
        endif()
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "${what}: no \"${pattern}\" from ${from} ms on:\n${timelines}")
endfunction()

# The last line of an output.
function(expect_last name pattern what)
  set(last "")
  foreach(line ${lines})
    if(line MATCHES "  ${name} ")
      set(last "${line}")
    endif()
  endforeach()
  if(NOT last MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: the last ${name} line is \"${last}\":\n${timelines}")
  endif()
endfunction()

state_ms(8 start)
state_ms(10 end)
math(EXPR start_soon "${start} + 250")
math(EXPR gain_soon "${start} + 500")
expect_between("^tail light   on 255$" 0 1200 "tail light")
expect_between("^attack lamp  on$" ${start} ${start_soon} "attack lamp at the start")
expect_between("^shaker duty  255$" ${start} ${start_soon} "shaker kick at the start")
expect_between("^wheel        gain 255 " ${start} ${gain_soon} "wheel gain at the start")
expect_between("^fan          on " 7500 7750 "fan with the throttle open")
expect_between("^fan          off \\(0, 255\\)$" 11667 11917 "fan with the throttle closed")
expect_last("fan" "  fan          off " "fan after the race")
expect_last("shaker duty" "  shaker duty  0$" "shaker after the race")
expect_between("^fan          off " ${end} 99999999 "fan off at the race's end")
