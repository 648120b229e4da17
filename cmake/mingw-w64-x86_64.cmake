# Cross-building for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix), and
# running the built programs under Wine (Debian: wine64) for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVUNO_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex and friends, which the win32 model lacks
# in this compiler generation.
set(CMAKE_C_COMPILER ${KAVUNO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVUNO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVUNO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KAVUNO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program carries its runtime (libstdc++, libgcc, winpthreads) inside, so kavuno.exe runs
# on its own, copied anywhere with its catalogs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the test programs through Wine, in a Wine prefix of the build's own (made on the
# first run), quietly, and without offering to install Mono or Gecko.
find_program(KAVUNO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KAVUNO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
      WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${KAVUNO_WINE})
endif()
