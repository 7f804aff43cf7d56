# find_package(zevezeru) for 32-bit Windows programs: the imported target
# zevezeru::zevezeru is ZEVEZERU.DLL with its caller header and the import
# library that the program's linker takes (ZEVEZERU.lib for the MSVC-style
# linkers, libzevezeru.dll.a for mingw-w64).
#
#   find_package(zevezeru 1 REQUIRED)
#   target_link_libraries(app PRIVATE zevezeru::zevezeru)
#
# ZEVEZERU.DLL must lie beside the program when it runs, and its hook host
# ZEVHOST.EXE beside it: $<TARGET_FILE:zevezeru::zevezeru> and
# $<TARGET_FILE:zevezeru::zevhost> name them for a copy.
get_filename_component(_zevezeru_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT TARGET zevezeru::zevezeru)
  if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(_zevezeru_implib "${_zevezeru_prefix}/lib/ZEVEZERU.lib")
  else()
    set(_zevezeru_implib "${_zevezeru_prefix}/lib/libzevezeru.dll.a")
  endif()
  add_library(zevezeru::zevezeru SHARED IMPORTED)
  set_target_properties(zevezeru::zevezeru PROPERTIES
    IMPORTED_LOCATION "${_zevezeru_prefix}/bin/ZEVEZERU.DLL"
    IMPORTED_IMPLIB "${_zevezeru_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_zevezeru_prefix}/include")
  add_executable(zevezeru::zevhost IMPORTED)
  set_target_properties(zevezeru::zevhost PROPERTIES
    IMPORTED_LOCATION "${_zevezeru_prefix}/bin/ZEVHOST.EXE")
  unset(_zevezeru_implib)
endif()
unset(_zevezeru_prefix)
