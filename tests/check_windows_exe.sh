#!/usr/bin/env bash
# Checks what a Windows .exe is without running it: its PE format and
# machine, that it is a console program with ASLR and DEP, that its header
# asks for the oldest Windows it runs on, and that it imports nothing but
# functions of KERNEL32.dll and msvcrt.dll that this Windows has, so that it
# runs when copied alone onto it. The format and that Windows are the
# target's toolchain file's.
#
# usage: check_windows_exe.sh OBJDUMP EXE FORMAT VERSION WINDOWS
#   FORMAT   pe32-i386 or pe32+-x86-64
#   VERSION  the oldest Windows' version, major.minor, e.g. 5.1
#   WINDOWS  its name, e.g. "Windows XP"
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
usage="usage: $0 OBJDUMP EXE FORMAT VERSION WINDOWS"
[ $# -eq 5 ] || { echo "$usage" >&2; exit 2; }
objdump=$1 exe=$2 format=$3 windows_version=$4 windows=$5
if ! [[ $windows_version =~ ^[0-9]+\.[0-9]+$ ]] || [ -z "$windows" ]; then
    echo "$usage" >&2
    exit 2
fi

# The functions the .exe may import, reviewed: each is in the DLL of that
# name of the oldest Windows each format's toolchain file names, Windows XP
# (5.1) for 32-bit x86 and Windows XP Professional x64 Edition (5.2) for
# x86_64, and a toolchain file that names an older Windows needs them
# reviewed anew. The KERNEL32.dll ones are all declared by mingw-w64's own
# headers with _WIN32_WINNT at that version, which hide every function that
# Windows first had later: a file naming each of the 32-bit ones compiles
# with -D_WIN32_WINNT=0x0501, and one naming each of the x86_64 ones with
# 0x0502, while one naming GetTickCount64 (which libwinpthread imports) does
# not. The msvcrt.dll ones are start-up entries and C89 functions that the
# system's C runtime has had since Windows 2000 (it is Visual C++ 6.0's), on
# x86_64 in their 64-bit forms. They come from mingw-w64's start-up code, the
# C++ runtime (locks, thread-local storage, the unwinder) and the program's
# own writes. A toolchain that brings in any other function fails this check,
# instead of the program failing to start on a user's Windows.
kernel32=(
    CloseHandle CreateSemaphoreW DeleteCriticalSection EnterCriticalSection
    GetCurrentThreadId GetLastError GetStartupInfoA InitializeCriticalSection
    LeaveCriticalSection ReleaseSemaphore SetLastError SetUnhandledExceptionFilter
    Sleep TlsAlloc TlsFree TlsGetValue TlsSetValue VirtualProtect VirtualQuery
    WaitForSingleObject
)
msvcrt=(
    __doserrno __getmainargs __initenv __set_app_type __setusermatherr _amsg_exit
    _cexit _close _errno _initterm _onexit _write abort calloc exit fprintf fputc
    fputs free fwrite malloc memcpy memmove memset realloc signal strcmp strerror
    strlen strncmp vfprintf
)
case $format in
pe32-i386)
    file_format=pei-i386 magic='010b	(PE32)'
    # The 32-bit start-up code looks for a shared libgcc to register the
    # unwinder's frame tables with.
    kernel32+=(FreeLibrary GetModuleHandleA GetProcAddress LoadLibraryA)
    msvcrt+=(__p__acmdln __p__commode __p__fmode _iob)
    ;;
pe32+-x86-64)
    file_format=pei-x86-64 magic='020b	(PE32+)'
    # On x86_64, C++ exceptions unwind through Windows' own exception handling.
    kernel32+=(RaiseException RtlCaptureContext RtlLookupFunctionEntry RtlUnwindEx
        RtlVirtualUnwind __C_specific_handler)
    msvcrt+=(__iob_func _acmdln _commode _fmode)
    ;;
*) echo "unknown format: $format" >&2; exit 2 ;;
esac
declare -A allowed
for function in "${kernel32[@]}"; do allowed["kernel32.dll $function"]=1; done
for function in "${msvcrt[@]}"; do allowed["msvcrt.dll $function"]=1; done

headers=$("$objdump" -f "$exe") || exit 1
private=$("$objdump" -p "$exe") || exit 1

grep -q "file format $file_format\$" <<<"$headers" ||
    fail "$exe: not $file_format: $(grep 'file format' <<<"$headers")"
grep -q "^Magic[[:space:]]*$magic" <<<"$private" || fail "$exe: optional header is not $magic"
grep -q '^Subsystem[[:space:]].*(Windows CUI)' <<<"$private" || fail "$exe: not a console (CUI) program"

# A field of the optional header, as objdump -p shows it.
header_field() { awk -v name="$1" '$1 == name { print $2 }' <<<"$private"; }

# A Windows older than the version the header asks for refuses the program
# plainly, instead of failing at an import it lacks.
for version in OSystem Subsystem; do
    asked=$(header_field "Major${version}Version").$(header_field "Minor${version}Version")
    [ "$asked" = "$windows_version" ] ||
        fail "$exe: the header's ${version} version is $asked, not $windows_version"
done

# ASLR (IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) and DEP (NX_COMPAT).
characteristics=$((16#$(header_field DllCharacteristics)))
((characteristics & 0x40)) || fail "$exe: no ASLR: DllCharacteristics lacks DYNAMIC_BASE"
((characteristics & 0x100)) || fail "$exe: no DEP: DllCharacteristics lacks NX_COMPAT"

# Each imported function as "DLL FUNCTION": the lines of each DLL's table
# below its "vma:" heading, up to the blank line that ends it.
imports=$(awk '
    /^[[:space:]]*DLL Name: / { dll = $3; listing = 0; next }
    dll != "" && /^[[:space:]]*vma:/ { listing = 1; next }
    listing && NF == 0 { listing = 0; dll = ""; next }
    listing { print dll, $NF }' <<<"$private")
# Every Windows program imports something: finding nothing means the listing
# was not read, and nothing would have been checked.
[ -n "$imports" ] || fail "$exe: no imported function found in objdump's listing"
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$private" | sort -f | tr '\n' ' ')
[ "${dlls,,}" = "kernel32.dll msvcrt.dll " ] ||
    fail "$exe: imports from ${dlls:-no DLL}instead of KERNEL32.dll and msvcrt.dll alone"
while read -r dll function; do
    [ -n "$dll" ] || continue
    [ -n "${allowed["${dll,,} $function"]-}" ] ||
        fail "$exe: imports $function from $dll, which is not on the list reviewed for $windows"
done <<<"$imports"

[ "$failed" -eq 0 ] &&
    echo "$exe: $format console program for $windows ($windows_version) and later, with ASLR and DEP," \
        "importing $(grep -c . <<<"$imports") functions of KERNEL32.dll and msvcrt.dll"
finish
