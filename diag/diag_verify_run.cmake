# cmake -P with SAMPLE, DIAG, GOLDEN (the golden folder) and DIR: the diagnostics alone on a
# fresh copy of the sample cabinet, headless, as `./play --diag --headless --keys ... --shots` runs them:
# Diagnostics, "Verify Software" (round the top) verifies the sample data against its signature
# ("Verify Okay", its golden); one flipped byte of a game file gives "Verify Failed" and the line
# in "verify.log". With DIAG_GOLDEN_UPDATE=1 the shots rewrite the goldens.
include(${CMAKE_CURRENT_LIST_DIR}/../snow/runs/game_run.cmake)
game_cabinet()
set(keys "DOWN DOWN DOWN RETURN UP UP RETURN")

# The last screen of a run: the verdict (the window closes at its prompt once the keys are used),
# and what the run wrote into verify.log.
function(verify_run shots golden log_wanted)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "DIAG_OPTIONS=--headless --shots ${shots} --keys ${keys}" ${DIAG}
                  WORKING_DIRECTORY "${DIR}/cabinet/Tavren Games/Diagnostics"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "diag ended with ${rc}:\n${err}")
  endif()
  file(GLOB taken ${shots}/*.png)
  list(SORT taken)
  list(POP_BACK taken last)
  if("$ENV{DIAG_GOLDEN_UPDATE}" STREQUAL "1")
    file(COPY_FILE ${last} ${GOLDEN}/${golden}.png)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${last} ${GOLDEN}/${golden}.png RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${last} differs from ${GOLDEN}/${golden}.png")
  endif()
  file(READ "${game}/verify.log" log)
  if(NOT log STREQUAL log_wanted)
    message(FATAL_ERROR "verify.log after ${golden}: \"${log}\", not \"${log_wanted}\"")
  endif()
endfunction()

verify_run(${DIR}/okay verify_okay "")

# The first byte of the first signed file changed: its pair fails with its signed value.
file(STRINGS "${game}/signature.log" pair LIMIT_COUNT 2)
list(GET pair 0 name)
list(GET pair 1 value)
string(REPLACE "Snow\\" "" file "${name}")
file(READ "${game}/${file}" first HEX LIMIT 1)
set(other X)
if(first STREQUAL "58")
  set(other Y)
endif()
execute_process(COMMAND sh -c "printf ${other} | dd of=\"$0\" bs=1 count=1 conv=notrunc 2>/dev/null" "${game}/${file}"
                RESULT_VARIABLE wrote)
if(NOT wrote EQUAL 0)
  message(FATAL_ERROR "cannot change ${file}")
endif()
verify_run(${DIR}/failed verify_failed "Mismatch: -6 ${name} (${value})\n")
file(REMOVE_RECURSE ${DIR})
