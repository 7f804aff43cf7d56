# Writes the layout of the state's mapping, the size the library's layout
# header gives it (kStateBytes), to OUT
# (cmake -DLAYOUT=.../shared_section.h -DOUT=... -P publish_state.cmake).
foreach(var LAYOUT OUT)
  if(NOT ${var})
    message(FATAL_ERROR "publish_state.cmake: ${var} is not set")
  endif()
endforeach()
file(READ ${LAYOUT} layout)
string(REGEX MATCH "kStateBytes = (0x[0-9a-fA-F]+)" _ "${layout}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "${LAYOUT}: no kStateBytes")
endif()
file(WRITE ${OUT} "${CMAKE_MATCH_1}\n")
