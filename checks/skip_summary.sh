#!/usr/bin/env bash
# Shows that the summary which ends a run of run-tests (tools/test-summary.sh)
# lists every test that did not run with the reason it gave, a nested
# suite's tests each in its own right, then one apt-get line naming what
# they need; that a run in which every test ran says so; and that the last
# line totals the tests, a failure included, which fails the summary too;
# that a preset whose compiler is missing is reported skipped; that with
# --skips-fail each skip fails, named with its reason; and that the native
# tree's test that needs qemu-user skips without it.
#
# The skips are real: qemu-user is taken off PATH, as on a machine without
# it, and a Linux cross target's suite is run through cross_build.sh as the
# release suite runs it, so that none of its tests can run but
# package.libc, which runs nothing of the target's.
#
# usage: skip_summary.sh SOURCE_DIR BUILD_DIR
#   BUILD_DIR  a native tree whose swap-demo is built
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
build_dir=$(cd "$2" && pwd) || exit 2
require cmake cmake
require ninja ninja-build

native_preset=$(cmake -P "$source_dir/cmake/targets.cmake" native-preset) || exit 2
preset=$(cmake -P "$source_dir/cmake/targets.cmake" package-presets | grep '^linux-' |
    grep -vx "$native_preset" | head -n 1)
[ -n "$preset" ] || { echo "the table of targets has no Linux target but this machine's"; exit 1; }
read -r compiler package < <(cmake -P "$source_dir/cmake/targets.cmake" compiler "$preset")
require "$compiler" "$package"

# run_summary DIR: runs the suite in DIR and sums it up as run-tests does,
# into DIR/summary, with the summary's status in $summary_status.
run_summary() {
    ctest --test-dir "$1" --output-junit "$1/report.xml" >"$1/ctest.log" 2>&1
    bash "$source_dir/tools/test-summary.sh" "checks=$1/report.xml" >"$1/summary" 2>&1
    summary_status=$?
}

expect_line() {  # expect_line SUITE_DIR LINE WHAT [FILE]
    grep -qxF -- "$2" "$1/${4:-summary}" || fail "the summary does not say $3 (\"$2\")"
}

# Without qemu-user: a nested suite none of whose tests ran but package.libc.
link_commands "$work/bin" || exit 2
rm -f "$work"/bin/qemu-*
tree=$work/$preset
write_suite "$work/nested" "suite.$preset" bash "$source_dir/checks/cross_build.sh" "$preset" "$source_dir" "$tree" 1
PATH=$work/bin run_summary "$work/nested"
report=$tree/ctest-junit.xml
inner=$(sed -n 's/^[[:space:]]*tests="\([0-9]*\)".*/\1/p' "$report" 2>/dev/null)
if [ -z "$inner" ] || [ "$inner" -eq 0 ]; then
    fail "$preset's suite wrote no report of the tests it did not run:"
    cat "$work/nested/ctest.log"
else
    ran=$(bash "$source_dir/tools/test-summary.sh" --statuses "$preset=$report" | awk -F '\t' '$2 != "notrun" { print $1 }')
    [ "$ran" = "$preset/package.libc" ] ||
        fail "of $preset's tests, these ran without qemu-user, not package.libc alone: ${ran:-none}"
    skipped=$((inner - 1))
    listed=$(grep -c "^  checks/suite\.$preset/.*(package qemu-user)" "$work/nested/summary")
    [ "$listed" -eq "$skipped" ] ||
        fail "the summary lists $listed of the $skipped of $preset's tests that run its programs as not run" \
            "for want of qemu-user"
    grep -q "^  checks/suite\.$preset: " "$work/nested/summary" &&
        fail "the summary lists $preset's suite as one skip instead of its tests"
    expect_line "$work/nested" "  apt-get install qemu-user" "what to install"
    [ "$(tail -n 1 "$work/nested/summary")" = "total: 1 passed, 0 failed, $skipped skipped" ] ||
        fail "the summary's last line does not total 1 passed and $skipped skipped"
    [ "$summary_status" -eq 0 ] || fail "the summary failed a run in which nothing failed"
    # With --skips-fail, as CI runs, each of those skips is a failure that
    # names its reason, and the summary fails.
    bash "$source_dir/tools/test-summary.sh" --skips-fail "checks=$work/nested/report.xml" >"$work/nested/strict" 2>&1
    strict_status=$?
    listed=$(grep -c "^  checks/suite\.$preset/.*: skipped, which --skips-fail counts as failed: .*(package qemu-user)" \
        "$work/nested/strict")
    { [ "$listed" -eq "$skipped" ] && [ "$strict_status" -eq 1 ] &&
        [ "$(tail -n 1 "$work/nested/strict")" = "total: 1 passed, $skipped failed, 0 skipped" ]; } ||
        { fail "with --skips-fail, the summary does not fail each of $preset's $skipped skips, naming its reason:"; cat "$work/nested/strict"; }
