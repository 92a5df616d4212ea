# Runs the game headless on the sample cabinet without the diagnostics' table files: power-up
# writes "diag.fmt" and the eight default tables equal to their goldens, and attract opens with
# the title page under the coin lines: the first shot of it at rest (frame 120) equals its golden
# frame (HSTD_GOLDEN_UPDATE=1 in the environment rewrites that frame).
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MKDATA} ${DIR}/cabinet OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkdata failed (${made})")
endif()
set(game "${DIR}/cabinet/Tavren Games/Snow")
file(GLOB written ${game}/diag.fmt ${game}/tbl*init.dat)
file(REMOVE ${written})

execute_process(COMMAND ${SNOW} --headless --frames 300 --shots shots WORKING_DIRECTORY ${game}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the game ended with exit ${rc}:\n${err}")
endif()

foreach(name diag.fmt tbl0init.dat tbl1init.dat tbl2init.dat tbl3init.dat tbl4init.dat tbl5init.dat tbl6init.dat
             tbl7init.dat)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${game}/${name} ${GOLDEN}/hstd/${name} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} differs from ${GOLDEN}/hstd/${name} (or was not written)")
  endif()
endforeach()

if("$ENV{HSTD_GOLDEN_UPDATE}" STREQUAL "1")
  file(COPY_FILE ${game}/shots/frame120.png ${GOLDEN}/attract_title_run.png)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${game}/shots/frame120.png ${GOLDEN}/attract_title_run.png
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "frame 120 differs from ${GOLDEN}/attract_title_run.png (actual: ${game}/shots/frame120.png)")
endif()
