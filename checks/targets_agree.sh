#!/usr/bin/env bash
# Holds what lists the targets to the table of targets, cmake/targets.cmake:
# the generated presets must be the table's as it stands, CONTRIBUTING.md's
# table of where the suite runs must have a row for every preset, and the
# README's Downloads table a row for every file ./package writes into dist/.
#
# usage: targets_agree.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1" || exit 2

cmake -P cmake/targets.cmake presets-json >"$work/presets.json" || exit 1
cmp -s "$work/presets.json" cmake/target-presets.json ||
    fail "cmake/target-presets.json is not the table's: run cmake -P cmake/targets.cmake write-presets"

# The first column of the rows of the first table under a document's
# heading, each a `name` in backticks.
first_cells() {  # first_cells FILE HEADING
    sed -n "/^## $2\$/,/^## /p" "$1" | awk '/^\|/ { in_table = 1; print; next } in_table { exit }' |
        sed -n 's/^| `\([^`]*\)`.*/\1/p' | LC_ALL=C sort
}

package_presets=$(cmake -P cmake/targets.cmake package-presets) || exit 1
suite_presets=$(cmake -P cmake/targets.cmake suite-presets) || exit 1
suites=$(printf '%s\n' $suite_presets $package_presets | LC_ALL=C sort)
presets_documented=$(first_cells CONTRIBUTING.md 'Where the suite runs')
[ "$presets_documented" = "$suites" ] ||
    fail "CONTRIBUTING.md's table of presets differs from the presets:"$'\n'"$(diff <(echo "$presets_documented") - <<<"$suites")"

mismatch=$(first_cells README.md Downloads | are_release_files .) ||
    fail "README.md's Downloads table does not list the files ./package makes: $mismatch"

[ "$failed" -eq 0 ] && echo "the presets, CONTRIBUTING.md and README.md list the targets of cmake/targets.cmake"
finish
