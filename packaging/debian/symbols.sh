#!/usr/bin/env bash
# Debian's own packages of the libraries the program links, for each
# architecture it has a .deb for: the packages' symbols files are what
# dpkg-shlibdeps gives that .deb's Depends from (packaging/debian/
# depends.cmake.in).
#
# A symbols file names, for each symbol of a library, the least version of
# its package that has it, so that Depends asks for no newer library than
# the program's symbols need. The cross compiler's library packages
# (libc6-arm64-cross, ...) carry shlibs files alone, from which
# dpkg-shlibdeps can only ask for the version the compiler links against
# (libc6 (>= 2.36)) or for none (libstdc++6). So the packages of the
# architecture itself are fetched by an apt of that architecture
# alone, which reads this machine's sources but keeps its lists, status and
# cache apart and never runs dpkg, so that this machine's dpkg never learns
# of the architecture. The packages this machine has installed, of its own
# architecture or a foreign one (32-bit Wine brings i386 ones), are not used:
# the Depends would then follow whatever this machine has
# (packaging/debian/depends.cmake.in hides them from dpkg-shlibdeps).
#
# With them comes the architecture's libgtest-dev, GoogleTest as Debian
# builds it, which a cross tree links its unit tests against instead of
# compiling GoogleTest's sources where it is the version of those sources
# (tests/CMakeLists.txt): a tree's build then costs about half as much.
#
# And the architecture's libc6-dev and linux-libc-dev: the C library's
# headers, start files and static archives, and the kernel's headers that
# those include, which a Linux cross target's statically linked programs
# are compiled and linked against (cmake/linux-common.cmake says why, and
# how a target keeps its cross compiler's instead). A static link of the
# program takes crt1.o, crti.o, crtn.o, libc.a and libm.a of them, and its
# sources include no other package's headers, so nothing more is fetched
# for them.
#
# The cache is $SWAP_DEMO_DEBIAN_SYMBOLS, or, where that is unset,
# ${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/debian-symbols: a directory for
# each architecture, holding the entry of the versions last fetched, named
# by them (libc6=2.36-9+deb12u15,libstdc++6=12.2.0-14,...), and `current`,
# a link to it, which builds read. An entry holds each package as apt names
# it (libc6_2.36-9+deb12u15_arm64.deb) and beside it its tree as
# `dpkg-deb --raw-extract` unpacks it, its control files, the symbols file
# among them, in DEBIAN/. An entry appears whole or not at all, so one that
# is there is complete, and a build reads it without a network. A fetch that
# finds the archive's versions moved removes the entry it replaces, which
# no build reads any more.
#
# usage: symbols.sh fetch ARCH...  asks the archive which versions it has
#                                  now and downloads ARCH's packages into
#                                  the cache, unless they are there already
#        symbols.sh trees ARCH     ARCH's unpacked packages, one a line
#        symbols.sh list ARCH      "PACKAGE VERSION" of each package fetched
#                                  for ARCH, one a line
#        symbols.sh cache          the cache's directory
# Only fetch uses the network. trees and list read the current entry, and
# fail, saying which command fetches the packages, when there is none.
set -euo pipefail
shopt -s inherit_errexit
usage="usage: $0 fetch ARCH... | trees ARCH | list ARCH | cache"
. "$(dirname "${BASH_SOURCE[0]}")/private-apt.sh"

# The libraries that g++ links a C++ program against: the C library, the
# C++ library and GCC's runtime, which the C++ library's exceptions need;
# each has a symbols file. Then GoogleTest, and what a static program is
# compiled and linked against.
libraries=(libc6 libstdc++6 libgcc-s1)
packages=("${libraries[@]}" libgtest-dev libc6-dev linux-libc-dev)

