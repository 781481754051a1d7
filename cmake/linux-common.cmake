# What the Linux cross toolchain files share: the target's row of
# targets.cmake, found by the name of the toolchain file that includes this
# one, which gives its processor, its cross compiler's triplet, its Debian
# architecture, the qemu-user emulator that runs its programs on this machine
# as the oldest processor the target promises, and the packages of both;
# Debian's cross compiler of that triplet, with libraries and packages
# searched for in that compiler's own tree only. The statically linked
# programs need nothing more; a Debian package's program is linked
# dynamically, and qemu finds its loader and libraries where the cross
# compiler's packages put them.
get_filename_component(SWAP_DEMO_LINUX_TARGET ${CMAKE_PARENT_LIST_FILE} NAME_WE)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
swap_demo_target(${SWAP_DEMO_LINUX_TARGET})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SWAP_DEMO_TARGET_PROCESSOR})
set(SWAP_DEMO_DEBIAN_ARCH ${SWAP_DEMO_TARGET_DEBIAN})

set(CMAKE_C_COMPILER ${SWAP_DEMO_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SWAP_DEMO_TARGET_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${SWAP_DEMO_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator is sought on PATH alone, as the test scripts seek every tool,
# so that a PATH without it builds a tree whose tests say they cannot run.
find_program(SWAP_DEMO_QEMU NAMES ${SWAP_DEMO_TARGET_EMULATOR} NO_CACHE NO_CMAKE_SYSTEM_PATH)
if(SWAP_DEMO_QEMU)
    # qemu-user as any processor: every test runs on the oldest the target
    # promises, and the package test on each of the others too.
    set(SWAP_DEMO_QEMU_COMMAND ${SWAP_DEMO_QEMU} -L /usr/${SWAP_DEMO_TARGET_TRIPLET})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SWAP_DEMO_QEMU_COMMAND})
    if(NOT SWAP_DEMO_TARGET_CPU STREQUAL "-")
        list(GET SWAP_DEMO_TARGET_CPU 0 oldest_cpu)
        list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${oldest_cpu})
    endif()
else()
    set(SWAP_DEMO_EMULATOR_MISSING
        "${SWAP_DEMO_TARGET_EMULATOR} is not installed (package ${SWAP_DEMO_TARGET_RUN_PACKAGES})")
endif()
