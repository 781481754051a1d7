#!/usr/bin/env bash
# A Debian 13 system that holds Debian 13's cross toolchain of a triplet,
# for a target whose static programs link a C library that this machine's
# own cross toolchain cannot (cmake/linux-riscv64.cmake says which and
# why). mmdebstrap makes it from Debian's archive, with a network, once for
# each set of the toolchain's versions, into a cache that builds read
# without one.
#
# Its programs run on this machine without entering the system: each is
# started by the system's own dynamic loader, with the system's libraries
# instead of this machine's, so that nothing but the file system is shared
# and a build needs no root, chroot or namespace (making the system needs
# what mmdebstrap does: root, or user namespaces). bin/ beside the system
# holds a script for each tool a build runs, named as the tool is
# (TRIPLET-g++, TRIPLET-ar, ...), which does that; the compiler's scripts
# also have each program that the compiler starts itself (cc1plus, as,
# collect2) started so, and collect2's linker taken from linker/. The
# scripts find the system beside themselves, so that a copy of the cache,
# as a build as another user takes (checks/reproducible.sh), runs its own.
#
# The cache is $SWAP_DEMO_TOOLCHAIN_SYSTEMS, or, where that is unset,
# ${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/toolchain-systems: a directory
# for each triplet, holding the entry of the toolchain's versions last made,
# named by them (g++-14-riscv64-linux-gnu=14.2.0-19cross1_...), and
# `current`, a link to it. An entry holds root/, the system, bin/ and
# linker/, and appears whole or not at all. A fetch that finds the
# archive's versions moved makes a new entry and removes the one it
# replaces.
#
# usage: toolchain-system.sh fetch TRIPLET    asks the archive for the
#                                            toolchain's versions, and makes
#                                            the system unless it is there
#        toolchain-system.sh bin TRIPLET      bin/ of the current entry, by
#                                            the path through `current`
#        toolchain-system.sh describe TRIPLET the system's release, as
#                                            "Debian VERSION (CODENAME)"
#        toolchain-system.sh list TRIPLET     "PACKAGE VERSION" of each
#                                            package the system holds, one
#                                            a line
#        toolchain-system.sh cache            the cache's directory
# Only fetch uses the network. The others fail, saying which command makes
# the system, when it is not made.
set -euo pipefail
shopt -s inherit_errexit
usage="usage: $0 fetch TRIPLET | bin TRIPLET | describe TRIPLET | list TRIPLET | cache"
. "$(dirname "${BASH_SOURCE[0]}")/private-apt.sh"

