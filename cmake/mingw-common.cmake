# What the two Windows toolchain files share: a mingw-w64 cross compiler named
# by the triplet each of them sets, and a search for libraries and packages in
# that compiler's own tree only, so that none of this machine's Linux
# libraries is linked into a Windows program.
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
