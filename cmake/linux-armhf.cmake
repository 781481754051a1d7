# Linux on 32-bit ARM with hardware floating point, where plain char is unsigned.
#   ./run-tests linux-armhf
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
