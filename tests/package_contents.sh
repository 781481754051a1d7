#!/usr/bin/env bash
# Packs a build tree with CPack into a scratch directory and checks that the
# archive holds the program where an install puts it.
#
# usage: package_contents.sh BUILD_DIR GENERATOR PROGRAM_FILE_NAME
#   GENERATOR          TGZ or ZIP
#   PROGRAM_FILE_NAME  swap-demo or swap-demo.exe
set -u
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR GENERATOR PROGRAM_FILE_NAME" >&2; exit 2; }
build_dir=$1 generator=$2 program=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -G "$generator" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
archive=$(find "$work" -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.zip' \) | head -n 1)
[ -n "$archive" ] || { echo "cpack made no archive"; cat "$work/cpack.log"; exit 1; }

listing=$(cd "$work" && cmake -E tar tf "$archive") || exit 1
if grep -Eq "^[^/]+/bin/$program\$" <<<"$listing"; then
    echo "$(basename "$archive") holds bin/$program"
    exit 0
fi
echo "$(basename "$archive") lacks bin/$program; it holds:"
echo "$listing"
exit 1
