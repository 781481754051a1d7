#!/usr/bin/env bash
# Builds this source for one package preset of the table of targets (whose
# toolchain file names the cross compiler and the emulator that runs what it
# builds) in a build tree of its own, and runs that build's own tests there,
# JOBS at a time: the suite that runs this one runs others beside it, and
# each takes its share of the machine's cores, not all of them.
#
# Exit status: 0 when every test passed; 1 when the build or a test failed,
# or when the build's tests left no report or an empty one; 77, which CTest
# reports as a skip, when the compiler is missing or when some of the
# build's tests skipped themselves (their reasons are repeated here), so
# that a run which could not check everything never looks complete. The
# line "nested report: FILE" names the build's JUnit report, from which
# run-tests lists each of its tests that did not run, with its reason.
#
# usage: cross_build.sh PRESET SOURCE_DIR BUILD_DIR JOBS
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 4 ] || { echo "usage: $0 PRESET SOURCE_DIR BUILD_DIR JOBS" >&2; exit 2; }
preset=$1 source_dir=$2 build_dir=$3 jobs=$4

cd "$source_dir" || exit 2
# CTest's JUnit report says which tests did not run, in a form made to be
# read, and tools/test-summary.sh is its one reader. It is named before
# anything else is said: the report of the suite that runs this one keeps
# only the first kilobyte of what a passing test says, which a fresh
# tree's configure and build fill. A report that a failed run left is
# removed first, so that no run reads one of an earlier run's.
report=$build_dir/ctest-junit.xml
rm -f "$report"
echo "nested report: $report"
# A preset whose compiler is missing skips, naming its package.
bash tests/preset_tools.sh "$source_dir" "$preset" || exit

# Configured afresh, so that a tree left by an earlier run keeps no compiler
# or option that the toolchain file or the preset no longer gives.
cmake --preset "$preset" -B "$build_dir" --fresh || exit 1
# A build nested in this one, such as a Windows tree's unit tests, takes the
# same share.
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
cmake --build "$build_dir" || exit 1
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --output-junit "$report" || exit 1
statuses=$(bash tools/test-summary.sh --statuses "$preset=$report") || exit 1
judge_statuses "$preset" <<<"$statuses"
