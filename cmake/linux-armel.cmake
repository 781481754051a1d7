# Linux on 32-bit ARM from ARMv5TE on, with the soft-float calling
# convention, where plain char is unsigned: the Raspberry Pi Zero and 1
# among them, whose ARMv6 the armhf program does not run on. Statically
# linked, the program needs none of the system's libraries, so it runs on a
# hard-float system too. `uname -m` says armv5tel on the oldest of these
# machines.
#   ./run-tests linux-armel
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(SWAP_DEMO_LINUX_TRIPLET arm-linux-gnueabi)
set(SWAP_DEMO_LINUX_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
