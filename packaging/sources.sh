#!/usr/bin/env bash
# The sources that a release carries for the libraries its programs hold,
# where their licences ask for the source (packaging/provenance.sh's table
# of licences says which, and which Debian package ships each as Debian
# builds it: glibc's is glibc-source). Each is that package at the version
# of the code the programs hold, as the archive ships it, fetched with a
# network by a private apt (packaging/debian/private-apt.sh) into a cache
# that ./package reads without one.
#
# The cache is $SWAP_DEMO_SOURCES, or, where that is unset,
# ${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/sources: each package as apt
# names it (glibc-source_2.36-9+deb12u15_all.deb), which is its version's
# key, and appears whole or not at all. A version that the archive no
# longer has (glibc 2.36-8, which the cross toolchains of Debian 12 were
# built from, is among them) cannot be fetched: the fetch leaves a note of
# it in the cache, PACKAGE_VERSION.missing, so that ./package can say that a
# program holding it cannot be released, not only that something is not
# fetched.
#
# usage: sources.sh fetch [PACKAGE=VERSION...]
#            downloads each package at its version, unless it is cached;
#            without one, every version of each source that this machine's
#            packages, and the packages that packaging/debian/symbols.sh
#            has fetched for the static programs to link, hold the code
#            of. A version that no suite of the archive has is noted as
#            missing, which fails nothing
#        sources.sh wanted
#            what fetch without a package fetches, "PACKAGE=VERSION" one a
#            line, with no network
#        sources.sh find PACKAGE=VERSION...
#            for each, "PACKAGE=VERSION<tab>STATE<tab>DETAIL" and no network:
#            fetched and the cached file, missing and what the fetch found,
#            or unfetched and the command that fetches it
#        sources.sh cache
#            the cache's directory
set -euo pipefail
shopt -s inherit_errexit
usage="usage: $0 fetch [PACKAGE=VERSION...] | wanted | find PACKAGE=VERSION... | cache"
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/debian/private-apt.sh"

cache=${SWAP_DEMO_SOURCES:-${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/sources}

# The cached file of PACKAGE at VERSION, as apt names it, and the note of
# its being missing.
cached_file() { echo "$cache/${1}_${2//:/%3a}_all.deb"; }
missing_note() { echo "$cache/${1}_${2//:/%3a}.missing"; }

# Every PACKAGE=VERSION that a program built here may need: for each source
# whose source is shipped, each version of it that a package which ships
# archives or object files, as a link takes, holds the code of. Those are
# the installed packages built from it or naming it in their Built-Using,
# and those that packaging/debian/symbols.sh has unpacked for the
# architectures whose static programs are linked against them. The others'
# are not: this machine's own architecture's, whose native programs link
# the installed C library. Nor are those of a toolchain's Debian 13 system
# (packaging/debian/toolchain-system.sh): the only C library it holds is
# its cross compiler's own, which no program takes.
wanted() {
    local shipped lists architectures arch tree
    shipped=$(bash "$here/provenance.sh" shipped-sources)
    lists=${DPKG_ADMINDIR:-/var/lib/dpkg}/info
    architectures=$(cmake -P "$here/../cmake/targets.cmake" fetched-libc-architectures)
    {
        # "NAME SOURCE VERSION", NAME as dpkg names its list of files.
        dpkg-query --show --showformat='${Package}:${Architecture}\t${Package}\t${source:Package} ${source:Version}, ${Built-Using}\n' |
            awk -F '\t' -v shipped=" $(cut -d ' ' -f 1 <<<"$shipped" | tr '\n' ' ')" '{
                count = split($3, sources, /, */)
                for (i = 1; i <= count; i++) {
                    entry = sources[i]; sub(/ \(= /, " ", entry); sub(/\)$/, "", entry)
                    if (entry ~ /^[^ ]+ [^ ]+$/ && index(shipped, " " substr(entry, 1, index(entry, " "))))
                        print $1, $2, entry
                } }' |
            while read -r name package source version; do
                list=$lists/$name.list
                [[ -f $list ]] || list=$lists/$package.list
                # As an if, so that the loop's status is not that of the last
                # package, which may hold no archive.
                if grep -qE '\.[ao]$' "$list" 2>/dev/null; then
                    echo "$source $version"
                fi
            done
        for arch in $architectures; do
            # An architecture whose packages are not fetched holds nothing here.
            for tree in $(bash "$here/debian/symbols.sh" trees "$arch" 2>/dev/null || true); do
                [[ -n $(find "$tree" \( -name '*.a' -o -name '*.o' \) -print -quit) ]] || continue
                awk '/^Package:/ { p = $2 } /^Version:/ { v = $2 } /^Source:/ { s = $2; if ($3 ~ /^\(/) sv = $3 }
                    END { gsub(/[()]/, "", sv); print (s == "" ? p : s), (sv == "" ? v : sv) }' "$tree/DEBIAN/control"
            done
        done
    } | while read -r source version; do
        while read -r shipped_source package; do
            [[ $source != "$shipped_source" ]] || echo "$package=$version"
        done <<<"$shipped"
    done | LC_ALL=C sort -u
}

