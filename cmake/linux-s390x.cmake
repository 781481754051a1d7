# Linux on 64-bit IBM Z, which is big-endian.
#   cmake --workflow --preset linux-s390x
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(linux_triplet s390x-linux-gnu)
set(linux_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
