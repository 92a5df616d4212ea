# Shared by the run tests (cmake -P scripts given SNOW, SAMPLE and DIR, and DRAW=--draw where every
# run draws its frames): a fresh sample cabinet, headless runs of the game in its game folder, and
# the checks most of them make.

# Copies the sample cabinet that mkdata wrote once for all the run tests (SAMPLE) to
# ${DIR}/cabinet (anything in DIR goes first); `game` is its game folder.
macro(game_cabinet)
  file(REMOVE_RECURSE ${DIR})
  file(MAKE_DIRECTORY ${DIR})
  execute_process(COMMAND cp -a ${SAMPLE} ${DIR}/cabinet RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "copying the sample cabinet ${SAMPLE} failed (${made})")
  endif()
  set(game "${DIR}/cabinet/Tavren Games/Snow")
endmacro()

# game_run([ENV NAME=VALUE..] [ARGS option..] [TIMEOUT seconds] [WHAT text] [ANY_EXIT])
# Runs `snow --headless DRAW ARGS` in the game folder with the environment ENV. A non-zero exit fails
# the test unless ANY_EXIT is given. Sets out, err and rc in the caller's scope.
function(game_run)
  cmake_parse_arguments(RUN "ANY_EXIT" "TIMEOUT;WHAT" "ENV;ARGS" ${ARGN})
  if(NOT RUN_TIMEOUT)
    set(RUN_TIMEOUT 1200)
  endif()
  if(RUN_WHAT)
    string(APPEND RUN_WHAT ": ")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${RUN_ENV} ${SNOW} --headless ${DRAW} ${RUN_ARGS}
                  WORKING_DIRECTORY ${game} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                  TIMEOUT ${RUN_TIMEOUT})
  if(NOT RUN_ANY_EXIT AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${RUN_WHAT}the game ended with exit ${rc}:\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()

# Fails on a line of the last run's output that matches `words` (default: an error or an
# assertion report).
function(game_expect_clean)
  set(words "ERROR|Assertion|assert")
  if(ARGC GREATER 0)
    set(words "${ARGV0}")
  endif()
  string(REGEX MATCH "[^\n]*(${words})[^\n]*" line "${out}\n${err}")
  if(line)
    message(FATAL_ERROR "error line \"${line}\":\n${err}")
  endif()
endfunction()

# The host's game-state lines of the last run, as a list of state numbers in `var`.
function(game_states var)
  string(REGEX MATCHALL "snow: frame [0-9]+: game state [0-9]+" lines "${err}")
  string(REGEX REPLACE "snow: frame [0-9]+: game state " "" states "${lines}")
  set(${var} "${states}" PARENT_SCOPE)
endfunction()

# Compares the shot `file` (relative to the game folder) with `golden`; with `update` set to 1 in
# the environment the shot rewrites the golden first.
function(game_expect_shot file golden update)
  if("$ENV{${update}}" STREQUAL "1")
    file(COPY_FILE ${game}/${file} ${golden})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${game}/${file} ${golden} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${file} differs from ${golden} (actual: ${game}/${file})")
  endif()
endfunction()

# Runs the cmos_tool (CMOS_TOOL) on the game folder's CMOS image with `ARGN`; a non-zero exit
# fails the test. Sets `out` to what it printed, in the caller's scope.
function(game_cmos)
  execute_process(COMMAND ${CMOS_TOOL} ${game} ${ARGN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmos_tool ${ARGN}: exit ${rc}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
