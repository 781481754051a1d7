# Linux on 32-bit x86, where long and size_t are 32 bits wide.
#   cmake --workflow --preset linux-i686
set(CMAKE_SYSTEM_PROCESSOR i686)
set(linux_triplet i686-linux-gnu)
set(linux_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
