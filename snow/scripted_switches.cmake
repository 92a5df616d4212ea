# Runs the game headless on a board script: the switches it presses must show in the game's
# report of the switch words, at the frames the script gave.
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MKDATA} ${DIR}/cabinet OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkdata failed (${made})")
endif()
set(DIR "${DIR}/cabinet/Tavren Games/Snow") # the sample cabinet's game folder, so that power-on goes through
file(WRITE ${DIR}/board.txt "frame 3 press dc0\nframe 5 release dc0\nframe 6 press p7\nframe 6 analog 1 1020\n")
execute_process(COMMAND ${SNOW} --headless --frames 12 --script board.txt WORKING_DIRECTORY ${DIR}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the game ended with exit ${rc}:\n${err}")
endif()
foreach(line
    "frame 3: player switches 00000000, coin door 00000001"
    "frame 5: player switches 00000000, coin door 00000000"
    "frame 6: player switches 00000080, coin door 00000000, steering -0.00, throttle 1.00")
  string(FIND "${err}" "snow: ${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no line \"snow: ${line}\" in:\n${err}")
  endif()
endforeach()
