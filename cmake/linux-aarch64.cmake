# Linux on 64-bit ARM, where plain char is unsigned.
#   ./run-tests linux-aarch64
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SWAP_DEMO_LINUX_TRIPLET aarch64-linux-gnu)
set(SWAP_DEMO_LINUX_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
