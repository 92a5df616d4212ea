# Runs the game headless on the sample cabinet and types Q on the console once power-on is
# done: the game switches its outputs off, centres the wheel 64 frames later and ends with 0,
# long before the frame count would have ended it.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
file(WRITE ${game}/quit.txt "frame 150 key 113\n")

# Runs the game until `frames` are drawn, or it quits.
function(run_snow frames)
  file(REMOVE ${game}/board.log)
  game_run(ARGS --frames ${frames} --script quit.txt --board-log board.log TIMEOUT 120)
  string(FIND "${err}" "process_dispatch returned" at)
  set(counted ${at} PARENT_SCOPE)
  set(log "")
  if(EXISTS ${game}/board.log)
    file(READ ${game}/board.log log)
  endif()
  set(log "${log}" PARENT_SCOPE)
endfunction()

# 55 frames after the key the quit still waits: the frame count ends the run; the outputs went
# off at the key (the tail light, lit from power-on, is the last change).
run_snow(205)
string(REGEX MATCH "[^\n]*\n$" last "${log}")
if(counted EQUAL -1 OR NOT last MATCHES " 00\n$")
  message(FATAL_ERROR "the game quit less than 64 frames after the key, or kept its outputs:\n${log}")
endif()

# Given time, the Q ends it: the wheel centred without force is the board's last output.
run_snow(2000)
if(NOT counted EQUAL -1)
  message(FATAL_ERROR "the frame count ended the game, not the Q")
endif()
string(REGEX MATCH "[^\n]*\n$" last "${log}")
if(NOT last MATCHES " out 80 [0-9a-f][0-9a-f] [0-9a-f][0-9a-f] [0-9a-f][0-9a-f] 00 ")
  message(FATAL_ERROR "the wheel was not centred without force at the end:\n${log}")
endif()

# On the real clock the game thread runs the frames and the Q ends the program from it: still
# exit 0, never an abort from a thread object left running.
game_run(ARGS --real-time --frames 100000 --script quit.txt TIMEOUT 120 WHAT "the real-time quit")
if(err MATCHES "terminate|process_dispatch returned")
  message(FATAL_ERROR "the real-time run did not end through the quit:\n${err}")
endif()
