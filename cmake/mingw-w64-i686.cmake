# Cross-compiling the shipping 32-bit artifacts. Nothing of this build runs here (these
# machines have 32-bit emulation switched off), so no emulator is set: its tests only
# inspect the artifacts' tables.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(JOY_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${JOY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${JOY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${JOY_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${JOY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
