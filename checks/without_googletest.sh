#!/usr/bin/env bash
# Configures, builds and installs this source as a user without GoogleTest
# would, in scratch trees of its own: GoogleTest is installed here, so both
# the installed package and the sources a build would compile instead are
# hidden from those configures. A plain configure must say that the unit
# tests are left out and give a program that builds, writes the complete
# run's output and installs, with no unit_tests made; a configure that
# requires the unit tests, as every preset does, must stop and name the
# missing package.
#
# usage: without_googletest.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$1
require cmake cmake

# What a machine without libgtest-dev and googletest finds. GoogleTest is
# declared to FetchContent as the package googletest, which FetchContent
# seeks installed by the name GTest: disabling the package disables that
# search.
without_googletest=(-DCMAKE_DISABLE_FIND_PACKAGE_googletest=ON
    -DSWAP_DEMO_GOOGLETEST_SOURCE_DIR="$work/no-googletest")

build=$work/build
cmake -S "$source_dir" -B "$build" "${without_googletest[@]}" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "a configure without GoogleTest failed"; exit 1; }
cat "$work/configure.log"
grep -q '^-- Unit tests left out: GoogleTest not found (install libgtest-dev' "$work/configure.log" ||
    { echo "the configure did not say that the unit tests are left out and which package they need"; exit 1; }

# One job: the suite that runs this check runs another beside it.
cmake --build "$build" --parallel 1 || { echo "the build without GoogleTest failed"; exit 1; }
# Building a target that does not exist fails; a unit_tests target would
# have been made by the whole build above, and building it again succeed.
if cmake --build "$build" --target unit_tests >/dev/null 2>&1; then
    echo "a unit_tests target was made without GoogleTest"
    exit 1
fi
bash "$source_dir/tests/program_runs.sh" complete "$build/swap-demo" || exit 1

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" || { echo "the install without GoogleTest failed"; exit 1; }
[ -x "$prefix/bin/swap-demo" ] || { echo "no executable at $prefix/bin/swap-demo"; exit 1; }

# A configure that requires the unit tests, as every preset does, must stop.
cmake -S "$source_dir" -B "$work/required" "${without_googletest[@]}" -DSWAP_DEMO_REQUIRE_UNIT_TESTS=ON \
    >"$work/required.log" 2>&1
status=$?
cat "$work/required.log"
[ "$status" -ne 0 ] || { echo "a configure that requires the unit tests succeeded without GoogleTest"; exit 1; }
# CMake wraps an error's lines, so the words are sought across line ends.
tr -s ' \n' '  ' <"$work/required.log" | grep -q 'CMake Error at .* GoogleTest not found: install libgtest-dev\.' ||
    { echo "the failed configure did not name the missing GoogleTest package"; exit 1; }
echo "without GoogleTest: the program builds, runs and installs alone, and requiring the unit tests stops configure"
