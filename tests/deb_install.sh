#!/usr/bin/env bash
# Installs a build tree's .deb as a user does, with dpkg -i, runs swap-demo
# from PATH, finds its manual page with man, and removes it with dpkg
# --purge, which must leave nothing of it behind.
#
# It installs into a throwaway root (dpkg --root), so that the machine's own
# system is never touched. That root's dpkg database holds this machine's
# entries for the packages the .deb depends on, so that dpkg checks the
# dependencies as it would on a real system; the program then runs with
# this machine's libraries, which are those packages'. dpkg needs root for
# that: as anyone else the test reports itself skipped (exit 77).
#
# usage: deb_install.sh BUILD_DIR PROGRAM_RUNS_SCRIPT
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR PROGRAM_RUNS_SCRIPT" >&2; exit 2; }
build_dir=$1 program_runs=$2
# CPack packs the .deb and asks dpkg-shlibdeps for its Depends, which the
# symbols files fetched for its architecture give; man renders the
# installed page with groff.
require cpack cmake
require dpkg-shlibdeps dpkg-dev
for tool in dpkg dpkg-deb dpkg-query; do require "$tool" dpkg; done
require man man-db
require groff groff-base
require_symbols "$build_dir"
[ "$(id -u)" -eq 0 ] || skip "dpkg installs into a root of its own only as root"

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(find "$work/cpack" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || { echo "cpack made no .deb"; exit 1; }

root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$root/var/log" || exit 1
: >"$admin/available"
# The names in Depends, without their versions or alternatives.
# shellcheck disable=SC2020 # A comma and a bar alike become a line feed.
depends=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep .)
arch=$(dpkg-deb --field "$deb" Architecture)
for package in $depends; do
    dpkg-query --status "$package:$arch" || { echo "$package, which the .deb depends on, is not installed here"; exit 1; }
    echo
done >"$admin/status"

dpkg --root="$root" --log=/dev/null --install "$deb" || { echo "dpkg -i failed"; exit 1; }
files=$(dpkg --root="$root" --listfiles swap-demo) || { echo "dpkg does not list swap-demo as installed"; exit 1; }

PATH=$root/usr/bin:$PATH
[ "$(command -v swap-demo)" = "$root/usr/bin/swap-demo" ] || fail "swap-demo is not found on PATH"
bash "$program_runs" complete swap-demo || fail "the installed swap-demo does not give the complete run"
page=$(man --manpath="$root/usr/share/man" --where swap-demo) || fail "man does not find the page"
[ "$page" = "$root/usr/share/man/man1/swap-demo.1.gz" ] || fail "man finds $page, not the installed page"
MANWIDTH=80 man --manpath="$root/usr/share/man" swap-demo 2>&1 | grep -q 'EXIT STATUS' ||
    fail "man does not show the installed page"

dpkg --root="$root" --log=/dev/null --purge swap-demo || { echo "dpkg --purge failed"; exit 1; }
dpkg --root="$root" --status swap-demo >/dev/null 2>&1 && fail "dpkg still knows swap-demo after --purge"
while read -r file; do
    # The directories the package shares with the system stay, as on a
    # real system; nothing that is its own may.
    [ -d "$root$file" ] && [ "$file" != /usr/share/doc/swap-demo ] && continue
    [ -e "$root$file" ] && fail "--purge left $file behind"
done <<<"$files"
leftover=$(find "$root" -path "$root/var" -prune -o -type f -print)
[ -z "$leftover" ] || fail "--purge left files: $leftover"

[ "$failed" -eq 0 ] && echo "dpkg -i, swap-demo from PATH, man and dpkg --purge: all as a user would have them"
finish
