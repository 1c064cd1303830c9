# Cross-compiling for 64-bit Windows with Debian's mingw-w64 posix-threads compilers.
# The tests of this build run under Wine through the emulator set below.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(JOY_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
