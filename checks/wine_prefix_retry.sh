#!/usr/bin/env bash
# Shows that tests/wine_prefix.sh makes its Wine prefix anew where wineboot
# leaves it without kernel32.dll, as wineboot does when its start of a
# second wineboot, which fills the prefix, is refused on a loaded machine: a
# stand-in for wine64, first on PATH, fails the first wineboot so, with
# wineboot's own status and message, and hands every other call to wine64.
# The prefix must then be made by a second attempt, saying so, and run a
# program; the attempt that failed must leave nothing in the cache.
#
# usage: wine_prefix_retry.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || skip "$wine64 is not installed (package wine64)"

# The stand-in lies beside a link to the real server, which wine_prefix.sh
# seeks beside the loader it is given.
stand_in=$work/wine
mkdir "$stand_in" && ln -s "$(dirname "$wine64")/wineserver" "$stand_in/wineserver" || exit 2
cat >"$stand_in/wine64" <<EOF
#!/usr/bin/env bash
if [ "\$1" = wineboot ] && [ ! -e "$work/failed-once" ]; then
    : >"$work/failed-once"
    echo "wine: could not load kernel32.dll, status c0000135" >&2
    exit 53
fi
exec "$wine64" "\$@"
EOF
chmod 755 "$stand_in/wine64" || exit 2

export XDG_CACHE_HOME=$work/cache WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
bash "$source_dir/tests/wine_prefix.sh" create "$stand_in/wine64" >"$work/create.log" 2>&1
status=$?
[ -e "$work/failed-once" ] || fail "the stand-in never failed a wineboot: wine_prefix.sh made no prefix with it"
if [ "$status" -ne 0 ]; then
    fail "wine_prefix.sh, whose first wineboot failed, ended with status $status"
elif ! grep -q '^wineboot made no Wine prefix .*: making it anew$' "$work/create.log"; then
    fail "wine_prefix.sh does not say that it makes the prefix anew after a wineboot that failed"
elif ! timeout 120 "$wine64" cmd /c echo made </dev/null 2>/dev/null | tr -d '\r' | grep -qx made; then
    fail "the prefix that wine_prefix.sh made after a wineboot that failed does not run a program"
fi
# The cache holds the prefix that the script says it made, and nothing of
# the attempt that failed.
made=$(sed -n 's/^making the Wine prefix \(.*\), once$/\1/p' "$work/create.log")
kept=$(find "$XDG_CACHE_HOME/swap-demo/wine-prefix" -mindepth 1 -maxdepth 1 2>/dev/null)
{ [ -n "$made" ] && [ "$kept" = "$made" ]; } || fail "the cache holds other than the prefix made, $made: $kept"
bash "$source_dir/tests/wine_prefix.sh" stop "$stand_in/wine64" >/dev/null 2>&1
[ "$failed" -eq 0 ] || cat "$work/create.log"

[ "$failed" -eq 0 ] && echo "a Wine prefix whose first wineboot fails is made anew, and runs a program"
finish
