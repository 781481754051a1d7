# Linux on 64-bit little-endian POWER, from POWER8 on, the oldest processor
# Debian's ppc64el port supports. `uname -m` says ppc64le there.
#   ./run-tests linux-ppc64el
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(SWAP_DEMO_LINUX_TRIPLET powerpc64le-linux-gnu)
set(SWAP_DEMO_LINUX_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
