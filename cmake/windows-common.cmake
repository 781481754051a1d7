# What the two Windows toolchain files share: the target's row of
# targets.cmake, found by the name of the toolchain file that includes this
# one, which gives its processor and the triplet of its mingw-w64 cross
# compiler; a search for libraries and packages in that compiler's own tree
# only, so that none of this machine's Linux libraries is linked into a
# Windows program; and how tests run the programs under Wine.
get_filename_component(swap_demo_windows_target ${CMAKE_PARENT_LIST_FILE} NAME_WE)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
swap_demo_target(${swap_demo_windows_target})
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${SWAP_DEMO_TARGET_PROCESSOR})
set(SWAP_DEMO_MINGW_TRIPLET ${SWAP_DEMO_TARGET_TRIPLET})

# The compilers of one of mingw-w64's two thread models. The program is built
# by those of the win32 model: the posix model's link libwinpthread statically
# into every C++ program, though this one starts no thread, which makes the
# .exe larger and adds an import of GetTickCount64, which Windows has only
# since Vista. GoogleTest 1.12, though, needs std::mutex, which the C++
# library of GCC 12's win32 model lacks (and GoogleTest documents no switch
# to do without it), so the unit tests alone are built by the posix model's
# compilers, in a tree of their own (tests/unit_tests_apart.cmake). The C
# compiler serves GoogleTest's own build.
if(NOT SWAP_DEMO_MINGW_THREADS)
    set(SWAP_DEMO_MINGW_THREADS win32)
endif()
# The thread model GoogleTest needs.
set(SWAP_DEMO_GOOGLETEST_MINGW_THREADS posix)
# Checks that CMake compiles with the toolchain read this file again, and must
# choose the same compilers.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SWAP_DEMO_MINGW_THREADS)
set(CMAKE_C_COMPILER ${SWAP_DEMO_MINGW_TRIPLET}-gcc-${SWAP_DEMO_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${SWAP_DEMO_MINGW_TRIPLET}-g++-${SWAP_DEMO_MINGW_THREADS})

# The oldest Windows the programs run on, as SWAP_DEMO_WINDOWS_VERSION
# (major.minor) from the target's toolchain file: every function the .exe
# imports is there (tests/check_windows_exe.sh holds it to that). The sources
# see no declaration of anything newer, and the PE header asks for that
# version, so that an older Windows refuses the program plainly rather than at
# a missing import.
string(REPLACE "." ";" windows_version_parts ${SWAP_DEMO_WINDOWS_VERSION})
list(GET windows_version_parts 0 windows_version_major)
list(GET windows_version_parts 1 windows_version_minor)
math(EXPR windows_api_version "${windows_version_major} * 256 + ${windows_version_minor}"
    OUTPUT_FORMAT HEXADECIMAL)
set(CMAKE_C_FLAGS_INIT -D_WIN32_WINNT=${windows_api_version})
set(CMAKE_CXX_FLAGS_INIT -D_WIN32_WINNT=${windows_api_version})
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--major-os-version,${windows_version_major},--minor-os-version,${windows_version_minor},--major-subsystem-version,${windows_version_major},--minor-subsystem-version,${windows_version_minor}")

set(CMAKE_FIND_ROOT_PATH /usr/${SWAP_DEMO_MINGW_TRIPLET})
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
