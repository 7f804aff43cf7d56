# What a user gets, from ZEV_SHIPPED_PROGRAMS (the targets of the programs in
# bin/): included by win32/CMakeLists.txt once those targets exist.
#
#  - each program ships without debug sections; its debug information stays
#    beside it in the build folder as NAME.dbg, named in the program by a debug
#    link (a debugger that loads the program finds it there);
#  - `cmake --install` writes the programs, the header, both import libraries,
#    the module definition, the CMake package (lib/cmake/zevezeru), a README
#    and the licence texts: the component "release"; the .dbg files are the
#    component "debug";
#  - `cpack` packs the component "release" into zevezeru-VERSION-win32.zip
#    (zevezeru-VERSION-win64.zip for the 64-bit tree);
#  - a 32-bit tree told where the 64-bit tree is (ZEV_WIN64_BUILD, which
#    ./scripts/build-win32 and the win32 preset set) carries that tree too:
#    its `cmake --install` installs both bitnesses into the one prefix, and
#    its `cpack` packs both into zevezeru-VERSION-windows.zip;
#  - zev_test_program(TARGET) puts a test program into tests/bin, with copies
#    of the shipped programs beside it.

# ---- The other bitness --------------------------------------------------------
# The 64-bit tree's own install script, run for each component as this
# tree's, with this install's prefix, DESTDIR and configuration. The files
# both trees install (the header, the CMake package, the README, the
# licences) do the same in each.
set(ZEV_WIN64_BUILD "" CACHE PATH
  "The 64-bit build folder whose install this 32-bit tree's install and archive carry too (empty: this bitness alone)")
set(ZEV_BOTH_BITNESSES OFF)
if(ZEV_WIN64_BUILD AND NOT ZEV_TEST_FLAVOUR)
  if(ZEV_WIN64)
    message(FATAL_ERROR "ZEV_WIN64_BUILD is for the 32-bit tree, which carries the 64-bit one; this tree is the 64-bit one")
  endif()
  set(ZEV_BOTH_BITNESSES ON)
  get_filename_component(zev_win64_build "${ZEV_WIN64_BUILD}" ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
  foreach(component IN ITEMS release debug)
    string(CONFIGURE [[
      if(NOT EXISTS "@zev_win64_build@/cmake_install.cmake" OR
         NOT EXISTS "@zev_win64_build@/bin/ZEVEZERU64.DLL")
        message(FATAL_ERROR "@zev_win64_build@ (ZEV_WIN64_BUILD) is not a built 64-bit tree: "
          "build it first (./scripts/build-win32, or cmake --preset win64 && cmake --build --preset win64), "
          "or configure this tree with -DZEV_WIN64_BUILD= to install the 32-bit files alone")
      endif()
      set(zev_component "${CMAKE_INSTALL_COMPONENT}")
      set(CMAKE_INSTALL_COMPONENT @component@)
      include("@zev_win64_build@/cmake_install.cmake")
      set(CMAKE_INSTALL_COMPONENT "${zev_component}")
    ]] carry_win64 @ONLY)
    install(CODE "${carry_win64}" COMPONENT ${component})
  endforeach()
endif()

# ---- Debug information apart ------------------------------------------------
# After the checks above, which read the linked program.
set(ZEV_DEBUG_FILES)
foreach(program IN LISTS ZEV_SHIPPED_PROGRAMS)
  set(debug_file $<TARGET_FILE_DIR:${program}>/$<TARGET_FILE_BASE_NAME:${program}>.dbg)
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${program}> ${debug_file}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${debug_file} $<TARGET_FILE:${program}>
    COMMENT "Keeping the debug information of ${program} apart"
    VERBATIM)
  # Both bitnesses install into one prefix: the 64-bit tutor, which keeps its
  # name, goes to bin/x64.
  set(destination bin)
  if(ZEV_WIN64 AND program STREQUAL "durizuz")
    set(destination bin/x64)
  endif()
  install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION ${destination} COMPONENT release)
  install(FILES ${debug_file} DESTINATION ${destination} COMPONENT debug)
endforeach()

