#!/usr/bin/env bash
# Builds this source for another target with that target's configure preset
# (whose toolchain file names the cross compiler and the emulator that runs
# what it builds) in a build tree of its own, and runs that build's own
# tests there, in parallel.
#
# Exit status: 0 when every test passed; 1 when the build or a test failed;
# 77, which CTest reports as a skip, when the compiler is missing or when
# some of the build's tests skipped themselves (their output says why), so
# that a run which could not check everything never looks complete.
#
# usage: cross_build.sh PRESET COMPILER PACKAGE SOURCE_DIR BUILD_DIR
#   COMPILER  the preset's C++ compiler; PACKAGE  the Debian package with it
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: $0 PRESET COMPILER PACKAGE SOURCE_DIR BUILD_DIR" >&2; exit 2; }
preset=$1 compiler=$2 package=$3 source_dir=$4 build_dir=$5

command -v "$compiler" >/dev/null || { echo "skipped: $compiler is not installed (package $package)"; exit 77; }

cd "$source_dir" || exit 2
cmake --preset "$preset" -B "$build_dir" || exit 1
cmake --build "$build_dir" --parallel 2 || exit 1
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" | tee "$build_dir/ctest.log" || exit 1
if grep -q '^The following tests did not run:' "$build_dir/ctest.log"; then
    echo "$preset: some tests were skipped, so this target is not fully checked"
    exit 77
fi
