# What the Linux cross toolchain files share: Debian's cross compiler for the
# triplet each of them sets, libraries and packages searched for in that
# compiler's own tree only, the target's Debian architecture, and the
# qemu-user emulator each names, which runs the target's programs on this
# machine. The statically linked programs need nothing more; a Debian
# package's program is linked dynamically, and qemu finds its loader and
# libraries where the cross compiler's packages put them.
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
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SWAP_DEMO_QEMU} -L /usr/${linux_triplet})
else()
    set(SWAP_DEMO_EMULATOR_MISSING "${linux_qemu} is not installed (package qemu-user)")
endif()
