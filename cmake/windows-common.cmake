# What the two Windows toolchain files share: a mingw-w64 cross compiler named
# by the triplet each of them sets, a search for libraries and packages in
# that compiler's own tree only, so that none of this machine's Linux
# libraries is linked into a Windows program, and how tests run the programs
# under Wine.
set(CMAKE_SYSTEM_NAME Windows)

# The compilers with POSIX threads: only their C++ library has std::mutex,
# which GoogleTest needs. Linked statically, the program still imports no
# threads DLL. The C compiler serves GoogleTest's own build.
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run the Windows programs under Wine: quietly, with no offer to install
# Mono or Gecko, and in a prefix of the build tree's own, so that a test run
# neither touches nor depends on the user's ~/.wine. The prefix is made, and
# its server stopped, by the native 64-bit Wine for both Windows targets.
set(SWAP_DEMO_WINE_ENVIRONMENT
    WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix)
find_program(SWAP_DEMO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CACHE)
