# Linux on 32-bit x86, where long and size_t are 32 bits wide.
#   ./run-tests linux-i686
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SWAP_DEMO_LINUX_TRIPLET i686-linux-gnu)
set(SWAP_DEMO_LINUX_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
