# Runs the game headless on the sample cabinet without the diagnostics' table files: power-up
# writes "diag.fmt" and the eight default tables equal to their goldens, and attract opens with
# the title page under the coin lines: the first shot of it at rest (frame 120) equals its golden
# frame (HSTD_GOLDEN_UPDATE=1 in the environment rewrites that frame).
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
file(GLOB written ${game}/diag.fmt ${game}/tbl*init.dat)
file(REMOVE ${written})

game_run(ARGS --frames 300 --shots shots TIMEOUT 120)

foreach(name diag.fmt tbl0init.dat tbl1init.dat tbl2init.dat tbl3init.dat tbl4init.dat tbl5init.dat tbl6init.dat
             tbl7init.dat)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${game}/${name} ${GOLDEN}/hstd/${name} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} differs from ${GOLDEN}/hstd/${name} (or was not written)")
  endif()
endforeach()

game_expect_shot(shots/frame120.png ${GOLDEN}/attract_title_run.png HSTD_GOLDEN_UPDATE)
