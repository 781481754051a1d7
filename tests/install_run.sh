#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and runs the installed program:
# it must be at PREFIX/bin and give the complete run's output there too.
#
# usage: install_run.sh BUILD_DIR PROGRAM_RUNS_SCRIPT
set -u
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR PROGRAM_RUNS_SCRIPT" >&2; exit 2; }
build_dir=$1 program_runs=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" || exit 1
[ -x "$prefix/bin/swap-demo" ] || { echo "no executable at $prefix/bin/swap-demo"; exit 1; }
bash "$program_runs" complete "$prefix/bin/swap-demo"
