#!/usr/bin/env bash
# Holds what lists the targets to the table of targets, cmake/targets.cmake:
# the generated presets must be the table's as it stands, CONTRIBUTING.md's
# table of where the suite runs must have a row for every preset, and the
# README's Downloads table a row for every package ./package makes.
#
# usage: targets_agree.sh SOURCE_DIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1" || exit 2

cmake -P cmake/targets.cmake presets-json >"$work/presets.json" || exit 1
cmp -s "$work/presets.json" cmake/target-presets.json ||
    fail "cmake/target-presets.json is not the table's: run cmake -P cmake/targets.cmake write-presets"

# The first column of the rows of the tables under a document's heading,
# each a `name` in backticks.
first_cells() {  # first_cells FILE HEADING
    sed -n "/^## $2\$/,/^## /p" "$1" | sed -n 's/^| `\([^`]*\)`.*/\1/p' | LC_ALL=C sort
}

release_presets=$(cmake -P cmake/targets.cmake release-presets) || exit 1
suites=$(printf '%s\n' release debug asan clang $release_presets | LC_ALL=C sort)
presets_documented=$(first_cells CONTRIBUTING.md 'Where the suite runs')
[ "$presets_documented" = "$suites" ] ||
    fail "CONTRIBUTING.md's table of presets differs from the presets:"$'\n'"$(diff <(echo "$presets_documented") - <<<"$suites")"

# A .deb is named by its architecture, so each has its own row; a .tar.gz
# or .zip by the processor its toolchain file names, so those are counted.
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)
revision=$(sed -n '1s/^swap-demo ([^-]*-\([0-9]*\)).*/\1/p' packaging/debian/changelog)
downloads=$(first_cells README.md Downloads)
expected_tar=0 expected_zip=0
for preset in $release_presets; do
    case $preset in
    deb-*)
        deb=swap-demo_${version}-${revision}_${preset#deb-}.deb
        grep -qxF "$deb" <<<"$downloads" || fail "README.md's Downloads table has no row for $deb"
        ;;
    linux-*) expected_tar=$((expected_tar + 1)) ;;
    windows-*) expected_zip=$((expected_zip + 1)) ;;
    esac
done
[ "$(grep -c "^swap-demo-$version-Linux-.*\.tar\.gz\$" <<<"$downloads")" -eq "$expected_tar" ] ||
    fail "README.md's Downloads table does not list $expected_tar .tar.gz packages, one for each Linux target"
[ "$(grep -c "^swap-demo-$version-Windows-.*\.zip\$" <<<"$downloads")" -eq "$expected_zip" ] ||
    fail "README.md's Downloads table does not list $expected_zip .zip packages, one for each Windows target"
[ "$(grep -c '\.deb$' <<<"$downloads")" -eq "$(grep -c '^deb-' <<<"$release_presets")" ] ||
    fail "README.md's Downloads table lists a .deb that no target makes"

[ "$failed" -eq 0 ] && echo "the presets, CONTRIBUTING.md and README.md list the targets of cmake/targets.cmake"
finish
