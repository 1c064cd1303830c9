# Cross-compiling the shipping 32-bit artifacts with Debian's mingw-w64 posix-threads
# compilers. Their tests run under 32-bit Wine, which these machines run under qemu's
# user-mode emulation (scripts/bootstrap sets it up).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(JOY_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
