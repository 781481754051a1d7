# Linux on 64-bit RISC-V, RV64GC: the base integer set with the
# multiplication, atomic, single and double floating-point and compressed
# extensions, and nothing beyond, which is what Debian's riscv64 port builds
# for.
#   ./run-tests linux-riscv64
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
