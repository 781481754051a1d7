#!/usr/bin/env bash
# Runs the program of uncaught_throw.cpp, whose exception nobody catches, and
# checks that it ended at once with abort's failure status: nothing on
# standard output (its exit handlers never ran), and on standard error the
# terminate handler's words naming the exception and its message.
#
# usage: uncaught_throw.sh [--wine] COMMAND...
#   --wine   the program is a Windows one, run under Wine
#   COMMAND  how to start the program: its path, after an emulator if any
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

wine=no
if [ "${1-}" = --wine ]; then
    wine=yes
    shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--wine] COMMAND..." >&2; exit 2; }

# abort raises SIGABRT, which ends a Linux process as a signal does; the
# Windows C runtime's abort ends the process with status 3 instead.
if [ "$wine" = yes ]; then
    expected_status=3
else
    expected_status=$((128 + $(kill -l ABRT)))
fi

status=0
"$@" >"$work/out" 2>"$work/err" </dev/null || status=$?

[ "$status" -eq "$expected_status" ] || fail "exit status $status, expected $expected_status"
[ ! -s "$work/out" ] || fail "the program went on after the throw: standard output holds $(od -c "$work/out")"
# The type's name, demangled or, where the demangler is left out, as mangled.
grep -Eq "^terminate called after throwing an instance of '(swap_demo::device_error|N9swap_demo12device_errorE)'" "$work/err" ||
    fail "the terminate handler did not name the exception"
grep -q '^  what():  nobody catches this: ' "$work/err" ||
    fail "the terminate handler did not give the exception's message"
[ "$failed" -eq 0 ] || { echo "standard error:"; cat "$work/err"; }
finish
