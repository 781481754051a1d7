# The same program for 64-bit Windows, which Wine can run here, so that its
# Windows behaviour is tested and not only built.
#   cmake -S . -B build-windows-x86_64 --toolchain cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(mingw_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Tests run the Windows programs under Wine: quietly, with no offer to install
# Mono or Gecko, and in a prefix of the build tree's own, so that a test run
# neither touches nor depends on the user's ~/.wine.
find_program(SWAP_DEMO_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(SWAP_DEMO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
        WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix ${SWAP_DEMO_WINE})
endif()
