#!/usr/bin/env bash
# Installs a build tree, stripped as a release installs it, into a scratch
# prefix and runs the installed program: it must be at PREFIX/bin with no
# symbol table, its manual page beside it under share/man, and it must give
# the complete run's output there too.
#
# usage: install_run.sh BUILD_DIR PROGRAM_RUNS_SCRIPT
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR PROGRAM_RUNS_SCRIPT" >&2; exit 2; }
build_dir=$1 program_runs=$2
require cmake cmake
require readelf binutils

prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" --strip || exit 1
program=$prefix/bin/swap-demo
[ -x "$program" ] || { echo "no executable at $program"; exit 1; }
page=$prefix/share/man/man1/swap-demo.1
[ -f "$page" ] || fail "no manual page at $page"
readelf --section-headers --wide "$program" | grep -q '\.symtab' && fail "$program still has its symbol table"
bash "$program_runs" complete "$program" || fail "the installed program does not give the complete run"
finish
