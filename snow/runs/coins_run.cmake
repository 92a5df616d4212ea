# The coins demo (coins.txt beside it) on the sample cabinet ("USA 13": 4 credits a start): a coin
# at frame 120, a start without enough credits, the volume display, a bill at 420 and a paid start
# at 600. One run checks the game states, four shots against goldens (COINS_GOLDEN_UPDATE=1
# rewrites them), the audit pages power-up writes, the start lamp in the board log and the coin
# sounds in the WAV (found by their renderings from the sample bank).
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
file(REMOVE ${game}/audits.fmt)
game_run(ENV SNOW_SOUND=wav:${DIR}/coins.wav
         ARGS --frames 720 --script ${BOARD_SCRIPT} --shots shots --board-log ${DIR}/board.log)
game_expect_clean()

# Attract (1) from power-up until the paid start: state 4 at frame 600, never before.
string(REGEX MATCH "frame ([0-9]+): game state 1\n" line "${err}")
if(NOT line OR CMAKE_MATCH_1 GREATER 120)
  message(FATAL_ERROR "attract did not begin before the coin:\n${err}")
endif()
string(REGEX MATCH "frame ([0-9]+): game state 4\n" line "${err}")
if(NOT CMAKE_MATCH_1 EQUAL 600)
  message(FATAL_ERROR "the game did not start at frame 600 (only then enough credits):\n${err}")
endif()

# "4 CREDITS TO START"; "INSERT COINS", "1 CREDIT" over "1 CREDIT / 1 COIN"; the volume display;
# "PRESS START" over "5 CREDITS".
game_expect_shot(shots/frame120.png ${GOLDEN}/attract_title_run.png COINS_GOLDEN_UPDATE)
foreach(frame 180 360 540)
  game_expect_shot(shots/frame${frame}.png ${GOLDEN}/coins_frame${frame}.png COINS_GOLDEN_UPDATE)
endforeach()

# The audit pages after vemko's header.
file(READ ${game}/audits.fmt written)
file(READ ${GOLDEN}/audits_pages.fmt pages)
string(FIND "${written}" "${pages}" at REVERSE)
string(LENGTH "${written}" written_length)
string(LENGTH "${pages}" pages_length)
math(EXPR end "${at} + ${pages_length}")
if(at EQUAL -1 OR NOT end EQUAL written_length)
  message(FATAL_ERROR "audits.fmt does not end with the pages of ${GOLDEN}/audits_pages.fmt")
endif()

# The start lamp: off while the credits are short, then flashing 160/160 ms (whole frames: 150
# or 167 ms) from the bill on, through the start.
execute_process(COMMAND ${OUTLOG} ${DIR}/board.log OUTPUT_VARIABLE outputs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "outlog could not read the board log")
endif()
string(REGEX MATCHALL "[0-9]+\\.[0-9]+  start lamp   on" ons "${outputs}")
string(REGEX MATCHALL "[0-9]+\\.[0-9]+  start lamp   [a-z]+" changes "${outputs}")
list(GET ons 0 first)
string(REGEX MATCH "^[0-9]+" first_ms "${first}")
if(first_ms LESS 7000 OR first_ms GREATER 8000)
  message(FATAL_ERROR "the start lamp came on at ${first_ms} ms, not soon after the bill (7000 ms):\n${outputs}")
endif()
set(flashes 0)
set(last "")
foreach(change ${changes})
  string(REGEX MATCH "^[0-9]+" ms "${change}")
  if(ms LESS first_ms)
    continue()
  endif()
  if(last)
    math(EXPR gap "${ms} - ${last}")
    if(gap LESS 149 OR gap GREATER 168)
      message(FATAL_ERROR "the start lamp changed after ${gap} ms at ${ms} ms:\n${outputs}")
    endif()
  endif()
  set(last ${ms})
  math(EXPR flashes "${flashes} + 1")
endforeach()
if(flashes LESS 30)
  message(FATAL_ERROR "the start lamp changed only ${flashes} times from the bill to the end:\n${outputs}")
endif()

# Sound 160 for the coin (below the price), 161 for the bill (paid up), each once: the WAV ends at
# frame 720, 31250 frames a second.
foreach(call 160 161)
  execute_process(COMMAND ${BANKPLAY} --wav ${DIR}/call${call}.wav ${game}/standfxw.bnk ${call} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "bankplay could not render call ${call}")
  endif()
  execute_process(COMMAND ${WAVFIND} ${DIR}/call${call}.wav ${DIR}/coins.wav OUTPUT_VARIABLE found RESULT_VARIABLE rc)
  string(REGEX MATCHALL "at [0-9]+ of [0-9]+" places "${found}")
  list(LENGTH places count)
  if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "sound ${call} found ${count} times in the WAV (exit ${rc}):\n${found}")
  endif()
  string(REGEX MATCH "at ([0-9]+) of ([0-9]+)" place "${places}")
  math(EXPR frame_${call} "720 - ((${CMAKE_MATCH_2} - ${CMAKE_MATCH_1}) * 60 + 15625) / 31250")
endforeach()
if(frame_160 LESS 120 OR frame_160 GREATER 122 OR frame_161 LESS 420 OR frame_161 GREATER 422)
  message(FATAL_ERROR "sound 160 at frame ${frame_160}, 161 at ${frame_161}: not at the coin (120) and the bill (420)")
endif()
