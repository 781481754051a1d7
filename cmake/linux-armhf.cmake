# Linux on 32-bit ARM with hardware floating point, where plain char is unsigned.
#   ./run-tests linux-armhf
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(SWAP_DEMO_LINUX_TRIPLET arm-linux-gnueabihf)
set(SWAP_DEMO_LINUX_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
