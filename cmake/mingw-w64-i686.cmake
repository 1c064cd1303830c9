# Cross-compiling the shipping 32-bit artifacts. Nothing of this build runs here (these
# machines have 32-bit emulation switched off), so no emulator is set: its tests only
# inspect the artifacts.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(JOY_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
