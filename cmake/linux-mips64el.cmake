# Linux on 64-bit little-endian MIPS with the 64-bit ABI, from MIPS64
# release 2 with a floating-point unit on, as Debian's mips64el port builds
# for. `uname -m` says mips64 whatever the byte order, so the package is
# named by the Debian architecture, which says it.
#   ./run-tests linux-mips64el
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
