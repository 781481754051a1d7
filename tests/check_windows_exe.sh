#!/usr/bin/env bash
# Checks what a Windows .exe is without running it: its PE format and
# machine, that it is a console program, and that it imports no DLL but the
# system's, so that it runs when copied alone onto a bare Windows.
#
# usage: check_windows_exe.sh OBJDUMP EXE FORMAT
#   FORMAT  pe32-i386 or pe32+-x86-64
set -u
[ $# -eq 3 ] || { echo "usage: $0 OBJDUMP EXE FORMAT" >&2; exit 2; }
objdump=$1 exe=$2 format=$3

case $format in
pe32-i386) file_format=pei-i386 magic='010b	(PE32)' ;;
pe32+-x86-64) file_format=pei-x86-64 magic='020b	(PE32+)' ;;
*) echo "unknown format: $format" >&2; exit 2 ;;
esac

headers=$("$objdump" -f "$exe") || exit 1
private=$("$objdump" -p "$exe") || exit 1
failed=0
fail() { echo "$exe: $*"; failed=1; }

grep -q "file format $file_format\$" <<<"$headers" || fail "not $file_format: $(grep 'file format' <<<"$headers")"
grep -q "^Magic[[:space:]]*$magic" <<<"$private" || fail "optional header is not $magic"
grep -q '^Subsystem[[:space:]].*(Windows CUI)' <<<"$private" || fail "not a console (CUI) program"

# The system's own DLLs: the kernel, the C runtime that ships with every
# Windows, and the api sets of the Universal C Runtime.
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$private")
[ -n "$imports" ] || fail "imports no DLL at all, which no Windows program does"
while read -r dll; do
    [ -n "$dll" ] || continue
    case ${dll,,} in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
    *) fail "imports $dll, which a bare Windows does not have" ;;
    esac
done <<<"$imports"

[ "$failed" -eq 0 ] && echo "$exe: $format console program importing only $(tr '\n' ' ' <<<"$imports")"
exit "$failed"
