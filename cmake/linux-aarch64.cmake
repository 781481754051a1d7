# Linux on 64-bit ARM, where plain char is unsigned.
#   ./run-tests linux-aarch64
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
