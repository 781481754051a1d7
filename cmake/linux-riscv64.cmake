# Linux on 64-bit RISC-V, RV64GC: the base integer set with the
# multiplication, atomic, single and double floating-point and compressed
# extensions, and nothing beyond, which is what Debian's riscv64 port builds
# for.
#   ./run-tests linux-riscv64
#
# Its static programs, like every Linux target's, hold the current C library of
# the architecture's own port (cmake/linux-common.cmake), and the release
# carries its source. Debian 12 has no riscv64 port, so that library is Debian
# 13's, whose libc.a holds relocations of the types R_RISCV_SET_ULEB128 and
# R_RISCV_SUB_ULEB128 in its members' exception tables, which binutils knows
# from 2.41 on: Debian 12's linker, 2.40, crashes on them. Its cross compiler's
# own C library, 2.36-8, is no way out either: Debian's archive no longer
# serves its source, which a release must carry. So the static programs are
# built by Debian 13's riscv64 cross toolchain (gcc-14, binutils 2.44), which
# knows the relocations, taken from a Debian 13 system that
# packaging/swap_demo_release/toolchain_system.py makes and caches. Its
# programs run on this machine started by that system's own loader, rather than
# inside the system by chroot, so that a build needs no root and sees this
# machine's files as every other target's does.
#
# The .deb's program is linked dynamically against the system's own C
# library, which the release does not carry, and so keeps Debian 12's cross
# toolchain, with which its Depends and bytes stay those of the releases
# before.
if(NOT SWAP_DEMO_DEBIAN_PACKAGE)
    set(SWAP_DEMO_TOOLCHAIN_SYSTEM_TRIPLET riscv64-linux-gnu)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
