# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the -posix flavour,
# whose libstdc++ has std::thread and std::mutex). Programs are linked
# statically, so they need only Windows' own DLLs.
#
# Libraries Windows lacks come from one prefix (scripts/windows/build-third-party.sh
# prints it): VALDORA_WINDOWS_PREFIX, given on the command line or in the
# environment. Packages, libraries and headers are looked for only there and in
# the cross compiler's own folder, never among the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(valdora_triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${valdora_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${valdora_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${valdora_triple}-windres)

if(NOT DEFINED VALDORA_WINDOWS_PREFIX AND DEFINED ENV{VALDORA_WINDOWS_PREFIX})
  set(VALDORA_WINDOWS_PREFIX "$ENV{VALDORA_WINDOWS_PREFIX}")
endif()
# Checks of the compiler run in projects of their own, which see this file
# again but not the command line.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VALDORA_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${valdora_triple} ${VALDORA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread go into each program instead of beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Cross-built programs run under Wine (scripts/windows/wine-run.sh gives them a
# Wine prefix of their own), and tests are listed when ctest runs, not while
# building, so building needs no Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