# The release whose toolchain it is, by its codename, which stays Debian
# 13's as the archive's "stable" moves on.
release=trixie
cache=${SWAP_DEMO_TOOLCHAIN_SYSTEMS:-${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/toolchain-systems}

# The major version of the release's GCC, which names its packages and
# programs.
gcc=14

# The packages the system is made with, and those whose versions name its
# entry: what a build takes of it.
system_packages() {  # system_packages TRIPLET
    echo "g++-$1"
}
toolchain_packages() {  # toolchain_packages TRIPLET
    local arch
    # The cross libraries' packages are named by the Debian architecture.
    arch=$(dpkg-architecture --host-type "$1" --query DEB_HOST_ARCH 2>/dev/null) ||
        { echo "$0: dpkg-architecture knows no Debian architecture of the triplet $1" >&2; return 1; }
    echo "g++-$gcc-$1 binutils-$1 libstdc++-$gcc-dev-$arch-cross libgcc-$gcc-dev-$arch-cross"
}

# The tools that bin/ holds a script for, by the name after "TRIPLET-":
# the compilers, GCC's, and binutils' programs that CMake looks for. GCC's
# gcc-ar, gcc-nm and gcc-ranlib, which serve a build with link-time
# optimisation, are not among them: they start binutils' programs
# themselves, which only the system's loader can start, and no tree builds
# so.
compilers=(gcc g++)
utilities=(addr2line ar as ld nm objcopy objdump ranlib readelf strip)

# The compiler's -wrapper takes its words apart at commas, and the
# directories that -B names are handed on joined by colons: a cache whose
# path holds either cannot serve.
check_cache_path() {
    [[ $cache != *[,:]* ]] ||
        { echo "$0: the cache's path, $cache, holds a comma or a colon, which a compiler run from it takes apart" >&2; exit 1; }
}

# The current entry of TRIPLET, by its path through `current`; stops,
# saying how to make it, where there is none.
current_entry() {  # current_entry TRIPLET
    local entry
    check_cache_path
    entry=$(realpath -s -- "$cache/$1/current")
    if [[ ! -d $entry/root || ! -d $entry/bin ]]; then
        echo "$0: Debian 13's $1 cross toolchain is not in $cache; make the Debian 13 system that holds it" \
            "(with a network, and mmdebstrap) by: $(fetch_command SWAP_DEMO_TOOLCHAIN_SYSTEMS "${BASH_SOURCE[0]}" "$1")" >&2
        exit 1
    fi
    echo "$entry"
}

# Writes into ENTRY/bin the script of each tool, for a system whose loader
# is LOADER and whose libraries are in LIBRARIES, both paths inside it. The
# loader is told to read no cache of this machine's libraries, so that it
# finds the system's in LIBRARIES first; a library that the system lacks
# would still be sought in this machine's own directories, which the check
# after the scripts are written would show.
write_scripts() {  # write_scripts ENTRY TRIPLET LOADER LIBRARIES
    local entry=$1 triplet=$2 loader=$3 libraries=$4 tool program
    mkdir "$entry/bin"
    # What each script begins with: where the system is, found from where
    # the script is, and how its programs start.
    local start
    printf -v start '%s\n' '#!/bin/sh' \
        "# Runs a program of the Debian 13 system beside this script's folder with its own loader and libraries." \
        'bin=$(dirname "$(readlink -f "$0")")' \
        'system=$bin/../root' \
        "loader=\$system$loader" \
        "libraries=\$system$libraries"
    for tool in "${compilers[@]}"; do
        program=/usr/bin/$triplet-$tool-$gcc
        [[ -x $entry/root$program ]] || { echo "$0: the system has no $program" >&2; return 1; }
        # -B takes collect2's linker from linker/, which holds nothing
        # else: the compiler would take a script of bin/ for as, which it
        # starts through the loader, as the program it is not.
        printf '%sexec "$loader" --inhibit-cache --library-path "$libraries" "$system%s" -wrapper "$loader,--inhibit-cache,--library-path,$libraries" -B "$bin/../linker/" "$@"\n' \
            "$start" "$program" >"$entry/bin/$triplet-$tool"
    done
    for tool in "${utilities[@]}"; do
        program=/usr/bin/$triplet-$tool
        [[ $tool != ld ]] || program+=.bfd
        [[ -x $entry/root$program ]] || { echo "$0: the system has no $program" >&2; return 1; }
        printf '%sexec "$loader" --inhibit-cache --library-path "$libraries" "$system%s" "$@"\n' "$start" "$program" \
            >"$entry/bin/$triplet-$tool"
    done
    chmod 755 "$entry/bin"/*
    # collect2 asks for the linker by its plain name.
    mkdir "$entry/linker"
    ln -s "../bin/$triplet-ld" "$entry/linker/ld"
}

fetch() {  # fetch TRIPLET
    local triplet=$1 arch packages
    check_cache_path
    arch=$(dpkg --print-architecture)
    packages=$(toolchain_packages "$triplet")
    mkdir -p "$cache/$triplet"
    # The archive's versions, from a private apt of this machine's
    # architecture pointed at the release (private-apt.sh says why).
    scratch=$(mktemp -d)
    staging=
    trap 'rm -rf "$scratch" ${staging:+"$staging"}' EXIT
    private_apt_init "$scratch" "$arch"
    local apt=$scratch/apt package version versions=()
    use_suite "$apt" "$release"
    private_apt "$apt" update
    for package in $packages; do
        version=$(apt-cache -c "$apt/apt.conf" policy "$package" | sed -n 's/^ *Candidate: //p')
        [[ -n $version && $version != "(none)" ]] ||
            { echo "$0: Debian's $release holds no $package for $arch" >&2; return 1; }
        versions+=("$package=$version")
    done
    local key current
    # Joined by "_", which no package name or version holds, and with an
    # epoch's colon as apt writes it in a file's name: the compiler takes
    # its paths apart at commas and colons (check_cache_path).
    key=$(IFS=_; echo "${versions[*]}")
    key=${key//:/%3a}
    current=$(readlink "$cache/$triplet/current" || true)
    if [[ ! -d $cache/$triplet/$key ]]; then
        if [[ -n $current ]]; then
            echo "$triplet: the archive's versions have moved since $current: making the Debian 13 system of $key"
        else
            echo "$triplet: making the Debian 13 system of $key into $cache/$triplet, once"
        fi
        staging=$(mktemp -d "$cache/$triplet/.fetch.XXXXXX")
        chmod 755 "$staging"
        # The exact versions asked, from the archive that the private apt
        # asked, so that the system is the entry's. As a tarball, which any
        # user unpacks as their own; the device files are no build's.
        local sources=() file
        for file in "$apt/sources.list" "$apt/sources.list.d"/*; do
            [[ ! -s $file ]] || sources+=("$file")
        done
        [[ ${#sources[@]} -gt 0 ]] || { echo "$0: this machine's apt names no archive to make the system from" >&2; return 1; }
        mmdebstrap --quiet --mode=auto --variant=apt --format=tar \
            --include="$(system_packages "$triplet"),$(IFS=,; echo "${versions[*]}")" \
            "$release" "$scratch/system.tar" "${sources[@]}" >"$scratch/mmdebstrap.log" 2>&1 ||
            { tail -n 20 "$scratch/mmdebstrap.log" >&2; echo "$0: mmdebstrap could not make the Debian 13 system" >&2; return 1; }
        mkdir "$staging/root"
        tar -xf "$scratch/system.tar" -C "$staging/root" --exclude='./dev/*'
        rm -f -- "$scratch/system.tar"
        # The loader that the system's programs name, and its libraries'
        # directory, both of this machine's architecture.
        local loader multiarch
        loader=$(readelf --program-headers "$staging/root/usr/bin/$triplet-g++-$gcc" |
            sed -n 's/^ *\[Requesting program interpreter: \(.*\)\]$/\1/p')
        multiarch=$(dpkg-architecture --query DEB_HOST_MULTIARCH)
        [[ -n $loader && -e $staging/root$loader ]] ||
            { echo "$0: the system's $triplet-g++-$gcc names no loader that the system holds" >&2; return 1; }
        write_scripts "$staging" "$triplet" "$loader" "/usr/lib/$multiarch"
        # The system must compile and link here with every program that a
        # build starts, or it is no toolchain: a static program of the
        # cross toolchain's own C library, which takes them all.
        echo 'int main() { return 0; }' >"$scratch/trial.cpp"
        "$staging/bin/$triplet-g++" -static -o "$scratch/trial" "$scratch/trial.cpp" >"$scratch/trial.log" 2>&1 ||
            { cat "$scratch/trial.log" >&2; echo "$0: the Debian 13 system's $triplet-g++ cannot build a program on this machine" >&2; return 1; }
        mv -T "$staging" "$cache/$triplet/$key"
        staging=
    else
        echo "$triplet: made already: $cache/$triplet/$key, the archive's current versions"
    fi
    point_current "$cache/$triplet" "$key"
    rm -rf "$scratch"
    trap - EXIT
}

# Each argument names a triplet, which becomes the name of a directory of
# the cache.
check_triplet() {  # check_triplet TRIPLET
    [[ $1 =~ ^[a-z0-9_]+(-[a-z0-9_]+)+$ ]] || { echo "$0: not a triplet: $1" >&2; exit 2; }
}

case "$#:${1-}" in
2:fetch) check_triplet "$2"; fetch "$2" ;;
2:bin) check_triplet "$2"; entry=$(current_entry "$2"); echo "$entry/bin" ;;
2:describe)
    check_triplet "$2"
    entry=$(current_entry "$2")
    # os-release(5) is a list of shell assignments.
    codename=$(. "$entry/root/etc/os-release" && echo "$VERSION_CODENAME")
    version=$(<"$entry/root/etc/debian_version")
    echo "Debian $version ($codename)"
    ;;
2:list)
    check_triplet "$2"
    entry=$(current_entry "$2")
    dpkg-query --admindir="$entry/root/var/lib/dpkg" --show --showformat='${db:Status-Status} ${Package} ${Version}\n' |
        sed -n 's/^installed //p' | LC_ALL=C sort
    ;;
1:cache) echo "$cache" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
