# Linux on 32-bit ARM from ARMv5TE on, with the soft-float calling
# convention, where plain char is unsigned: the Raspberry Pi Zero and 1
# among them, whose ARMv6 the armhf program does not run on. Statically
# linked, the program needs none of the system's libraries, so it runs on a
# hard-float system too. `uname -m` says armv5tel on the oldest of these
# machines.
#   ./run-tests linux-armel
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
