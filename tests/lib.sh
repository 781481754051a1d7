# What every test script shares; each sources it first:
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# A script ends with status 0 when every check passed, 1 when one failed,
# and 77, which CTest reports as a skip, when a tool a check needs is
# missing. A skip always names the Debian package that brings the tool, so
# that whoever reads it knows what to install.
# shellcheck shell=bash # The scripts that source this file are bash's.

failed=0
fail() { echo "$*"; failed=1; }

# Ends the script at once as a skip, saying why.
skip() {
    echo "skipped: $*"
    exit 77
}

# require TOOL PACKAGE: skips the whole script when TOOL is not installed.
require() { command -v "$1" >/dev/null || skip "$1 is not installed (package $2)"; }

# require_symbols BUILD_DIR: skips the whole script unless Debian's packages
# whose symbols files give the .deb of the Debian package's tree BUILD_DIR
# its Depends, which CPack asks dpkg-shlibdeps for as it packs it, have been
# fetched for the tree's architecture; the skip says how to fetch them.
require_symbols() {
    local source_dir arch not_fetched
    source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:[A-Z]*=//p' "$1/CMakeCache.txt") &&
        arch=$(sed -n 's/^SWAP_DEMO_DEBIAN_ARCH:[A-Z]*=//p' "$1/CMakeCache.txt") || exit 2
    not_fetched=$("$source_dir/packaging/machinery" architecture-packages trees "$arch" 2>&1 >/dev/null) ||
        skip "$not_fetched"
}

# have TOOL PACKAGE: whether TOOL is installed. A missing one is noted, once
# however many checks need it, so that the checks that can run still run and
# finish reports the rest as a skip.
missing_tools=()
have() {
    command -v "$1" >/dev/null && return 0
    local missing="$1 (package $2)" noted
    for noted in "${missing_tools[@]}"; do
        [ "$noted" = "$missing" ] && return 1
    done
    missing_tools+=("$missing")
    return 1
}

