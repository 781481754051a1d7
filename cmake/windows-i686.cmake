# A console program for Windows on 32-bit x86.
#   ./run-tests windows-i686
# Its tests run it under Debian's 32-bit Wine, translated by qemu-i386 (see
# wine32-under-qemu), in a prefix made by the native 64-bit Wine.
# The oldest Windows it runs on, Windows XP (5.1), and so the Windows that
# its README.txt names. tests/check_windows_exe.sh holds the .exe to that
# version and to its PE format, and names that Windows in what it reports.
set(SWAP_DEMO_WINDOWS_VERSION 5.1)
set(SWAP_DEMO_WINDOWS_NAME "Windows XP")
set(SWAP_DEMO_WINDOWS_EDITIONS "${SWAP_DEMO_WINDOWS_NAME} or later, 32-bit or 64-bit")
set(SWAP_DEMO_PE_FORMAT pe32-i386)
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)

# The 32-bit Windows builtins of Debian's wine32:i386, which the prefix's
# syswow64 must hold for a 32-bit program to load kernel32.dll.
set(SWAP_DEMO_WINE32_BUILTINS /usr/lib/i386-linux-gnu/wine/i386-windows)
find_program(SWAP_DEMO_QEMU_I386 NAMES qemu-i386 NO_CACHE)
if(SWAP_DEMO_WINE64 AND SWAP_DEMO_QEMU_I386 AND EXISTS /usr/lib/wine/wine
   AND IS_DIRECTORY ${SWAP_DEMO_WINE32_BUILTINS})
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env ${SWAP_DEMO_WINE_ENVIRONMENT} ${CMAKE_CURRENT_LIST_DIR}/${SWAP_DEMO_TARGET_EMULATOR})
else()
    set(SWAP_DEMO_EMULATOR_MISSING
        "running a 32-bit Windows program here needs qemu-i386, the 32-bit Wine and wine64 (packages ${SWAP_DEMO_TARGET_RUN_PACKAGES})")
endif()

# A start here is slow, as qemu-i386 translates the 32-bit Wine and all that
# it loads, a traced run is slower still, and the runs share the machine's
# cores with the other builds' tests: a run may take longer than lib.sh's
# default limit allows before it counts as hung.
set(SWAP_DEMO_RUN_TIME_LIMIT 60)
