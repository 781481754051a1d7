#!/usr/bin/env bash
# Checks the sources with clang-format (layout as .clang-format says) or
# clang-tidy (the checks .clang-tidy names, warnings being errors), the
# release machinery's Python with black (layout as pyproject.toml says) or
# pyflakes, and the shell scripts with shellcheck (every finding at its
# default severity, with what .shellcheckrc says). Exit status 77, a skip
# for CTest, when the tool is not installed.
#
# usage: lint.sh format SOURCE_DIR BUILD_DIR
#        lint.sh tidy SOURCE_DIR BUILD_DIR [SOURCE...]
#        lint.sh black|pyflakes|shellcheck SOURCE_DIR
#        lint.sh --list-units SOURCE_DIR
#   tidy          checks each SOURCE (a .cpp, as a path from SOURCE_DIR), or
#                 every one, with the compile commands of BUILD_DIR
#   --list-units  prints the .cpp files clang-tidy checks, one a line: the
#                 headers are checked through the files that include them
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
usage="usage: $0 format|tidy SOURCE_DIR BUILD_DIR [SOURCE...] | black|pyflakes|shellcheck SOURCE_DIR | --list-units SOURCE_DIR"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
check=$1 source_dir=$2
cd "$source_dir" || exit 2

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' 2>/dev/null || find src tests -name '*.[ch]pp')
[ ${#sources[@]} -gt 0 ] || { echo "no sources found"; exit 1; }
# What the runs that close a stream start the program with under Wine or
# qemu-user is compiled by those cross trees alone, whose compile commands a
# native tree has none of: it is laid out by clang-format, as every source,
# but not checked by clang-tidy.
cross_only='tests/(without_standard_handles|closed_at_start)\.cpp'
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -vxE "$cross_only")

# The Python, and the machinery's launcher, which is Python without the
# name.
mapfile -t python < <(git ls-files '*.py' packaging/machinery 2>/dev/null ||
    find packaging tests -name '*.py' -o -path packaging/machinery)

case $check in
black)
    [ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
    require black black
    black --check --diff --quiet -- "${python[@]}"
    ;;
pyflakes)
    [ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
    require pyflakes3 pyflakes3
    pyflakes3 "${python[@]}"
    ;;
shellcheck)
    [ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
    require shellcheck shellcheck
    # The shell scripts: every file whose name ends in .sh, as tests/lib.sh,
    # which is sourced and has no shebang, does, and every other whose shebang
    # names a shell, as run-tests' does. Outside a checkout, the
    # tree's files but the build trees and releases that .gitignore leaves out.
    shell_scripts=()
    while IFS= read -r file; do
        [ -f "$file" ] || continue
        if [[ $file == *.sh ]] ||
            { read -r shebang <"$file" && [[ $shebang =~ ^#![[:space:]]*[^[:space:]]*/(env[[:space:]]+)?(sh|bash|dash)([[:space:]]|$) ]]; }; then
            shell_scripts+=("$file")
        fi
    done < <(git ls-files 2>/dev/null ||
        find . \( -path './build*' -o -path ./out -o -path './dist*' -o -path ./.git \) -prune -o -type f -print | sed 's|^\./||')
    [ ${#shell_scripts[@]} -gt 0 ] || { echo "no shell scripts found"; exit 1; }
    # No check is turned off for the whole tree: a finding that is no fault
    # is turned off at its line, saying why, where whoever reads the line
    # sees it. The caller's SHELLCHECK_OPTS, which could turn checks off
    # too, are not the project's.
    if grep -nE '^[[:space:]]*(disable|severity)[[:space:]]*=' .shellcheckrc; then
        echo ".shellcheckrc turns checks off for every script"
        exit 1
    fi
    SHELLCHECK_OPTS='' shellcheck --format=gcc -- "${shell_scripts[@]}"
    ;;
--list-units)
    printf '%s\n' "${units[@]}"
    ;;
format)
    [ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
    require clang-format clang-format
    clang-format --dry-run --Werror "${sources[@]}"
    ;;
tidy)
    [ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
    build_dir=$3
    shift 3
    [ $# -eq 0 ] || units=("$@")
    require clang-tidy clang-tidy
    [ -f "$build_dir/compile_commands.json" ] || { echo "no compile_commands.json in $build_dir"; exit 1; }
    clang-tidy --quiet -p "$build_dir" "${units[@]}"
    ;;
*)
    echo "$usage" >&2
    exit 2
    ;;
esac
