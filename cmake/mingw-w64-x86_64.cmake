# Cross-compiling for 64-bit Windows with Debian's mingw-w64 posix-threads compilers.
# The tests of this build run under Wine through the emulator set below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(JOY_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${JOY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${JOY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${JOY_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${JOY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
