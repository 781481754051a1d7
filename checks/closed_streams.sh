#!/usr/bin/env bash
# Shows that the runs in which the program meets a standard stream closed
# (tests/program_runs.sh) give the same verdict whatever the suite that runs
# them was started with, and on a machine with rpm and dnf installed: the
# libraries that installing them brings once changed which files qemu-user
# and Wine opened into the descriptors that the shell had closed, and so what
# a Windows program under Wine met. Each Windows tree's and each emulated
# Linux tree's closed runs, as its suite runs them, with that suite's
# standard input a terminal, /dev/null and closed, must pass, none skipped.
#
# usage: closed_streams.sh SOURCE_DIR PRESET=TREE...
#   PRESET=TREE  a package preset and its tree, which the suite has built
#                and tested; only the Windows and Linux targets' trees are
#                run, each but this machine's own being emulated
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -ge 2 ] || { echo "usage: $0 SOURCE_DIR PRESET=TREE..." >&2; exit 2; }
source_dir=$1
shift
require script util-linux
require rpm rpm
require dnf dnf

closed_runs='^program\.(stdin|stdout|both)_closed$'
native=$(cmake -P "$source_dir/cmake/targets.cmake" native-preset) || exit 2
trees=()
for argument in "$@"; do
    preset=${argument%%=*}
    [[ $preset == windows-* || ($preset == linux-* && $preset != "$native") ]] && trees+=("$preset=${argument#*=}")
done
[ ${#trees[@]} -gt 0 ] || { echo "no Windows or emulated Linux tree among: $*"; exit 1; }

for stdin in terminal /dev/null closed; do
    for entry in "${trees[@]}"; do
        preset=${entry%%=*} tree=${entry#*=}
        report=$work/$preset-${stdin//\//}.xml
        run=(ctest --test-dir "$tree" --tests-regex "$closed_runs" --output-on-failure --output-junit "$report")
        case $stdin in
        terminal) </dev/null script --quiet --return --command "$(printf '%q ' "${run[@]}")" /dev/null ;;
        closed) "${run[@]}" <&- ;;
        *) "${run[@]}" <"$stdin" ;;
        esac >"$work/run.log" 2>&1
        status=$?
        { statuses=$(bash "$source_dir/tools/test-summary.sh" --statuses "$preset=$report") &&
            [ "$(grep -cE "^$preset/program\.(stdin|stdout|both)_closed"$'\t' <<<"$statuses")" -eq 3 ]; } ||
            { cat "$work/run.log"; fail "$preset's closed runs, with standard input $stdin, left no report of all three"; continue; }
        if [ "$status" -ne 0 ] || ! judge_statuses "$preset, standard input $stdin" <<<"$statuses" >"$work/judged"; then
            cat "$work/run.log" "$work/judged"
            fail "$preset's closed runs do not all pass with standard input $stdin"
        fi
    done
done

[ "$failed" -eq 0 ] && echo "the closed runs of ${#trees[@]} trees pass with standard input a terminal, /dev/null" \
    "and closed, with rpm and dnf installed"
finish
