#!/usr/bin/env bash
# Makes the Wine prefix that a Windows build's tests run in, or stops the
# Wine server of that prefix and every Wine process still in it, so that none
# outlives the tests. WINEPREFIX names the prefix.
#
# usage: wine_prefix.sh create WINE64 [WINE32_BUILTINS]
#        wine_prefix.sh stop WINE64
#   WINE64           the native 64-bit Wine loader
#   WINE32_BUILTINS  the 32-bit Windows builtins, for a prefix that runs
#                    32-bit programs
set -u
[ $# -ge 2 ] || { echo "usage: $0 create|stop WINE64 [WINE32_BUILTINS]" >&2; exit 2; }
[ -n "${WINEPREFIX-}" ] || { echo "WINEPREFIX is not set" >&2; exit 2; }
action=$1 wine64=$2 builtins32=${3-}

case $action in
create)
    # The 64-bit half of wineboot makes the prefix. Its 32-bit half cannot
    # start here, so syswow64 would stay empty: it gets links to the 32-bit
    # builtins instead, which is what that half would have put there.
    WINEDLLPATH=${builtins32:+$(dirname "$builtins32")} "$wine64" wineboot --init || exit 1
    if [ -n "$builtins32" ]; then
        syswow64=$WINEPREFIX/drive_c/windows/syswow64
        [ -d "$syswow64" ] || { echo "wineboot made no $syswow64"; exit 1; }
        ln -sf "$builtins32"/* "$syswow64"/ || exit 1
    fi
    ;;
stop)
    # The server of the loader's own directory, which serves this prefix.
    "$(dirname "$wine64")/wineserver" -k
    # -k also answers non-zero when no server was running, which is fine.
    exit 0
    ;;
*)
    echo "unknown action: $action" >&2
    exit 2
    ;;
esac
