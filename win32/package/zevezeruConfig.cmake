# find_package(zevezeru) for Windows programs, 32-bit or 64-bit: the imported
# target zevezeru::zevezeru is the library of the consumer's bitness
# (ZEVEZERU.DLL, or ZEVEZERU64.DLL for a 64-bit program) with its caller header
# and the import library that the program's linker takes (ZEVEZERU.lib or
# ZEVEZERU64.lib for the MSVC-style linkers, libzevezeru.dll.a or
# libzevezeru64.dll.a for mingw-w64).
#
#   find_package(zevezeru 1 REQUIRED)
#   target_link_libraries(app PRIVATE zevezeru::zevezeru)
#
# The library must lie beside the program when it runs, and its hook host
# (ZEVHOST.EXE, ZEVHOST64.EXE) beside it: $<TARGET_FILE:zevezeru::zevezeru> and
# $<TARGET_FILE:zevezeru::zevhost> name them for a copy. The package is not
# found when the library of the consumer's bitness is not installed.
get_filename_component(_zevezeru_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_zevezeru_name ZEVEZERU64)
  set(_zevezeru_host ZEVHOST64)
else()
  set(_zevezeru_name ZEVEZERU)
  set(_zevezeru_host ZEVHOST)
endif()
string(TOLOWER ${_zevezeru_name} _zevezeru_stem)

if(NOT EXISTS "${_zevezeru_prefix}/bin/${_zevezeru_name}.DLL")
  set(zevezeru_FOUND FALSE)
  set(zevezeru_NOT_FOUND_MESSAGE
    "${_zevezeru_name}.DLL, the library for ${CMAKE_SIZEOF_VOID_P}-byte pointers, is not installed in ${_zevezeru_prefix}")
elseif(NOT TARGET zevezeru::zevezeru)
  if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(_zevezeru_implib "${_zevezeru_prefix}/lib/${_zevezeru_name}.lib")
  else()
    set(_zevezeru_implib "${_zevezeru_prefix}/lib/lib${_zevezeru_stem}.dll.a")
  endif()
  add_library(zevezeru::zevezeru SHARED IMPORTED)
  set_target_properties(zevezeru::zevezeru PROPERTIES
    IMPORTED_LOCATION "${_zevezeru_prefix}/bin/${_zevezeru_name}.DLL"
    IMPORTED_IMPLIB "${_zevezeru_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_zevezeru_prefix}/include")
  add_executable(zevezeru::zevhost IMPORTED)
  set_target_properties(zevezeru::zevhost PROPERTIES
    IMPORTED_LOCATION "${_zevezeru_prefix}/bin/${_zevezeru_host}.EXE")
  unset(_zevezeru_implib)
endif()
unset(_zevezeru_prefix)
unset(_zevezeru_name)
unset(_zevezeru_host)
unset(_zevezeru_stem)
