# Checks a freshly linked ZEVEZERU.DLL (cmake -DDLL=... -DOBJDUMP=...
# -DPLAIN_DEF=... -P check_dll.cmake):
#  - no section is shared between processes (the state is a secured file
#    mapping), and the image may be loaded anywhere (DYNAMIC_BASE, with its
#    relocations) and its data is not executable (NX_COMPAT);
#  - it exports exactly the names and ordinals of the module definition;
#  - it needs no DLL beyond the system's own (no compiler runtime);
#  - only the test flavour (-DTEST_FLAVOUR=1) reports the library's Windows
#    calls: the shipped library holds no name of the report or the fail plan.
foreach(var DLL OBJDUMP PLAIN_DEF)
  if(NOT ${var})
    message(FATAL_ERROR "check_dll.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -h ${DLL} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
if(headers MATCHES "SHARED")
  message(FATAL_ERROR "${DLL}: a section is shared between processes:\n${headers}")
endif()
if(NOT headers MATCHES "[ \t]\\.reloc[ \t]")
  message(FATAL_ERROR "${DLL}: no relocations, so it cannot be loaded at another base")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE private COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "DllCharacteristics[ \t]+([0-9a-fA-F]+)" _ "${private}")
set(characteristics "0x${CMAKE_MATCH_1}")
math(EXPR missing "0x0140 & ~${characteristics}")
if(NOT missing EQUAL 0)
  message(FATAL_ERROR "${DLL}: DllCharacteristics ${characteristics} lacks DYNAMIC_BASE (0x40) "
                      "or NX_COMPAT (0x100)")
endif()
string(REGEX MATCH "Ordinal Base ([0-9]+)" _ "${private}")
set(base ${CMAKE_MATCH_1})
string(FIND "${private}" "[Ordinal/Name Pointer] Table" at)
string(SUBSTRING "${private}" ${at} -1 name_table)
string(REGEX REPLACE "\n[ \t]*\n.*" "" name_table "${name_table}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_0-9@]+" rows "${name_table}")
set(exported)
foreach(row ${rows})
  string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" _ "${row}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  list(APPEND exported "${CMAKE_MATCH_2}@${ordinal}")
endforeach()

file(STRINGS ${PLAIN_DEF} def_lines REGEX "^[ \t]+[A-Za-z_]")
set(defined)
foreach(line ${def_lines})
  string(REGEX MATCH "([A-Za-z_0-9]+)[ \t]+@([0-9]+)" _ "${line}")
  list(APPEND defined "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
endforeach()
list(SORT exported)
list(SORT defined)
if(NOT exported STREQUAL defined)
  message(FATAL_ERROR "${DLL} exports\n  ${exported}\nbut the export table says\n  ${defined}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${private}")
foreach(import ${imports})
  string(REPLACE "DLL Name: " "" name "${import}")
  string(TOUPPER "${name}" name)
  if(NOT name MATCHES "^(KERNEL32|USER32|ADVAPI32|MSVCRT)\\.DLL$")
    message(FATAL_ERROR "${DLL} needs ${name}, which not every system has")
  endif()
endforeach()

# The test flavour looks up the program's report function and opens the fail
# plan by name; the shipped library has neither name in it.
file(STRINGS ${DLL} seam_names REGEX "ZevSeamReport|ZevFailPlan")
if(TEST_FLAVOUR AND NOT seam_names)
  message(FATAL_ERROR "${DLL}: the test flavour reports no Windows calls")
elseif(NOT TEST_FLAVOUR AND seam_names)
  message(FATAL_ERROR "${DLL}: the shipped library reports its Windows calls: ${seam_names}")
endif()
