# Runs the game headless with the host's options: a script's grab lands in the shots folder,
# the output log is written, the control socket is removed at the end; what is already at the
# socket's path and is not a socket stays untouched and stops the start, as do an output log
# and a shots folder that cannot be written.
include(${CMAKE_CURRENT_LIST_DIR}/game_run.cmake)
game_cabinet()
set(DIR "${game}") # the paths below are the game folder's
file(WRITE ${DIR}/board.txt "frame 5 grab\nframe 6 coin 0\n")

function(run_snow)
  game_run(ARGS --frames 12 ${ARGN} TIMEOUT 60 ANY_EXIT)
  set(err "${err}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()

function(expect_text text)
  string(FIND "${err}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${text}\" on stderr (exit ${rc}):\n${err}")
  endif()
endfunction()

run_snow(--script board.txt --shots shots --board-log board.log --board-socket board.sock)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the game ended with exit ${rc}:\n${err}")
endif()
file(GLOB grabs ${DIR}/shots/grab*.png)
if(NOT grabs)
  message(FATAL_ERROR "the script's grab wrote nothing into shots/:\n${err}")
endif()
if(NOT EXISTS ${DIR}/board.log)
  message(FATAL_ERROR "no output log board.log")
endif()
if(EXISTS ${DIR}/board.sock)
  message(FATAL_ERROR "the control socket was left behind")
endif()

file(WRITE ${DIR}/board.sock "not a socket\n")
run_snow(--board-socket board.sock)
expect_text("board.sock exists and is not a socket")
file(READ ${DIR}/board.sock kept)
if(rc EQUAL 0 OR NOT kept STREQUAL "not a socket\n")
  message(FATAL_ERROR "a file at the socket's path was replaced or ignored (exit ${rc})")
endif()

run_snow(--board-log no/such/folder/board.log)
expect_text("cannot open the output log no/such/folder/board.log")
if(rc EQUAL 0)
  message(FATAL_ERROR "an output log that cannot be written was ignored")
endif()

# Shots into a folder that cannot be made, or is there but takes no files (even for root).
foreach(shots exists.txt/shots /proc)
  run_snow(--shots ${shots})
  expect_text("snow: cannot write frames into ${shots}: ")
  if(rc EQUAL 0)
    message(FATAL_ERROR "--shots ${shots} was accepted:\n${err}")
  endif()
endforeach()
