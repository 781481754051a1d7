# What the Linux cross toolchain files share: Debian's cross compiler for the
# triplet each of them sets, libraries and packages searched for in that
# compiler's own tree only, and the qemu-user emulator each names, which runs
# the target's programs on this machine as the oldest processor the target
# promises. The target's Debian architecture and that processor are its row
# of targets.cmake, found by the name of the toolchain file that includes
# this one. The statically linked programs need nothing more; a Debian
# package's program is linked dynamically, and qemu finds its loader and
# libraries where the cross compiler's packages put them.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${SWAP_DEMO_LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SWAP_DEMO_LINUX_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${SWAP_DEMO_LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

get_filename_component(SWAP_DEMO_LINUX_TARGET ${CMAKE_PARENT_LIST_FILE} NAME_WE)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
swap_demo_target(${SWAP_DEMO_LINUX_TARGET})
set(SWAP_DEMO_DEBIAN_ARCH ${SWAP_DEMO_TARGET_DEBIAN})

# The emulator is sought on PATH alone, as the test scripts seek every tool,
# so that a PATH without it builds a tree whose tests say they cannot run.
find_program(SWAP_DEMO_QEMU NAMES ${SWAP_DEMO_LINUX_QEMU} NO_CACHE NO_CMAKE_SYSTEM_PATH)
if(SWAP_DEMO_QEMU)
    # qemu-user as any processor: every test runs on the oldest the target
    # promises, and the package test on each of the others too.
    set(SWAP_DEMO_QEMU_COMMAND ${SWAP_DEMO_QEMU} -L /usr/${SWAP_DEMO_LINUX_TRIPLET})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SWAP_DEMO_QEMU_COMMAND})
    if(NOT SWAP_DEMO_TARGET_CPU STREQUAL "-")
        list(GET SWAP_DEMO_TARGET_CPU 0 oldest_cpu)
        list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${oldest_cpu})
    endif()
else()
    set(SWAP_DEMO_EMULATOR_MISSING "${SWAP_DEMO_LINUX_QEMU} is not installed (package qemu-user)")
endif()
