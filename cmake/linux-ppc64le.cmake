# Linux on 64-bit little-endian POWER, from POWER8 on, the oldest processor
# Debian's ppc64el port supports. `uname -m` says ppc64le there.
#   ./run-tests linux-ppc64le
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
