# Cross toolchain for 32-bit Windows: the i686 mingw-w64 compilers (win32
# thread model, so that nothing needs a threads runtime DLL).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZEV_MINGW_TRIPLE i686-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${ZEV_MINGW_TRIPLE}-g++-win32 ${ZEV_MINGW_TRIPLE}-g++ REQUIRED)
# For C callers built with this file (the library itself is C++).
find_program(CMAKE_C_COMPILER NAMES ${ZEV_MINGW_TRIPLE}-gcc-win32 ${ZEV_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_DLLTOOL NAMES ${ZEV_MINGW_TRIPLE}-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
