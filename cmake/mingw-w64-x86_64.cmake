# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The programs link statically: a .exe needs no DLL beside it. A cross build
# makes the programs and those the end-to-end tests run, without GoogleTest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TVSTAT_MINGW_PREFIX x86_64-w64-mingw32)
# The posix-threads variant first; the program uses no threads, so either links.
find_program(CMAKE_CXX_COMPILER NAMES ${TVSTAT_MINGW_PREFIX}-g++-posix
                                      ${TVSTAT_MINGW_PREFIX}-g++-win32
                                      ${TVSTAT_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TVSTAT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TVSTAT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
