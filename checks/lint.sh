#!/usr/bin/env bash
# Checks the sources with clang-format (layout as .clang-format says) or
# clang-tidy (the checks .clang-tidy names, warnings being errors). Exit
# status 77, a skip for CTest, when the tool is not installed.
#
# usage: lint.sh format|tidy SOURCE_DIR BUILD_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 3 ] || { echo "usage: $0 format|tidy SOURCE_DIR BUILD_DIR" >&2; exit 2; }
check=$1 source_dir=$2 build_dir=$3
cd "$source_dir" || exit 2

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' 2>/dev/null || find src tests -name '*.[ch]pp')
[ ${#sources[@]} -gt 0 ] || { echo "no sources found"; exit 1; }

case $check in
format)
    require clang-format clang-format
    clang-format --dry-run --Werror "${sources[@]}"
    ;;
tidy)
    require clang-tidy clang-tidy
    [ -f "$build_dir/compile_commands.json" ] || { echo "no compile_commands.json in $build_dir"; exit 1; }
    # Headers are checked through the files that include them.
    mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$')
    clang-tidy --quiet -p "$build_dir" "${units[@]}"
    ;;
*)
    echo "unknown check: $check" >&2
    exit 2
    ;;
esac
