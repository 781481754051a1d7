# The same program for 64-bit Windows, which the native 64-bit Wine runs here.
#   ./run-tests windows-x86_64
# The oldest Windows it runs on, Windows XP Professional x64 Edition, the
# first Windows for x86_64, whose version is that of Windows Server 2003
# (5.2), and so the Windows that its README.txt names.
# tests/check_windows_exe.sh holds the .exe to that version and to its PE
# format, and names that Windows in what it reports.
set(SWAP_DEMO_WINDOWS_VERSION 5.2)
set(SWAP_DEMO_WINDOWS_NAME "Windows XP x64 Edition")
set(SWAP_DEMO_WINDOWS_EDITIONS "64-bit Windows on x86_64 from ${SWAP_DEMO_WINDOWS_NAME} on")
set(SWAP_DEMO_PE_FORMAT pe32+-x86-64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)

if(SWAP_DEMO_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env ${SWAP_DEMO_WINE_ENVIRONMENT} ${SWAP_DEMO_WINE64})
else()
    set(SWAP_DEMO_EMULATOR_MISSING
        "${SWAP_DEMO_TARGET_EMULATOR} is not installed (package ${SWAP_DEMO_TARGET_RUN_PACKAGES})")
endif()