cache=${SWAP_DEMO_DEBIAN_SYMBOLS:-${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/debian-symbols}

# Stops unless each of ARCH's packages is in the cache, saying how to fetch
# them: an entry fetched before a package joined the list lacks it.
require_fetched() {  # require_fetched ARCH
    local package missing=()
    for package in "${packages[@]}"; do
        compgen -G "$cache/$1/current/${package}_*.deb" >/dev/null || missing+=("$package")
    done
    [[ ${#missing[@]} -gt 0 ]] || return 0
    echo "$0: Debian's $1 packages ${missing[*]} are not in $cache, from which the $1 .deb takes its" \
        "Depends and against which its static programs are built; fetch them (with a network) by:" \
        "$(fetch_command SWAP_DEMO_DEBIAN_SYMBOLS "${BASH_SOURCE[0]}" "$1")" >&2
    exit 1
}

# The candidate version of each package, as "PACKAGE=VERSION", one a line;
# fails where the private apt of APT_DIR knows none of a package.
candidate_versions() {  # candidate_versions APT_DIR
    local package version
    for package in "${packages[@]}"; do
        version=$(apt-cache -c "$1/apt.conf" policy "$package" | sed -n 's/^ *Candidate: //p')
        [[ -n $version && $version != "(none)" ]] || return 1
        echo "$package=$version"
    done
}

fetch() {  # fetch ARCH
    local arch=$1
    mkdir -p "$cache/$arch"
    # A directory of the cache's first layout held one set of packages
    # without saying their versions, so it cannot tell whether it is current.
    if [[ ! -e $cache/$arch/current ]] && compgen -G "$cache/$arch/*.deb" >/dev/null; then
        echo "$arch: replacing a cache entry that does not say its versions"
        rm -rf "${cache:?}/$arch"
        mkdir -p "$cache/$arch"
    fi
    # The private apt works in a directory of its own (private-apt.sh says
    # why). The entry is made beside where it goes, and renamed there once
    # whole.
    scratch=$(mktemp -d)
    staging=
    trap 'rm -rf "$scratch" ${staging:+"$staging"}' EXIT
    private_apt_init "$scratch" "$arch"
    local apt=$scratch/apt downloads=$scratch/downloads
    private_apt "$apt" update
    local versions suite codename
    if ! versions=$(candidate_versions "$apt"); then
        versions=
        for suite in "${later_suites[@]}"; do
            use_suite "$apt" "$suite"
            private_apt "$apt" update
            if codename=$(suite_holding "$apt" "$suite" "$arch") && versions=$(candidate_versions "$apt"); then
                echo "$arch: this machine's release has none of the packages: taking them from $codename ($suite)"
                break
            fi
            versions=
        done
        [[ -n $versions ]] || { echo "$0: no release of the archive holds ${packages[*]} for $arch" >&2; return 1; }
    fi
    local key current
    key=$(paste -sd , <<<"$versions")
    current=$(readlink "$cache/$arch/current" || true)
    if [[ -d $cache/$arch/$key ]]; then
        point_current "$cache/$arch" "$key"
        echo "$arch: fetched already: $cache/$arch/$key, the archive's current versions"
    else
        if [[ -n $current ]]; then
            echo "$arch: the archive's versions have moved since $current: fetching $key"
        else
            echo "$arch: fetching $key into $cache/$arch"
        fi
        staging=$(mktemp -d "$cache/$arch/.fetch.XXXXXX")
        chmod 755 "$staging"
        mapfile -t versions <<<"$versions"
        (cd "$downloads" && private_apt "$apt" download "${versions[@]}")
        local deb name architecture
        for deb in "$downloads"/*.deb; do
            # A package of every architecture's files, as Debian 13's
            # linux-libc-dev is, serves each of them.
            architecture=$(dpkg-deb --field "$deb" Architecture)
            [[ $architecture == "$arch" || $architecture == all ]] ||
                { echo "$0: $deb is for $architecture, not $arch" >&2; return 1; }
            name=$(basename "$deb" .deb)
            cp "$deb" "$staging/"
            dpkg-deb --raw-extract "$deb" "$staging/$name"
            [[ " ${libraries[*]} " != *" ${name%%_*} "* || -f $staging/$name/DEBIAN/symbols ]] ||
                { echo "$0: $name has no symbols file" >&2; return 1; }
        done
        [[ $(find "$staging" -maxdepth 1 -name '*.deb' | wc -l) -eq ${#packages[@]} ]] ||
            { echo "$0: apt did not download each of ${packages[*]} for $arch" >&2; return 1; }
        mv -T "$staging" "$cache/$arch/$key"
        staging=
        point_current "$cache/$arch" "$key"
        echo "$arch: fetched"
    fi
    rm -rf "$scratch"
    trap - EXIT
}

case "$#:${1-}" in
0:* | 1:fetch) echo "$usage" >&2; exit 2 ;;
*:fetch)
    shift
    for arch in "$@"; do fetch "$arch"; done
    ;;
2:trees | 2:list)
    require_fetched "$2"
    entry=$(realpath -- "$cache/$2/current")
    for deb in "$entry"/*.deb; do
        [[ -f $deb ]] || { echo "$0: no package in $entry" >&2; exit 1; }
        if [[ $1 == trees ]]; then
            echo "${deb%.deb}"
        else
            # Read from the unpacked control file: dpkg-deb would unpack
            # the package's control archive again for each.
            awk '/^Package: / { name = $2 } /^Version: / { version = $2 }
                END { print name, version }' "${deb%.deb}/DEBIAN/control"
        fi
    done
    ;;
1:cache) echo "$cache" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
