#!/usr/bin/env bash
# Checks that the release is reproducible: that the release suite's own build
# trees, packed by `./package --pack`, give the very bytes that
# `./package --no-tests` makes from another checkout of the same source,
# built later, by another user, in an environment that differs in everything
# a build should not notice. Debian's reprotest makes that second build and
# varies its environment; where the two sides differ, its diffoscope report
# names the ELF note, archive member or control field that does.
#
# The first side is built as the suite builds: in the checkout, by whoever
# runs the suite, with address-space randomisation on, on every CPU. On the
# second side reprotest varies the build path, the environment, the kernel
# that uname reports, the time, HOME, the locale, PATH, the time zone and the
# umask. Its variations of randomisation and of the number of CPUs are off:
# they are made against a first side of its own, and so give the second side
# randomisation off and one CPU, which differ from this first side all the
# same.
#
# Varied by hand on the second side, inside reprotest's build
# (build_experiment below), where reprotest cannot:
# - The path holds a space, at which dpkg-buildflags leaves out its prefix
#   map (packaging/debian/debian.cmake); reprotest's paths never do, as its
#   test bed splits paths at spaces. The build runs there, in a view of
#   reprotest's tree that disorderfs mounts.
# - That view lists each directory's entries shuffled. reprotest's own view
#   serves only the user who mounted it, and the build may be another's.
# - As root, the build is another user's (65534): reprotest's user variation
#   runs `sudo -h localhost`, which Debian 12's sudo refuses. As anyone else,
#   both sides are one user's.
# - The host and domain names, in a UTS namespace of the build's own, which
#   reprotest makes with that same sudo, or in a user namespace, where the
#   other user does not exist.
# Where no FUSE file system can be mounted, the build runs in a copy of the
# tree at the path with a space, in the copy's order; where no UTS namespace
# can be made, under this machine's host name. The output says so.
#
# Both sides' packages, records of the build, apt repository indices and
# SHA256SUMS must be byte-identical: diffoscope compares every file of
# dist/, the record among them, which so must come out the same for another
# checkout of the source and another user. The first side's must pass the
# checks below; the second's, the same bytes, pass them too. Both sides are
# signed, as a release is, with a key made for the check alone, the same on
# both sides: the signatures, which hold the time they were made, are all
# that diffoscope leaves out, and each side's are verified instead, against
# the key that side ships, which it compares. The first side stays in
# STORE/first, a signed release that checks/apt_install.sh installs from.
#
# The two sides are made by two runs of this script, so that the second,
# which needs nothing of the first, starts at once, beside the builds of the
# first side's trees, instead of after them: --rebuild makes the second side
# with reprotest and keeps it in STORE; the comparison then packs the first
# side and compares the two with diffoscope. reprotest is given an empty
# first side of its own, whose difference from the second it reports and
# --rebuild ignores: it only builds here.
#
# Exit status 77, which CTest reports as a skip, when a tool that the check or
# ./package needs is missing.
#
# usage: reproducible.sh --rebuild SOURCE_DIR STORE
#        reproducible.sh SOURCE_DIR STORE TREE...
#   SOURCE_DIR  a git checkout, whose source as it stands is tested, changes
#               not yet committed included
#   STORE       where --rebuild keeps the second side, which is then compared
#   TREE        each package preset's build tree, built from that source:
#               the first side
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"

