# Runs the game headless on a board script: the switches it presses must show in the game's
# report of the switch words, at the frames the script gave.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
file(WRITE ${game}/board.txt "frame 3 press dc0\nframe 5 release dc0\nframe 6 press p7\nframe 6 analog 1 1020\n")
game_run(ARGS --frames 12 --script board.txt TIMEOUT 60)
foreach(line
    "frame 3: player switches 00000000, coin door 00000001"
    "frame 5: player switches 00000000, coin door 00000000"
    "frame 6: player switches 00000080, coin door 00000000, steering -0.00, throttle 1.00")
  string(FIND "${err}" "snow: ${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no line \"snow: ${line}\" in:\n${err}")
  endif()
endforeach()
