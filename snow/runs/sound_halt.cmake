# Runs the game headless on a sample cabinet without the speech bank: power-on stops at
# "LOADING SOUNDS..." with the three red lines of the failed start-up, and the last frame equals
# its golden (SOUND_GOLDEN_UPDATE=1 in the environment rewrites it).
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
file(REMOVE ${game}/speechw.bnk)
game_run(ARGS --frames 600 --shots shots)
if(NOT err MATCHES "AUDIO ERROR: bank file not found \\(speechw.bnk\\)")
  message(FATAL_ERROR "no report of the missing bank:\n${err}")
endif()
if(err MATCHES "game state 0")
  message(FATAL_ERROR "power-on went on without its sounds:\n${err}")
endif()
game_expect_shot(shots/frame600.png ${GOLDEN} SOUND_GOLDEN_UPDATE)