# ---- Libraries and header -----------------------------------------------------
install(FILES ${ZEV_IMPLIB} ${ZEV_MSVC_IMPLIB} ${ZEV_DEF} DESTINATION lib COMPONENT release)
install(FILES include/zevezeru.h DESTINATION include COMPONENT release)

# ---- The CMake package: find_package(zevezeru) --------------------------------
include(CMakePackageConfigHelpers)
set(ZEV_PACKAGE_DIR lib/cmake/zevezeru)
# One package for both bitnesses, which may share the prefix: the package
# picks the library of the consumer's bitness and turns it away when that one
# is not installed, so the version file does not judge the bitness.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zevezeruConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES package/zevezeruConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/zevezeruConfigVersion.cmake
  DESTINATION ${ZEV_PACKAGE_DIR} COMPONENT release)

# ---- README and licences --------------------------------------------------------
# The users' README is the "Using the DLL" section of win32/README.md, so that
# the two cannot drift apart.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/README.md developer_readme)
string(REGEX MATCH "\n## Using the DLL\n.*" users_readme "${developer_readme}")
string(REGEX REPLACE "\n## [^\n]*\n(.*)" "\\1" users_readme "${users_readme}")
string(REGEX REPLACE "\n## .*" "\n" users_readme "${users_readme}")
if(users_readme STREQUAL "")
  message(FATAL_ERROR "win32/README.md has no section \"## Using the DLL\" for the users' README")
endif()
# One text for every archive and either tree, which covers both bitnesses:
# the trees install into one prefix, where an install keeps a file that is
# newer than the one it would copy, so two READMEs would leave whichever came
# first.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/README.md
  "# ZEVEZERU ${PROJECT_VERSION} for Windows\n${users_readme}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.md DESTINATION . COMPONENT release)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT release)
# The programs link the compiler's runtime statically: its terms travel with
# them. Debian's cross toolchain keeps them with its documentation.
foreach(runtime "mingw-w64-runtime:/usr/share/doc/mingw-w64-common/copyright"
                "gcc-runtime:/usr/share/doc/gcc-mingw-w64-base/copyright")
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${runtime}")
  if(NOT EXISTS ${CMAKE_MATCH_2})
    message(FATAL_ERROR "${CMAKE_MATCH_2} is missing: the archive needs the licence of the ${CMAKE_MATCH_1}")
  endif()
  install(FILES ${CMAKE_MATCH_2} DESTINATION licenses RENAME ${CMAKE_MATCH_1}.txt COMPONENT release)
endforeach()

# ---- The archive: cpack in the build folder -----------------------------------------
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zevezeru)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# With both bitnesses, this tree's install carries the 64-bit one, so the
# archive packs this one project: naming both would install the 64-bit tree
# twice.
if(ZEV_BOTH_BITNESSES)
  set(CPACK_PACKAGE_FILE_NAME zevezeru-${PROJECT_VERSION}-windows)
elseif(ZEV_WIN64)
  set(CPACK_PACKAGE_FILE_NAME zevezeru-${PROJECT_VERSION}-win64)
else()
  set(CPACK_PACKAGE_FILE_NAME zevezeru-${PROJECT_VERSION}-win32)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};zevezeru;release;/")
include(CPack)

# ---- Test programs ----------------------------------------------------------------
# tests/bin holds the test programs and copies of the shipped programs, which
# a test program loads (the library) or the library starts (the tutor, the
# hook host) from the program's own folder or the library's.
set(beside_tests)
foreach(program IN LISTS ZEV_SHIPPED_PROGRAMS)
  list(APPEND beside_tests $<TARGET_FILE:${program}>)
endforeach()
add_custom_target(zev_beside_tests
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${beside_tests} ${ZEV_TEST_BIN}
  COMMENT "Copying the shipped programs beside the test programs"
  VERBATIM)
add_dependencies(zev_beside_tests ${ZEV_SHIPPED_PROGRAMS})

function(zev_test_program target)
  add_dependencies(${target} zev_beside_tests)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEV_TEST_BIN})
endfunction()
