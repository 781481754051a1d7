#!/usr/bin/env bash
# Checks that this machine has what configuring a preset needs: its C++
# compiler (cmake/targets.cmake names each preset's, with its package, or
# the Debian 13 system whose compiler it is), and
# for a .deb's preset dpkg-buildflags, which gives Debian's flags. A preset
# whose tools are missing cannot even be configured, so this is asked before
# its tree is: run-tests reports such a preset's suite skipped, and the
# release suite's cross builds (checks/cross_build.sh) report themselves so.
#
# Exit status: 0 when every tool is there; 77, a skip, after a line
# "skipped: TOOL is not installed (package PACKAGE)" for the first missing,
# or one that names the command that makes the missing system.
#
# usage: preset_tools.sh SOURCE_DIR PRESET
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR PRESET" >&2; exit 2; }
source_dir=$1 preset=$2

# The table of targets names each target's compiler, and CMakePresets.json
# each suite's.
require cmake cmake
compiler_line=$(cmake -P "$source_dir/cmake/targets.cmake" compiler "$preset" 2>"$work/compiler.err") ||
    { cat "$work/compiler.err" >&2; exit 2; }
read -r compiler package system triplet <<<"$compiler_line"
# A compiler of a Debian 13 system is there once the system is made, which
# its script says how to do.
if [ "${system-}" = system ]; then
    not_made=$("$source_dir/packaging/machinery" toolchain-system bin "$triplet" 2>&1 >/dev/null) ||
        skip "$not_made"
fi
require "$compiler" "$package"
case $preset in deb-*) require dpkg-buildflags dpkg-dev ;; esac
exit 0
