# Linux on 64-bit IBM Z, which is big-endian.
#   ./run-tests linux-s390x
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(SWAP_DEMO_LINUX_TRIPLET s390x-linux-gnu)
set(SWAP_DEMO_LINUX_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
