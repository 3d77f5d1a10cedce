# cmake -DSQC=<sqc> -DROOT=<repo> -DWORK=<folder> -P CheckCompileError.cmake
# A compile error in one joined file is reported with that file's name and line.
execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${ROOT}/tests/gui_harness/manifest-broken.txt -DROOT=${ROOT}
                        -DBROOT=${WORK} -DOUT=${WORK}/broken.nut -P ${ROOT}/cmake/JoinGuiScript.cmake
                RESULT_VARIABLE joined)
if(NOT joined EQUAL 0)
  message(FATAL_ERROR "joining failed")
endif()
execute_process(COMMAND ${SQC} ${WORK}/broken.nut ${WORK}/broken.cnut RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status EQUAL 0)
  message(FATAL_ERROR "the broken script compiled")
endif()
if(NOT errors MATCHES "tests/gui_harness/scripts/compile_error.nut:3:")
  message(FATAL_ERROR "the error does not name the file and line: ${errors}")
endif()