# The second side's build, which reprotest runs in its copy of the source
# with the variations it makes, and which makes those above itself. It runs
# as its own script, in the copy, with the path to build at and the key to
# sign with, of the GnuPG home $GNUPGHOME, as its arguments.
build_experiment() {
    local tree=$PWD at=$1 key=$2 as_other_user=() multi_user=no
    mkdir -p "$at" || return 1
    if [ "$(id -u)" -eq 0 ]; then
        chown -R 65534:65534 "$tree" "$at" "$GNUPGHOME" || return 1
        # reprotest fakes the time with libfaketime, which shares its state
        # between a process and its children through objects in /dev/shm that
        # only their owner may open, named by the ID of the process that made
        # them. Here root made them, and the other user's first process,
        # which cannot open them, makes its own under its ID, failing where
        # an object of that ID is left over from another user's process
        # (libfaketime leaves some). So the other user starts with none of
        # root's: setpriv, which becomes that user under its own ID, runs
        # without the library, and the build's first process makes objects
        # of its own, or, where one of its ID is left over, goes without.
        as_other_user=(env -u LD_PRELOAD -u FAKETIME_SHARED setpriv --reuid=65534 --regid=65534 --clear-groups
            ${LD_PRELOAD+env "LD_PRELOAD=$LD_PRELOAD"})
        multi_user=yes
    fi
    local view=yes
    disorderfs -q --shuffle-dirents=yes --multi-user=$multi_user "$tree" "$at" 2>/dev/null || view=no
    if [ "$view" = no ]; then
        echo "the file order is not varied: disorderfs cannot mount a FUSE file system here" >&2
        cp -a "$tree/." "$at" || return 1
    fi
    local build=("${as_other_user[@]}" ./package --sign "$key" --no-tests)
    local namespace=(unshare --uts)
    [ ${#as_other_user[@]} -gt 0 ] || namespace=(unshare --map-root-user --uts)
    if "${namespace[@]}" true 2>/dev/null; then
        build=("${namespace[@]}" sh -c 'hostname reprotest-capture-hostname &&
            domainname reprotest-capture-domainname && exec "$@"' build "${build[@]}")
    else
        echo "the host name is not varied: this machine makes no UTS namespace here" >&2
    fi
    (cd "$at" && "${build[@]}")
    local status=$?
    if [ "$view" = yes ]; then
        fusermount -u "$at" || status=1
    else
        { rm -rf "$tree/dist" && cp -a "$at/dist" "$tree/"; } || status=1
    fi
    return $status
}
if [ "${1-}" = --build-experiment ]; then
    [ $# -eq 3 ] || { echo "usage: $0 --build-experiment PATH KEY" >&2; exit 2; }
    build_experiment "$2" "$3"
    exit
fi

usage="usage: $0 --rebuild SOURCE_DIR STORE | SOURCE_DIR STORE TREE..."
rebuild=no
if [ "${1-}" = --rebuild ]; then
    [ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
    rebuild=yes
    shift
else
    [ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
fi
source_dir=$(cd "$1" && pwd) || exit 2
store=$(realpath -m -- "$2") || exit 2
shift 2
trees=("$@")
# Where reprotest keeps the second side's dist/.
second=$store/experiment-1/source-root/dist

# What this check and ./package run, as tools/packages.txt lists them, and
# every package preset's compiler, as the table of targets names it, each
# as "TOOL PACKAGE" (a compiler of a Debian 13 system is looked at below).
require cmake cmake
# shellcheck disable=SC2086 # Each preset, one a line, is an argument of its own.
presets=$(cmake -P "$source_dir/cmake/targets.cmake" package-presets) &&
    preset_compilers=$(cmake -P "$source_dir/cmake/targets.cmake" compiler $presets) &&
    tools=$(bash "$source_dir/tools/packages.sh" tools release rebuild sign) || exit 1
while read -r tool package system; do
    [ -n "$system" ] || have "$tool" "$package"
done <<<"$tools"$'\n'"$preset_compilers"
[ ${#missing_tools[@]} -eq 0 ] || finish
# The Debian 13 systems whose toolchains some presets build with must have
# been made.
machinery=$source_dir/packaging/machinery
triplets=$(cmake -P "$source_dir/cmake/targets.cmake" toolchain-systems) || exit 1
for triplet in $triplets; do
    not_made=$("$machinery" toolchain-system bin "$triplet" 2>&1 >/dev/null) || skip "$not_made"
done
# Each architecture's .deb takes its Depends from Debian's packages
# of that architecture, which must have been fetched.
architectures=$(cmake -P "$source_dir/cmake/targets.cmake" debian-architectures) || exit 1
for arch in $architectures; do
    not_fetched=$("$machinery" architecture-packages trees "$arch" 2>&1 >/dev/null) || skip "$not_fetched"
done
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 ||
    skip "$source_dir is not a git checkout, whose commit gives the packages' dates"
# ./package takes the dates from the commit, as it does for a user.
unset SOURCE_DATE_EPOCH

if [ "$rebuild" = no ]; then
    [ -f "$second/SHA256SUMS" ] ||
        { echo "no second side in $store: reproducible.sh --rebuild makes it first"; exit 1; }
    # The first side: the suite's own trees, packed and signed with the key
    # that signed the second.
    export GNUPGHOME=$work/gnupg
    { new_gnupg_home "$GNUPGHOME" && gpg --batch --import "$store/signing-key" 2>/dev/null; } ||
        { echo "no key to sign with in $store: reproducible.sh --rebuild leaves it there"; exit 1; }
    key=$(gpg --batch --with-colons --list-secret-keys | awk -F : '$1 == "fpr" { print $10; exit }')
    # ./package signs no release of a checkout whose changes are not
    # committed: it packs from a copy of the source as it stands, committed
    # as the second side's is, so that both name the same commit.
    first=$store/first
    copy_checkout "$source_dir" "$work/first-source" && scratch_commit "$work/first-source" || exit 1
    "$work/first-source/package" --sign "$key" --pack "$first" "${trees[@]}" >"$work/first.log" 2>&1 ||
        { skip_unless_sources_fetched "$work/first.log"; cat "$work/first.log"
            echo "./package --pack failed on the suite's trees"; exit 1; }

    # shellcheck disable=SC2012 # ls -p names the release's files as are_release_files reads them, a folder with its /.
    mismatch=$(ls -p "$first" | are_release_files "$source_dir" signed "$first/swap-demo.buildinfo") ||
        fail "the suite's trees do not give the files of a release: $mismatch"
    (cd "$first" && sha256sum --quiet -c SHA256SUMS) || fail "$first/SHA256SUMS does not verify"
    listed=$(cd "$first" && find . -type f | sed 's|^\./||' | grep -vxF -f <(echo SHA256SUMS; release_signatures) |
        LC_ALL=C sort)
    [ "$listed" = "$(awk '{ print $2 }' "$first/SHA256SUMS" | LC_ALL=C sort)" ] ||
        fail "$first/SHA256SUMS does not list exactly the other files but the signatures: $listed"
    # The record gives each file's digest as SHA256SUMS does, but its own and
    # those of the files made after it.
    record=$first/swap-demo.buildinfo
    recorded=$(sed -n '/^Checksums-Sha256:$/,/^[^ ]/s/^ \([0-9a-f]*\) [0-9]* \(.*\)$/\1  \2/p' "$record" 2>/dev/null)
    expected=$(awk 'NR == FNR { later[$0]; next } !($2 in later)' \
        <(echo swap-demo.buildinfo; release_published_files signed) "$first/SHA256SUMS")
    { [ -n "$recorded" ] && [ "$recorded" = "$expected" ]; } ||
        fail "$record does not give the digests of SHA256SUMS: ${recorded:-none}"
    package_names=$(release_packages "$source_dir") || exit 1
    for side in "$first" "$second"; do
        signed_by "$side" "$key" || fail "$side is not signed by the check's key, $key"
    done
    for package in $package_names; do
        # A package that the release leaves out, as its record says, is not
        # there.
        [ -f "$first/$package" ] || continue
        case $package in
        *.deb) owners=$(dpkg-deb --contents "$first/$package" | awk '$2 != "root/root"') ;;
        *) owners=$(cmake -E tar tvf "$first/$package" | awk '$3 !~ /^(root|0)$/ || $4 !~ /^(root|0)$/') ;;
        esac
        [ -z "$owners" ] || fail "$package: files not root's: $owners"
    done
    bash "$source_dir/checks/bill_of_materials.sh" "$first" || failed=1

    # diffoscope compares every file of dist/ but the signatures (each by its
    # name, as it matches a file in a folder of the release too), the record
    # of the build among them. Its report is cut short in each block: a path
    # that reaches a program changes its disassembly throughout, and the
    # first lines show where as well as all of them.
    mapfile -t unsigned_only < <(release_signatures | sed 's|.*/||; s/^/--exclude=/')
    diffoscope --exclude-directory-metadata=recursive --max-diff-block-lines=64 "${unsigned_only[@]}" \
        "$first" "$second" >"$work/diffoscope.out" 2>&1
    case $? in
    0) ;;
    1) cat "$work/diffoscope.out"; fail "the packages or the records of the build differ: diffoscope's report is above" ;;
    *) cat "$work/diffoscope.out"; fail "diffoscope failed" ;;
    esac
    [ "$failed" -eq 0 ] && echo "both sides made identical packages and records of the build:" &&
        cat "$first/SHA256SUMS"
    finish
fi

# The second side builds the source as it stands, in a copy whose files are
# dated when it is made, its changes committed as the first side's are.
source=$work/source
copy_checkout "$source_dir" "$source" && scratch_commit "$source" || exit 1
# The second side's path holds a space, and its build may be another user's,
# who must reach it.
chmod 755 "$work"
at="$work/other checkout/swap-demo"
# That user, with the HOME that reprotest gives, could neither find nor read
# this user's cache of Debian's packages
# (packaging/swap_demo_release/architecture_packages.py): the build reads a copy, named by
# its location, which shows too that where the cache lies reaches no package.
copy_cache "$source_dir" architecture-packages "$work/architecture-packages" || exit 1
export SWAP_DEMO_ARCHITECTURE_PACKAGES=$work/architecture-packages
# So too with the cache of the libraries' sources (sources.py).
copy_cache "$source_dir" sources "$work/sources" || exit 1
export SWAP_DEMO_SOURCES=$work/sources
# And with the Debian 13 systems of the toolchains, whose scripts run the
# system beside them (toolchain_system.py).
copy_cache "$source_dir" toolchain-system "$work/toolchain-systems" || exit 1
export SWAP_DEMO_TOOLCHAIN_SYSTEMS=$work/toolchain-systems
# The key that signs both sides, made for the check in a GnuPG home of its
# own, and a copy of that home for the second side, whose user may be
# another one.
export GNUPGHOME=$work/gnupg
new_gnupg_home "$GNUPGHOME" && key=$(make_signing_key "swap-demo reproducibility check") || exit 1
experiment_gnupg=$work/experiment-gnupg
new_gnupg_home "$experiment_gnupg" &&
    gpg --batch --export-secret-keys "$key" | GNUPGHOME=$experiment_gnupg gpg --batch --import 2>/dev/null || exit 1
build_command="bash $(printf '%q' "$(realpath "${BASH_SOURCE[0]}")") --build-experiment $(printf '%q' "$at") $key >&2"

# reprotest's output goes to files, not a pipe: a test bed that outlives a
# failed run would keep a pipe open, and this script waiting on it. ./package's
# output is sent to its standard error, and the comparison with the empty
# first side is diff's, which costs nothing.
mkdir -p "$work/empty/source-root/dist" && rm -rf "$store" || exit 2
GNUPGHOME=$experiment_gnupg reprotest --verbosity 1 --vary=+all,-user_group,-fileordering,-domain_host,-aslr,-num_cpus \
    --control-build "$work/empty" --store-dir "$store" --no-diffoscope \
    -c "$build_command" "$source" 'dist/*' >"$work/reprotest.out" 2>"$work/reprotest.log"
status=$?
grep -E 'variation|not varied' "$work/reprotest.log"
# Status 1 is the difference from the empty first side, which every build
# that made its packages has.
if [ "$status" -ne 1 ] || [ ! -f "$second/SHA256SUMS" ]; then
    skip_unless_sources_fetched "$work/reprotest.log"
    cat "$work/reprotest.log" "$work/reprotest.out"
    echo "reprotest's build of the second side failed (status $status)"
    exit 1
fi
# The comparison signs the first side with the same key.
gpg --batch --export-secret-keys "$key" >"$store/signing-key" || exit 1
echo "the second side is built, in $second"
exit 0