# require_listed SOURCE_DIR NEEDS...: skips the whole script, naming every
# tool missing, unless each tool that tools/packages.txt lists for NEEDS
# (release, sign, ...) is installed.
require_listed() {
    local tool package
    while read -r tool package; do
        have "$tool" "$package"
    done < <(bash "$1/tools/packages.sh" tools "${@:2}")
    [ ${#missing_tools[@]} -eq 0 ] || finish
}

# Exits 1 when a check failed, 77 when none failed but some could not run
# for want of a tool, and 0 otherwise.
finish() {
    [ "$failed" -eq 0 ] || exit 1
    if [ ${#missing_tools[@]} -gt 0 ]; then
        echo "skipped the checks that need: ${missing_tools[*]}"
        exit 77
    fi
    exit 0
}

# Judges a suite by its tests' statuses on standard input, as
# tools/test-summary.sh --statuses gives them, and says why: 1 when a test failed
# or none is listed (a report that is missing is listed as failed), 77 when
# some did not run (notrun, or disabled), each reason once, and 0 when every
# test ran and passed.
judge_statuses() {  # judge_statuses SUITE <STATUSES
    local suite=$1 statuses failures skipped
    statuses=$(grep -v '^$')
    [ -n "$statuses" ] || { echo "$suite: its report lists no test"; return 1; }
    failures=$(awk -F '\t' '$2 == "fail" { print "  " $1 ($3 == "" ? "" : ": " $3) }' <<<"$statuses")
    if [ -n "$failures" ]; then
        echo "$suite: these tests did not pass:"
        echo "$failures"
        return 1
    fi
    skipped=$(awk -F '\t' '$2 != "run" { count++ } END { print count + 0 }' <<<"$statuses")
    if [ "$skipped" -gt 0 ]; then
        awk -F '\t' '$2 != "run" { print "skipped: " ($3 == "" ? $1 " gave no reason" : $3) }' <<<"$statuses" |
            LC_ALL=C sort -u
        echo "skipped: $suite is not fully checked, as $skipped of its tests did not run"
        return 77
    fi
    echo "$suite: every test passed"
}

# Whether the control fields on standard input give a Description with an
# extended description: its synopsis line is followed by a line that
# continues the field with text, a verbatim line (two spaces) included, not
# by another field or a lone " .".
has_extended_description() {  # has_extended_description <CONTROL
    awk '/^Description: / { getline; found = /^ ( |[^ .])/ } END { exit !found }'
}

# How long one run of a program under test may take before it counts as
# hung, unless the caller gives its own limit: a tree whose emulator starts
# slowly gives a longer one (SWAP_DEMO_RUN_TIME_LIMIT).
# shellcheck disable=SC2034 # The scripts that source this file read it.
default_time_limit=30

# A scratch directory, $work, removed when the script exits, with what a
# script makes elsewhere and names in removed_at_exit, and the GnuPG homes
# made in it, whose agents, which gpg starts and leaves running, are
# stopped first. A script adds to these instead of setting a trap of its
# own, which would take this one's place.
work=$(mktemp -d) || exit 2
gnupg_homes=()
removed_at_exit=()
# shellcheck disable=SC2154 # The trap's own loop sets home.
trap 'for home in "${gnupg_homes[@]}"; do gpgconf --homedir "$home" --kill all 2>/dev/null; done
    rm -rf "$work" "${removed_at_exit[@]}"' EXIT

# new_gnupg_home DIR: makes DIR an empty GnuPG home of the script's own.
new_gnupg_home() {
    mkdir -m 700 "$1" && gnupg_homes+=("$1")
}

# make_signing_key NAME: makes an OpenPGP key for signing, named NAME, with
# no passphrase and no expiry, in the GnuPG home $GNUPGHOME, and prints its
# fingerprint: a test signs with a key of its own, never with one of the
# caller's.
make_signing_key() {
    gpg --batch --passphrase '' --quick-gen-key "$1" rsa3072 sign never 2>/dev/null &&
        gpg --batch --with-colons --list-keys -- "=$1" 2>/dev/null | awk -F : '$1 == "fpr" { print $10; exit }'
}

# link_commands DIR: makes DIR a directory of links to every command on PATH,
# so that a check can take a tool away from a PATH of DIR alone. A name that
# an earlier directory of PATH gave is kept, as PATH finds that one first.
link_commands() {
    local dir path_dirs
    mkdir "$1" || return 1
    IFS=: read -ra path_dirs <<<"$PATH"
    for dir in "${path_dirs[@]}"; do
        [ -d "$dir" ] && ln -s "$dir"/* "$1"/ 2>/dev/null
    done
    return 0
}

# copy_cache SOURCE_DIR MODULE DEST: copies the cache that the release
# machinery's MODULE keeps (it prints its place with "cache": architecture-packages,
# sources, toolchain-system) to DEST, for a build as a user who cannot read
# the caller's; copies nothing where no cache is made yet, which the build
# then names.
copy_cache() {
    local cache
    cache=$("$1/packaging/machinery" "$2" cache) || return 1
    [ ! -d "$cache" ] || copy_cached "$cache" "$3"
}

# copy_cached DIR DEST: DEST becomes a copy of DIR, a folder of a cache,
# whose files are hard links to the cache's where DEST lies on its file
# system. A build only reads a cache's files, and the user it runs as when
# the caller is root could not write root's anyway; a real copy of the
# half a gigabyte of Debian's packages took 3 s here, and its links 0.5 s.
copy_cached() {
    cp -al "$1" "$2" 2>/dev/null || { rm -rf "$2" && cp -a "$1" "$2"; }
}

# The value of FIELD of the record of a release, RECORD, a deb822 file, as
# python3-debian reads it: each line of a field of many lines on a line of
# its own, and nothing where the record lacks the field.
record_field() {  # record_field RECORD FIELD
    /usr/bin/python3 -IB -c '
import sys
from debian import deb822

with open(sys.argv[1], encoding="utf-8") as record:
    value = deb822.Deb822(record).get(sys.argv[2], "")
print("".join(line.strip() + "\n" for line in value.split("\n") if line.strip()), end="")
' "$1" "$2"
}

# The Debian packages whose files the link of TREE's program took, from its
# link map alone, as "ROOT<tab>PACKAGE", once each: ROOT the package's tree,
# as the machinery unpacks it into a cache (its control files in DEBIAN/,
# the package beside it), or the root of the Debian system, this machine or
# a toolchain's, whose dpkg lists it. Each system's dpkg is asked once for
# all the files that it ships.
linked_packages() {  # linked_packages TREE
    local tree map loaded resolved dir root found package
    local -a root_files=()
    local -A files_of=()
    tree=$(realpath -e -- "$1") || return 1
    map=$tree/swap-demo.map
    [ -f "$map" ] || { echo "$tree has no link map"; return 1; }
    {
        while IFS= read -r loaded; do
            [[ $loaded == /* ]] || loaded=$tree/$loaded
            # The linker's own pieces ("linker stubs") are no file; a linker
            # script or a shared library that it loaded puts nothing into
            # the program, an archive only the members that the map lists.
            resolved=$(realpath -e -- "$loaded" 2>/dev/null) || continue
            [[ $resolved != "$tree"/* ]] || continue
            [[ $loaded == *.o || $loaded == *.obj ]] || grep -qF -- "${loaded#"$tree"/}(" "$map" ||
                grep -qF -- "$loaded(" "$map" || continue
            # The nearest folder above it that is a package's tree or a
            # system's root.
            dir=${resolved%/*}
            while [[ -n $dir && ! -f $dir/DEBIAN/control && ! -f $dir/var/lib/dpkg/status ]]; do dir=${dir%/*}; done
            if [[ -f $dir/DEBIAN/control ]]; then
                # shellcheck disable=SC2016 # dpkg-deb's field.
                package=$(dpkg-deb --show --showformat='${Package}' "$dir.deb") || return 1
                printf '%s\t%s\n' "$dir" "$package"
            else
                files_of[${dir:-/}]+=${resolved#"$dir"}$'\n'
            fi
        done < <(sed -n 's/^LOAD //p' "$map")
        for root in "${!files_of[@]}"; do
            mapfile -t root_files <<<"${files_of[$root]%$'\n'}"
            # Every file is some package's: dpkg-query fails, naming each
            # that none ships.
            found=$(dpkg-query --admindir="${root%/}/var/lib/dpkg" --search -- "${root_files[@]}" 2>&1) ||
                { echo "no package of $root ships each file that the link took: $found"; return 1; }
            while IFS= read -r package; do
                printf '%s\t%s\n' "${root%/}/" "$package"
            done < <(sed -n 's/^\([^,:]*\)[,:].*/\1/p' <<<"$found")
        done
    } | LC_ALL=C sort -u
}

# Fails unless NOTICES name, as the link map of TREE's program and dpkg
# alone say it, every package that the link took a file of, at its version
# and architecture, and carry, byte for byte, the copyright file of each one
# whose source is not GCC's, whose runtime's licence asks nothing of a
# program linked with it.
notices_follow_link() {  # notices_follow_link TREE NOTICES
    local linked notices root package source version arch copyright
    linked=$(linked_packages "$1") || { fail "$linked"; return; }
    notices=$(tr -d '\r' <"$2") || { fail "no notices at $2"; return; }
    while IFS=$'\t' read -r root package; do
        # shellcheck disable=SC2016 # dpkg's fields.
        IFS=$'\t' read -r source version arch < <(package_fields "$root" "$package" '${source:Package}\t${Version}\t${Architecture}\n')
        grep -q "^  from ${package//./\\.} ${version//./\\.} ($arch): " <<<"$notices" ||
            fail "$(basename "$2"): names no $package $version ($arch), which the link map took files of"
        [[ $source != gcc-* ]] || continue
        copyright=$(cat "$root/usr/share/doc/$package/copyright") || { fail "$package has no copyright file"; continue; }
        [[ $notices == *$'\n'"The copyright file of $package $version"$'\n'*"$copyright"* ]] ||
            fail "$(basename "$2"): does not carry the copyright file of $package $version as its package ships it"
    done <<<"$linked"
}

# FORMAT, as dpkg-query --showformat reads it, of PACKAGE, whose ROOT is as
# linked_packages gives it.
package_fields() {  # package_fields ROOT PACKAGE FORMAT
    if [[ -f $1/DEBIAN/control ]]; then
        dpkg-deb --show --showformat="$3" "$1.deb"
    else
        dpkg-query --admindir="$1/var/lib/dpkg" --show --showformat="$3" -- "$2"
    fi
}

# The command that links swap-demo in the Ninja tree BUILD_DIR, as the
# tree runs it: the first command of the program's last build step, which
# goes on to derive the notices from the map that the link writes.
program_link() {  # program_link BUILD_DIR
    local link
    link=$(ninja -C "$1" -t commands swap-demo | tail -n 1 | sed 's/^: && //; s/ *&& .*$//')
    [[ $link == *" -o swap-demo" ]] ||
        { echo "the last of swap-demo's build commands in $1 is no link of it: $link"; return 1; }
    echo "$link"
}

# The packages ./package makes, one a line, each named exactly as the tree
# of its package preset packs it: the table of targets names them, for the
# project's version and the Debian revision of the latest changelog entry.
release_packages() {  # release_packages SOURCE_DIR
    cmake -P "$1/cmake/targets.cmake" package-names
}

# The signatures of a signed release, which SHA256SUMS cannot list, as paths
# within it: of SHA256SUMS itself, of the apt repository's Release,
# clear-signed and detached, and of the rpm-md repository's repomd.xml.
release_signatures() {
    printf '%s\n' SHA256SUMS.asc InRelease Release.gpg repodata/repomd.xml.asc
}

# What ./package adds to a release once its record and bill of materials
# are written, which SHA256SUMS lists and they do not, as paths within it:
# the apt and rpm-md repositories' indices, the .repo file that names the
# latter and, with "signed", the key that signs the release.
release_published_files() {  # release_published_files [signed]
    printf '%s\n' Packages Release repodata/filelists.xml.gz repodata/other.xml.gz repodata/primary.xml.gz \
        repodata/repomd.xml swap-demo.repo
    [ "${1-}" != signed ] || echo swap-demo-release-key.asc
}

# Every file ./package writes into dist/, one a line, as `ls -p` names them,
# a folder by its name and a "/": the packages, the program's own source,
# sources/ (the libraries' sources), the bill of materials, the record of
# what built them, the apt and rpm-md repositories (the latter's folder,
# repodata/) and SHA256SUMS, which lists them all; with "signed", the key
# that signs the release, which SHA256SUMS lists too, and the signatures.
release_files() {  # release_files SOURCE_DIR [signed]
    local packages version
    packages=$(release_packages "$1") && [ -n "$packages" ] &&
        version=$(cmake -P "$1/cmake/version.cmake") && [ -n "$version" ] || return 1
    printf '%s\n' "$packages" "swap-demo-$version.tar.gz" sources/ "swap-demo-$version.spdx.json" \
        swap-demo.buildinfo SHA256SUMS repodata/
    release_published_files "${2-}" | grep -v /
    [ "${2-}" != signed ] || release_signatures | grep -v /
}

# Whether every signature of the release in DIR is a good one by the key
# FINGERPRINT, as gpgv finds with the key that the release ships, and
# InRelease holds Release's very text. Says which is not.
signed_by() {  # signed_by DIR FINGERPRINT
    local dir=$1 fingerprint=$2 keyring=$work/release-keyring.gpg signature verified status good=0
    gpg --batch --dearmor <"$dir/swap-demo-release-key.asc" >"$keyring" ||
        { echo "$dir/swap-demo-release-key.asc is no OpenPGP key"; return 1; }
    for signature in $(release_signatures); do
        # A clear-signed file holds what it signs; the others sign the file
        # of their name without its extension.
        verified=("$dir/$signature" "$dir/${signature%.*}")
        [ "$signature" != InRelease ] || verified=(--output "$work/InRelease.text" -- "$dir/$signature")
        status=$(gpgv --status-fd 1 --keyring "$keyring" "${verified[@]}" 2>&1)
        if ! awk -v key="$fingerprint" '$2 == "VALIDSIG" && $NF == key { found = 1 } END { exit !found }' <<<"$status"; then
            echo "$dir/$signature is no good signature by $fingerprint: $(grep -v '^\[GNUPG:\]' <<<"$status")"
            good=1
        fi
    done
    cmp -s "$work/InRelease.text" "$dir/Release" || { echo "$dir/InRelease does not hold Release's text"; good=1; }
    return $good
}

# FILE with its first byte changed, as an attacker changes a file that a
# signature covers, on standard output.
changed_byte() {  # changed_byte FILE
    { [ "$(head -c 1 "$1")" = 0 ] && printf 1 || printf 0; } && tail -c +2 "$1"
}

# Whether the names on standard input are exactly the files ./package
# writes into dist/, each once, of a signed release with "signed", but
# those that the record RECORD, where it is given, says the release leaves
# out (its field X-Withheld). Says which file is missing and which names no
# target makes.
are_release_files() {  # are_release_files SOURCE_DIR [signed] [RECORD] <NAMES
    local source_dir=$1 signed='' withheld='' packages=() names package name left=() matched missing=()
    shift
    [ "${1-}" != signed ] || { signed=signed; shift; }
    [ $# -eq 0 ] || withheld=$(sed -n '/^X-Withheld:$/,/^[^ ]/s/^ \([^:]*\): .*/\1/p' "$1")
    mapfile -t packages < <(release_files "$source_dir" $signed | grep -vxF -e "${withheld:-/}")
    [ ${#packages[@]} -gt 0 ] || return 1
    mapfile -t names
    for package in "${packages[@]}"; do
        matched=no left=()
        for name in "${names[@]}"; do
            if [ "$matched" = no ] && [ "$name" = "$package" ]; then
                matched=yes
            else
                left+=("$name")
            fi
        done
        [ "$matched" = yes ] || missing+=("$package")
        names=("${left[@]}")
    done
    [ ${#missing[@]} -eq 0 ] || echo "no file ${missing[*]}"
    [ ${#names[@]} -eq 0 ] || echo "files that no target makes: ${names[*]}"
    [ ${#missing[@]} -eq 0 ] && [ ${#names[@]} -eq 0 ]
}

# Skips, naming the command that fetches them, where ./package's output in LOG
# says that it packed nothing for want of the libraries' sources, which are
# fetched with a network (packaging/swap_demo_release/sources.py); returns
# otherwise.
skip_unless_sources_fetched() {  # skip_unless_sources_fetched LOG
    local fetch
    fetch=$(sed -n '/the sources that the release carries are not fetched/,/^[^ ]/{/^  /{s/^ *//;p}}' "$1" |
        paste -sd ';' | sed 's/;/; /g')
    [ -z "$fetch" ] || skip "the libraries' sources that a release carries are not fetched: $fetch"
}

# write_suite DIR NAME COMMAND... [-- NAME COMMAND...]: a CTest suite in DIR
# of the tests given, each of which skips with status 77, as this project's
# tests do: a small suite whose report a check of the harness reads.
write_suite() {
    local dir=$1 name
    shift
    mkdir -p "$dir" || return 1
    while [ $# -gt 0 ]; do
        name=$1
        shift
        printf 'add_test(%s' "$name"
        while [ $# -gt 0 ] && [ "$1" != -- ]; do
            printf ' [==[%s]==]' "$1"
            shift
        done
        printf ')\nset_tests_properties(%s PROPERTIES SKIP_RETURN_CODE 77)\n' "$name"
        [ $# -eq 0 ] || shift
    done >"$dir/CTestTestfile.cmake"
}

# A clone of SOURCE_DIR's commit at DEST, with the changes not yet committed
# laid over it, so that what is built there is the source as it stands; its
# files are dated when it is made.
copy_checkout() {  # copy_checkout SOURCE_DIR DEST
    git clone --quiet "$1" "$2" &&
        (cd "$1" && git ls-files -z --cached --others --exclude-standard |
            tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
        tar -xmf - -C "$2" &&
        (cd "$1" && git ls-files -z --deleted) | (cd "$2" && xargs -0 rm -f --)
}

# A commit of whatever changes CHECKOUT, a copy that copy_checkout made,
# holds, so that ./package signs a release of the source as it stands, as
# it signs none of a checkout whose changes are not committed: by one fixed
# author at the time of the commit it follows, so that two copies of the
# same source get the same commit, and their releases the same dates. A
# copy without changes keeps its commit.
scratch_commit() {  # scratch_commit CHECKOUT
    local date
    [ -n "$(git -C "$1" status --porcelain)" ] || return 0
    date=$(git -C "$1" log -1 --format=%cI) && git -C "$1" add -A &&
        GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date git -C "$1" -c user.name="swap-demo tests" \
            -c user.email=tests@swap-demo.invalid -c commit.gpgsign=false commit --quiet --no-verify \
            -m "The source as the tests found it, its changes not committed included"
}

# require_debian_system WHAT: skips the whole script unless mmdebstrap can
# make a Debian system, WHAT, and chroot enter it: as root alone.
require_debian_system() {
    require mmdebstrap mmdebstrap
    [ "$(id -u)" -eq 0 ] || skip "mmdebstrap makes $1, and chroot enters it, only as root"
}

# cached_debian_system NAME STALE WHAT MMDEBSTRAP_ARGUMENT...: sets
# debian_system to a tarball of a minimal Debian system that mmdebstrap
# makes as root, with the arguments given (its options, then the suite),
# once, with a network to Debian's archive, and keeps in
# ${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/debian-root as NAME, which
# names what makes it, so that a run needs no network. The tarballs that
# the glob STALE matches, but NAME, are of an earlier recipe of the same
# system, and are removed. WHAT names the system in what this says. Skips
# where it cannot be made.
cached_debian_system() {
    local name=$1 stale=$2 what=$3 cache=${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/debian-root partial
    shift 3
    require_debian_system "$what"
    debian_system=$cache/$name
    [ ! -f "$debian_system" ] || return 0
    echo "making $what, $name, once, with Debian's archive"
    mkdir -p "$cache" && partial=$(mktemp "$debian_system.XXXXXX") || exit 2
    if ! mmdebstrap --quiet --mode=root --format=tar "$@" "$partial" >"$work/mmdebstrap.log" 2>&1; then
        rm -f "$partial"
        skip "mmdebstrap cannot make $what, which needs a network to Debian's archive once" \
            "(package mmdebstrap): $(tail -n 3 "$work/mmdebstrap.log" | tr '\n' ' ')"
    fi
    find "$cache" -maxdepth 1 -name "$stale" ! -name "$name" -delete
    mv "$partial" "$debian_system" || exit 2
}

# download_check SOURCE_DIR DOCUMENT FOLDER FINGERPRINT: runs in FOLDER,
# one by one, the commands with which DOCUMENT has a user check the
# signature of a download, as it gives them, with FINGERPRINT in place of
# its FINGERPRINT: README.md's under "Check a download" (its gpg and
# sha256sum commands, after "$ "), or packaging/README.txt.in's gpg
# commands, which a Windows user types into Gpg4win's gpg. Fails at the
# first command that fails, with what it wrote, as gpg's own words are what
# a user sees.
download_check() {
    local commands command
    case $2 in
    README.md) commands=$(awk '/^### Check a download$/ { found = 1; next } found && /^#/ { exit }
        found && /^    \$ (gpg|sha256sum) / { print substr($0, 7) }' "$1/$2") ;;
    packaging/README.txt.in) commands=$(grep '^    gpg ' "$1/$2" | sed 's/^    //') ;;
    *) echo "no download check in $2"; return 2 ;;
    esac
    [ -n "$commands" ] || { echo "$2 gives no command that checks a download"; return 2; }
    while IFS= read -r command; do
        (cd "$3" && bash -c "${command//FINGERPRINT/$4}") >"$work/download-check.log" 2>&1 ||
            { echo "$2: $command: $(cat "$work/download-check.log")"; return 1; }
    done <<<"$commands"
}
