# Linux on 64-bit IBM Z, which is big-endian.
#   ./run-tests linux-s390x
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
