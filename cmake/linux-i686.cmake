# Linux on 32-bit x86, where long and size_t are 32 bits wide.
#   ./run-tests linux-i686
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
