# One scripted game played twice, each on a fresh sample cabinet: drawn (--draw) and, like every
# headless run without shots, with nothing drawn. A coin and a start, the race that the countdown
# ends (adjustment 54: 5 seconds), the continue screen counted down by attack presses and attract
# after it. Both runs print the same host lines (switches and game states, frame by frame) and
# leave the same CMOS image: skipping the pixels changes nothing the game does.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
set(base ${DIR})

set(script "frame 100 coin 4\nframe 130 press dc0\nframe 135 release dc0\n")
foreach(press RANGE 1390 1506 4)
  math(EXPR release "${press} + 2")
  string(APPEND script "frame ${press} press p7\nframe ${release} release p7\n")
endforeach()

# Plays the game in ${base}/NAME with the host's options ARGN; sets `lines` to its host lines.
function(play name)
  set(DIR ${base}/${name})
  game_cabinet()
  game_cmos(adjust 54 5)
  file(WRITE ${DIR}/start.txt "${script}")
  game_run(ENV SELECT_SKIP=1 ARGS --frames 1740 --script ${DIR}/start.txt ${ARGN} WHAT ${name})
  game_expect_clean()
  string(REGEX MATCHALL "snow: frame [^\n]*" host_lines "${err}")
  string(REPLACE ";" "\n" host_lines "${host_lines}")
  set(lines "${host_lines}" PARENT_SCOPE)
endfunction()

play(drawn --draw)
set(drawn "${lines}")
play(undrawn)
if(NOT lines STREQUAL drawn)
  file(WRITE ${base}/drawn.txt "${drawn}")
  file(WRITE ${base}/undrawn.txt "${lines}")
  message(FATAL_ERROR "the host lines differ: ${base}/drawn.txt, ${base}/undrawn.txt")
endif()
if(NOT lines MATCHES "game state 11\n.*game state 1\n")
  message(FATAL_ERROR "the race did not end and return to attract:\n${lines}")
endif()

set(cmos "cabinet/Tavren Games/Snow/cmos1.dat")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${base}/drawn/${cmos}" "${base}/undrawn/${cmos}"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the CMOS images differ: ${base}/drawn/${cmos}, ${base}/undrawn/${cmos}")
endif()
