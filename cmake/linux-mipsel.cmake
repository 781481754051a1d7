# Linux on 32-bit little-endian MIPS, from MIPS32 release 2 with a
# floating-point unit on, as Debian's mipsel port builds for; it runs on a
# 64-bit MIPS kernel that runs 32-bit programs too. `uname -m` says mips
# whatever the byte order, so the package is named by the Debian
# architecture, which says it.
#   ./run-tests linux-mipsel
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
