#!/usr/bin/env bash
# Makes the Wine prefix that a Windows build's tests run in and starts the
# Wine server that serves them, or stops that server and every Wine process
# still in the prefix, so that none outlives the tests. WINEPREFIX names the
# prefix.
#
# Making a prefix, with wineboot, is the slowest of a Windows tree's tests,
# and gives the same prefix every time for one Wine: it is made once, into
# ${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/wine-prefix, named by what makes
# it (the Wine, its 32-bit builtins, the DLLs it is told to leave out), and
# each tree's tests run in a copy of their own, made afresh, so that no run
# sees what an earlier one wrote. A prefix holds no path of its own, so a
# copy works wherever it lies; a Wine upgraded under the same version would
# bring its prefix up to date itself, at its first start.
#
# usage: wine_prefix.sh create WINE64 [WINE32_BUILTINS]
#        wine_prefix.sh stop WINE64
#   WINE64           the native 64-bit Wine loader
#   WINE32_BUILTINS  the 32-bit Windows builtins, for a prefix that runs
#                    32-bit programs
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ $# -ge 2 ] || { echo "usage: $0 create|stop WINE64 [WINE32_BUILTINS]" >&2; exit 2; }
[ -n "${WINEPREFIX-}" ] || { echo "WINEPREFIX is not set" >&2; exit 2; }
action=$1 wine64=$2 builtins32=${3-}
require "$wine64" wine64
[ -z "$builtins32" ] || [ -d "$builtins32" ] ||
    skip "no 32-bit Windows builtins in $builtins32 (package wine32:i386)"

wineserver=$(dirname "$wine64")/wineserver

case $action in
create)
    { version=$("$wine64" --version) && [ -n "$version" ]; } || { echo "$wine64 --version says nothing"; exit 1; }
    recipe=$(printf '%s\n' "$version" "$wine64" "$builtins32" "${WINEDLLOVERRIDES-}" | sha256sum | cut -c 1-16)
    version_name=$(tr -cs 'A-Za-z0-9.+~' - <<<"$version" | sed 's/-*$//')
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/wine-prefix
    kept=$cache/$version_name-$recipe
    if [ ! -d "$kept" ]; then
        echo "making the Wine prefix $kept, once"
        mkdir -p "$cache" || exit 1
        # A prefix half made is never kept; once kept, it is gone from here.
        # The 64-bit half of wineboot makes the prefix. Its 32-bit half
        # starts only where the kernel runs 32-bit x86 code, so syswow64
        # may stay empty: it gets links to the 32-bit builtins instead,
        # which is what that half would have put there.
        #
        # Wine's first process starts a wineboot of its own, which fills
        # the empty prefix, and then loads kernel32.dll from it. Where that
        # start fails, as a fork refused for a moment on a loaded machine
        # makes it fail, Wine goes on in a prefix with nothing in system32
        # and ends with "could not load kernel32.dll, status c0000135"
        # (with WINEDEBUG=-all, its "failed to start wineboot" is not
        # shown). Such a prefix is made anew, a few times, each attempt's
        # server gone before its prefix is removed.
        for attempt in 1 2 3; do
            partial=$(mktemp -d "$kept.XXXXXX") || exit 1
            removed_at_exit=("$partial")
            WINEPREFIX=$partial WINEDLLPATH=${builtins32:+$(dirname "$builtins32")} "$wine64" wineboot --init &&
                [ -f "$partial/drive_c/windows/system32/kernel32.dll" ] && break
            WINEPREFIX=$partial "$wineserver" -w
            rm -rf "$partial"
            [ "$attempt" -lt 3 ] || { echo "wineboot made no Wine prefix in $attempt attempts"; exit 1; }
            echo "wineboot made no Wine prefix ($partial has no system32/kernel32.dll): making it anew"
            sleep 5
        done
        if [ -n "$builtins32" ]; then
            syswow64=$partial/drive_c/windows/syswow64
            [ -d "$syswow64" ] || { echo "wineboot made no $syswow64"; exit 1; }
            ln -sf "$builtins32"/* "$syswow64"/ || exit 1
        fi
        # Kept once wineboot's server has saved it and exited. Another tree
        # may have kept the same prefix meanwhile, which then serves; and
        # only the prefixes of this Wine's version are kept.
        WINEPREFIX=$partial "$wineserver" -w
        mv -T "$partial" "$kept" 2>/dev/null
        find "$cache" -mindepth 1 -maxdepth 1 ! -name "$version_name-*" -exec rm -rf {} +
    fi
    # A server still up in an earlier run's prefix goes with that prefix.
    [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null
    rm -rf "$WINEPREFIX" && cp -a "$kept" "$WINEPREFIX" || exit 1
    # A server that stays up serves every run of the tests, instead of each
    # run starting one of its own, and a run traced with its children is
    # not kept waiting for that one to exit. Once it has had no client for
    # as long as -p says, it exits too, should no stop come.
    "$wineserver" -p60 </dev/null >/dev/null 2>&1 || { echo "cannot start $wineserver"; exit 1; }
    # The first program that this server runs starts Wine's services, which
    # then stay as long as the server does. A run traced with its children
    # would wait for them, so they are started here, by a program no test
    # traces.
    "$wine64" cmd /c exit </dev/null >/dev/null 2>&1 || { echo "cannot run a program in $WINEPREFIX"; exit 1; }
    ;;
stop)
    # The server of the loader's own directory, which serves this prefix.
    "$wineserver" -k
    # -k also answers non-zero when no server was running, which is fine.
    exit 0
    ;;
*)
    echo "unknown action: $action" >&2
    exit 2
    ;;
esac