fi
[ "$failed" -eq 0 ] || cat "$work/nested/summary"

# Without qemu-user, the native tree's package.processors, which runs the
# packed program under qemu-user as each processor this machine's row
# promises, reports itself skipped and names the package: configure seeks
# that emulator on PATH alone, as it seeks a cross target's, and does not
# find the one installed off that PATH.
native=$work/native native_skip=
mkdir "$native" || exit 2
(cd "$source_dir" && PATH=$work/bin cmake --preset "$native_preset" -B "$native/tree" &&
    PATH=$work/bin cmake --build "$native/tree" --target swap-demo) >"$native/build.log" 2>&1 ||
    { cat "$native/build.log"; echo "the $native_preset tree could not be built without qemu-user"; exit 1; }
# A row that promises no processor but this machine's gives no such test.
if ctest --test-dir "$native/tree" -N -R '^package\.processors$' | grep -qx 'Total Tests: 1'; then
    PATH=$work/bin ctest --test-dir "$native/tree" -R '^package\.processors$' --no-tests=error \
        --output-junit "$native/report.xml" >"$native/ctest.log" 2>&1
    bash "$source_dir/tools/test-summary.sh" "checks=$native/report.xml" >"$native/summary" 2>&1
    { grep -q '^  checks/package\.processors: .*qemu-[^ ]* is not installed (package qemu-user)' "$native/summary" &&
        [ "$(tail -n 1 "$native/summary")" = "total: 0 passed, 0 failed, 1 skipped" ]; } ||
        fail "without qemu-user on PATH, the $native_preset tree's package.processors does not skip naming it"
    [ "$failed" -eq 0 ] || cat "$native/ctest.log" "$native/summary"
    native_skip=", and so does the $native_preset tree's package.processors without qemu-user"
fi

# Every test ran, one of them failing.
write_suite "$work/ran" \
    program.complete bash "$source_dir/tests/program_runs.sh" complete "$build_dir/swap-demo" -- \
    program.false bash "$source_dir/tests/program_runs.sh" complete false
run_summary "$work/ran"
expect_line "$work/ran" "No test was skipped." "that nothing was skipped"
expect_line "$work/ran" "  checks/program.false" "which test failed"
[ "$(tail -n 1 "$work/ran/summary")" = "total: 1 passed, 1 failed, 0 skipped" ] ||
    fail "the summary's last line does not total the passed and the failed test"
[ "$summary_status" -eq 1 ] || fail "the summary of a run with a failed test exited $summary_status, not 1"
[ "$failed" -eq 0 ] || cat "$work/ran/summary"

# A preset named on run-tests' command line whose compiler is missing: its
# suite is reported skipped with the package, as the release suite reports a
# cross build, not as a configure that failed. Nothing is built.
link_commands "$work/no_compiler" || exit 2
rm -f "$work/no_compiler/$compiler"
mkdir "$work/preset" || exit 2
PATH=$work/no_compiler bash "$source_dir/run-tests" "$preset" >"$work/preset/summary" 2>&1
run_status=$?
expect_line "$work/preset" "  $preset: the $preset suite: $compiler is not installed (package $package)" \
    "why the $preset suite did not run"
expect_line "$work/preset" "  apt-get install $package" "what the $preset suite needs"
[ "$(tail -n 1 "$work/preset/summary")" = "total: 0 passed, 0 failed, 1 skipped" ] ||
    fail "the summary of run-tests $preset without $compiler does not total one skip"
[ "$run_status" -eq 0 ] || fail "run-tests $preset without $compiler exited $run_status, not 0, though nothing failed"
[ "$failed" -eq 0 ] || cat "$work/preset/summary"
# With --skips-fail, the same run fails, naming the skip.
PATH=$work/no_compiler bash "$source_dir/run-tests" --skips-fail "$preset" >"$work/preset/strict" 2>&1
run_status=$?
expect_line "$work/preset" \
    "  $preset: skipped, which --skips-fail counts as failed: the $preset suite: $compiler is not installed (package $package)" \
    "with --skips-fail, why the $preset suite failed" strict
{ [ "$run_status" -eq 1 ] && [ "$(tail -n 1 "$work/preset/strict")" = "total: 0 passed, 1 failed, 0 skipped" ]; } ||
    { fail "run-tests --skips-fail $preset without $compiler exited $run_status, not 1, or did not total one failure:"; cat "$work/preset/strict"; }

[ "$failed" -eq 0 ] && echo "the summary lists each of $preset's $inner tests, not run without qemu-user," \
    "names the package, says when every test ran and totals the failures; run-tests $preset" \
    "without $compiler reports its suite skipped$native_skip"
finish
