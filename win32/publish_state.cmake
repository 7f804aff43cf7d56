# Writes the address of TutorState in a freshly linked ZEVEZERU.DLL to OUT,
# and that of the rest of the shared section (zev::win32::g_shared) to
# SHARED_OUT when it is given
# (cmake -DDLL=... -DNM=... -DOUT=... [-DSHARED_OUT=...] -P publish_state.cmake).
foreach(var DLL NM OUT)
  if(NOT ${var})
    message(FATAL_ERROR "publish_state.cmake: ${var} is not set")
  endif()
endforeach()
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "([0-9a-fA-F]+) [DdBb] __ZN3zev7g_stateE" _ "${symbols}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "${DLL}: no symbol for zev::g_state")
endif()
file(WRITE ${OUT} "0x${CMAKE_MATCH_1}\n")
if(SHARED_OUT)
  string(REGEX MATCH "([0-9a-fA-F]+) [DdBb] __ZN3zev5win328g_sharedE" _ "${symbols}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "${DLL}: no symbol for zev::win32::g_shared")
  endif()
  file(WRITE ${SHARED_OUT} "0x${CMAKE_MATCH_1}\n")
endif()
