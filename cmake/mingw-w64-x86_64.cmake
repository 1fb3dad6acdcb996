# Cross-building tarnix.exe for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix): the -posix compilers, whose thread model the
# standard library's threads need. Linked static, so that tarnix.exe needs
# no DLL of the toolchain's (without -static, threads pull in
# libwinpthread-1.dll).
set(CMAKE_SYSTEM_NAME Windows)
# The carry-less-multiply folds are chosen by the processor.
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNIX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and ctest run the programs through wine (scripts/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

# zlib's static library (libz-mingw-w64-dev ships both), so that
# tarnix.exe needs no zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
