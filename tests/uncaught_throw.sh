#!/usr/bin/env bash
# Runs the program of uncaught_throw.cpp, whose exception nobody catches, and
# checks that it ended at once with abort's failure status: nothing on
# standard output (its exit handlers never ran), and on standard error the
# terminate handler's words naming the exception and its message.
#
# usage: uncaught_throw.sh [--wine] [--static] [--time-limit SECONDS]
#                          COMMAND...
#   --wine        the program is a Windows one, run under Wine
#   --static      the program is linked statically, and so without the C++
#                 demangler (src/no_demangler.cpp): the handler names the
#                 type as it is mangled
#   --time-limit  how long the run may take before it counts as hung, as
#                 program_runs.sh takes it; lib.sh's default_time_limit is
#                 the default
#   COMMAND       how to start the program: its path, after an emulator if
#                 any
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

wine=no
exception_type='swap_demo::device_error'
time_limit=$default_time_limit
while [ $# -gt 0 ]; do
    case $1 in
    --wine) wine=yes ;;
    --static) exception_type=N9swap_demo12device_errorE ;;
    --time-limit) time_limit=${2-}; shift ;;
    *) break ;;
    esac
    shift
done
[ $# -ge 1 ] || { echo "usage: $0 [--wine] [--static] [--time-limit SECONDS] COMMAND..." >&2; exit 2; }

# abort raises SIGABRT, which ends a Linux process as a signal does; the
# Windows C runtime's abort ends the process with status 3 instead.
if [ "$wine" = yes ]; then
    expected_status=3
else
    expected_status=$((128 + $(kill -l ABRT)))
fi

# A bound on the run, so that a program that hangs where it should abort
# fails instead.
status=0
timeout "$time_limit" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?

[ "$status" -eq "$expected_status" ] || fail "exit status $status, expected $expected_status"
[ ! -s "$work/out" ] || fail "the program went on after the throw: standard output holds $(od -c "$work/out")"
grep -qF "terminate called after throwing an instance of '$exception_type'" "$work/err" ||
    fail "the terminate handler did not name the exception $exception_type"
grep -q '^  what():  nobody catches this: ' "$work/err" ||
    fail "the terminate handler did not give the exception's message"
[ "$failed" -eq 0 ] || { echo "standard error:"; cat "$work/err"; }
finish
