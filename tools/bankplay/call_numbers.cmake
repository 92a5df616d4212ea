# bankplay on a sample bank: a call that is not a number is refused before anything plays; a
# number is played.
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MKDATA} ${DIR}/cabinet OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkdata failed")
endif()
foreach(call abc -1 " 0" 0z 1e2 99999999999)
  file(REMOVE ${DIR}/out.wav)
  execute_process(COMMAND ${BANKPLAY} --wav ${DIR}/out.wav --seconds 0.1 "${DIR}/cabinet/Tavren Games/Snow/attractw.bnk" ${call}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
  if(rc EQUAL 0 OR NOT err STREQUAL "bankplay: call \"${call}\" is not a number\n" OR EXISTS ${DIR}/out.wav)
    message(FATAL_ERROR "call \"${call}\" was not refused (exit ${rc}): ${err}")
  endif()
endforeach()
execute_process(COMMAND ${BANKPLAY} --wav ${DIR}/out.wav --seconds 0.1 "${DIR}/cabinet/Tavren Games/Snow/attractw.bnk" 0
                ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "call 0 failed (exit ${rc}): ${err}")
endif()
