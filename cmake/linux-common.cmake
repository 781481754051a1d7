# What the Linux cross toolchain files share: Debian's cross compiler for the
# triplet each of them sets, libraries and packages searched for in that
# compiler's own tree only, and the qemu-user emulator each names, which runs
# the target's programs on this machine. Programs are linked statically (see
# tests/CMakeLists.txt), so qemu needs no root of the target's libraries.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${linux_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${linux_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${linux_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(SWAP_DEMO_QEMU NAMES ${linux_qemu} NO_CACHE)
if(SWAP_DEMO_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SWAP_DEMO_QEMU})
else()
    set(SWAP_DEMO_EMULATOR_MISSING "${linux_qemu} is not installed (package qemu-user)")
endif()
