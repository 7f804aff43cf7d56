# Writes the address of TutorState in a freshly linked ZEVEZERU.DLL to OUT,
# and that of the rest of the shared section (zev::win32::g_shared) to
# SHARED_OUT (cmake -DDLL=... -DNM=... -DOUT=... -DSHARED_OUT=... -P publish_state.cmake).
foreach(var DLL NM OUT SHARED_OUT)
  if(NOT ${var})
    message(FATAL_ERROR "publish_state.cmake: ${var} is not set")
  endif()
endforeach()
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)

# The address of the data symbol `mangled` (C++ name `name`), into `out`. The
# 32-bit symbols carry one more leading underscore than the 64-bit ones.
function(publish mangled name out)
  string(REGEX MATCH "([0-9a-fA-F]+) [DdBb] _?${mangled}" _ "${symbols}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "${DLL}: no symbol for ${name}")
  endif()
  file(WRITE ${out} "0x${CMAKE_MATCH_1}\n")
endfunction()

publish(_ZN3zev7g_stateE zev::g_state ${OUT})
publish(_ZN3zev5win328g_sharedE zev::win32::g_shared ${SHARED_OUT})
