# The shipping build: a console program for Windows on 32-bit x86.
#   cmake -S . -B build-windows-i686 --toolchain cmake/mingw-i686.cmake
# Nothing built here can run on an x86_64 Linux machine, so its tests only
# inspect the .exe.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
