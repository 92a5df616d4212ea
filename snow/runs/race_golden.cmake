# Runs the game headless on the sample cabinet straight into a race that drives itself
# (GAME_FAST_START=1, GAME_CYCLE_MODE=1): step mode on the virtual clock from 0 makes every run the
# same, so frame 300 (the camera's fly-in behind sled 0, the track fogged) equals its golden
# (RACE_GOLDEN_UPDATE=1 in the environment rewrites it). No error or warning line.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
game_run(ENV GAME_FAST_START=1 SELECT_SKIP=1 GAME_CYCLE_MODE=1 ARGS --frames 300 --shots shots TIMEOUT 200)
game_expect_clean("ERROR|WARNING|Assertion|assert")
game_expect_shot(shots/frame300.png ${GOLDEN} RACE_GOLDEN_UPDATE)
