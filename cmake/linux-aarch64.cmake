# Linux on 64-bit ARM, where plain char is unsigned.
#   cmake --workflow --preset linux-aarch64
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(linux_triplet aarch64-linux-gnu)
set(linux_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