# The versions of PACKAGE that the private apt of APT_DIR has, one a line.
offered() {  # offered APT_DIR PACKAGE
    apt-cache -c "$1/apt.conf" madison "$2" | awk -F ' [|] ' '{ print $2 }'
}

# Notes PACKAGE at VERSION as missing from the archive, saying why.
note_missing() {  # note_missing PACKAGE VERSION REASON
    echo "$3" >"$(missing_note "$1" "$2")"
    echo "$1 $2: missing: $3"
}

fetch() {  # fetch PACKAGE=VERSION...
    local wanted_one package version todo=()
    for wanted_one in "$@"; do
        package=${wanted_one%%=*} version=${wanted_one#*=}
        if [[ -f $(cached_file "$package" "$version") ]]; then
            echo "$package $version: fetched already"
        else
            todo+=("$wanted_one")
        fi
    done
    [[ ${#todo[@]} -gt 0 ]] || return 0
    mkdir -p "$cache"
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    private_apt_init "$scratch" "$(dpkg --print-architecture)"
    local apt=$scratch/apt downloads=$scratch/downloads suite suites=(this "${later_suites[@]}") left=() versions newest
    for suite in "${suites[@]}"; do
        [[ $suite == this ]] || use_suite "$apt" "$suite"
        private_apt "$apt" update
        left=()
        for wanted_one in "${todo[@]}"; do
            package=${wanted_one%%=*} version=${wanted_one#*=}
            versions=$(offered "$apt" "$package")
            if ! grep -qxF -- "$version" <<<"$versions"; then
                # No later release holds a version older than this one's
                # newest: one older is gone from the archive, and no later
                # suite is asked for it.
                newest=$(sort -V <<<"$versions" | tail -n 1)
                if [[ $suite == this && -n $newest ]] && dpkg --compare-versions "$version" lt "$newest"; then
                    note_missing "$package" "$version" "gone from the archive, whose newest $package is $newest"
                else
                    left+=("$wanted_one")
                fi
                continue
            fi
            echo "$package $version: fetching into $cache$([[ $suite == this ]] || echo ", from $suite")"
            rm -f -- "$downloads"/*.deb
            (cd "$downloads" && private_apt "$apt" download "$package=$version")
            local deb
            deb=$(find "$downloads" -maxdepth 1 -name '*.deb')
            [[ $(dpkg-deb --show --showformat='${Package}=${Version}' "$deb") == "$wanted_one" ]] ||
                { echo "$0: apt did not download $package $version" >&2; return 1; }
            cp -- "$deb" "$cache/.fetch.$$"
            mv -- "$cache/.fetch.$$" "$(cached_file "$package" "$version")"
            rm -f -- "$(missing_note "$package" "$version")"
        done
        todo=("${left[@]}")
        [[ ${#todo[@]} -gt 0 ]] || break
    done
    local asked
    asked=$(printf ', %s' "${later_suites[@]}")
    for wanted_one in "${todo[@]}"; do
        note_missing "${wanted_one%%=*}" "${wanted_one#*=}" "in none of the archive's suites asked: this release's$asked"
    done
    rm -rf "$scratch"
    trap - EXIT
}

find_sources() {  # find_sources PACKAGE=VERSION...
    local wanted_one package version file note
    for wanted_one in "$@"; do
        package=${wanted_one%%=*} version=${wanted_one#*=}
        file=$(cached_file "$package" "$version") note=$(missing_note "$package" "$version")
        if [[ -f $file ]]; then
            printf '%s\tfetched\t%s\n' "$wanted_one" "$file"
        elif [[ -f $note ]]; then
            printf '%s\tmissing\t%s\n' "$wanted_one" "$(cat -- "$note")"
        else
            printf '%s\tunfetched\t%s\n' "$wanted_one" "$(fetch_command SWAP_DEMO_SOURCES "${BASH_SOURCE[0]}" "$wanted_one")"
        fi
    done
}

# Each argument must name a Debian package and version, which become the
# name of a file of the cache.
check_wanted() {  # check_wanted PACKAGE=VERSION...
    local wanted_one
    for wanted_one in "$@"; do
        [[ $wanted_one =~ ^[a-z0-9][a-z0-9+.-]*=[0-9][A-Za-z0-9.+~:-]*$ ]] ||
            { echo "$0: not a Debian package and version: $wanted_one" >&2; exit 2; }
    done
}

case "$#:${1-}" in
1:fetch)
    wanted_list=$(wanted)
    [[ -n $wanted_list ]] || { echo "$0: this machine's packages hold no source that a release ships" >&2; exit 1; }
    mapfile -t wanted_versions <<<"$wanted_list"
    fetch "${wanted_versions[@]}"
    ;;
*:fetch) shift; check_wanted "$@"; fetch "$@" ;;
1:wanted) wanted ;;
1:find) echo "$usage" >&2; exit 2 ;;
*:find) shift; check_wanted "$@"; find_sources "$@" ;;
1:cache) echo "$cache" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
