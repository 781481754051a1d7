# Linux on 64-bit RISC-V, RV64GC: the base integer set with the
# multiplication, atomic, single and double floating-point and compressed
# extensions, and nothing beyond, which is what Debian's riscv64 port builds
# for.
#   ./run-tests linux-riscv64
#
# Its static programs keep the cross compiler's C library, not the current
# libc6-dev that the other targets' take (cmake/linux-common.cmake): Debian
# 12 has no riscv64 port, and the libc.a of Debian 13's, which
# packaging/debian/symbols.sh fetches, holds relocations of the types
# R_RISCV_SET_ULEB128 and R_RISCV_SUB_ULEB128 in its members' exception
# tables, which binutils knows from 2.41 on: this release's linker, 2.40,
# crashes on them.
set(SWAP_DEMO_STATIC_LIBC_OF_COMPILER ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
