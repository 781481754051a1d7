#!/usr/bin/env bash
# Shows that run-tests stops at once on a name that is no preset, before it
# builds anything, with status 2, naming the preset meant where the name
# gives the target's processor or architecture by another naming scheme, and
# listing every preset. The names meant are taken from the table of targets,
# so that the cases hold whatever rows it has.
#
# usage: preset_names.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
require cmake cmake
require ninja ninja-build
targets=$source_dir/cmake/targets.cmake

# A .deb's preset, which the list of presets must name.
deb_preset=$(cmake -P "$targets" package-presets | grep -m 1 '^deb-') || exit 2
# A copy of run-tests alone, so that a build it started by mistake would
# show as a tree beside it instead of in the checkout.
copy=$work/source
mkdir "$copy" && cp -R "$source_dir/cmake" "$source_dir/tests" "$source_dir/run-tests" \
    "$source_dir/CMakePresets.json" "$copy/" || exit 2

# Columns: a name, and the preset it means, "-" for none.
cases=(
    "linux-ppc64el linux-ppc64le"
    "linux-amd64 linux-x86_64"
    "Linux-ARM64 linux-aarch64"
    "deb-x86_64 deb-amd64"
    "windows-amd64 windows-x86_64"
    "windows-x86 windows-i686"
    "linux-sparc64 -"
    "Release -"
)
for case in "${cases[@]}"; do
    read -r name meant <<<"$case"
    if [ "$meant" != - ] && ! cmake -P "$targets" package-presets | grep -qx "$meant"; then
        echo "not a target here: $name means $meant, which the table of targets no longer has"
        continue
    fi
    (cd "$copy" && bash run-tests debug "$name") >"$work/output" 2>&1
    status=$?
    [ "$status" -eq 2 ] || fail "run-tests debug $name exited $status, not 2"
    [ -z "$(ls -d "$copy"/build-* 2>/dev/null)" ] || fail "run-tests debug $name built before it stopped"
    if [ "$meant" = - ]; then
        grep -qxF "run-tests: no preset $name" "$work/output" || fail "run-tests does not say that $name is no preset"
    else
        grep -q "^run-tests: no preset $name: the target's preset is $meant, " "$work/output" ||
            fail "run-tests does not name $meant as the preset $name means"
    fi
    { grep -qw "$deb_preset" "$work/output" && grep -qw clang "$work/output"; } ||
        fail "run-tests does not list the presets after $name"
    [ "$failed" -eq 0 ] || { cat "$work/output"; finish; }
    rm -rf "$copy"/build-*
done

[ "$failed" -eq 0 ] && echo "run-tests stops before building on a name that is no preset, names the one meant" \
    "by another naming scheme, and lists the presets"
finish
