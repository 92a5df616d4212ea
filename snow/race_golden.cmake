# Runs the game headless on the sample cabinet straight into a race that drives itself
# (GAME_FAST_START=1, GAME_CYCLE_MODE=1): step mode on the virtual clock from 0 makes every run the
# same, so frame 300 (the camera's fly-in behind sled 0, the track fogged) equals its golden
# (RACE_GOLDEN_UPDATE=1 in the environment rewrites it). No error or warning line.
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MKDATA} ${DIR}/cabinet OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkdata failed (${made})")
endif()
set(game "${DIR}/cabinet/Tavren Games/Snow")
execute_process(COMMAND ${CMAKE_COMMAND} -E env GAME_FAST_START=1 SELECT_SKIP=1 GAME_CYCLE_MODE=1 ${SNOW} --headless --frames 300
                        --shots shots
                WORKING_DIRECTORY ${game} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 200)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the game ended with exit ${rc}:\n${err}")
endif()
string(REGEX MATCH "[^\n]*(ERROR|WARNING|Assertion|assert)[^\n]*" error "${out}\n${err}")
if(error)
  message(FATAL_ERROR "error line \"${error}\":\n${err}")
endif()
if("$ENV{RACE_GOLDEN_UPDATE}" STREQUAL "1")
  file(COPY_FILE ${game}/shots/frame300.png ${GOLDEN})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${game}/shots/frame300.png ${GOLDEN} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "frame 300 differs from ${GOLDEN} (actual: ${game}/shots/frame300.png)")
endif()
