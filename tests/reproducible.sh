#!/usr/bin/env bash
# Checks that the release is reproducible: that `./package --no-tests` makes
# the same bytes from two checkouts of one commit, built one after the other
# in two environments that differ in everything a build should not notice.
# One side is built here by hand, the other by reprotest, which then compares
# the two with diffoscope: where they differ, its report shows the very ELF
# note, archive member or control field that does, not just "Binary files
# differ".
#
# What reprotest varies on its side, against the one built by hand: the build
# path; the environment, which holds one variable more; the kernel, as
# setarch makes uname report another version and maybe machine; address-space
# randomisation, on against off; the time, which faketime moves six to
# eighteen months ahead; the order in which directories list their files, as
# a disorderfs mount shuffles it; the host and domain names, in a UTS
# namespace of their own; HOME, a directory that does not exist; the locale,
# et_EE.UTF-8 against C.UTF-8; PATH, one directory longer; the time zone,
# GMT-14 against GMT+12; the umask, 0002 against 0077; and the number of
# CPUs, two or more against one.
#
# What is varied by hand instead, on the side built here, and why:
# - The checkout's path holds a space, which makes dpkg-buildflags leave out
#   its prefix map. reprotest's own paths never hold one, and it cannot work
#   under one: its test bed's protocol splits paths at spaces.
# - Where this runs as root, that side is built by another user (65534).
#   reprotest's user variation runs `sudo -h localhost`, which the sudo of
#   Debian 12 refuses ("a remote host may only be specified when listing
#   privileges"), and it would need sudo rules besides. As anyone else, both
#   sides are built by the same user.
# Where this machine cannot mount a FUSE file system, or make a user
# namespace, reprotest leaves the file order, or the host name, as it is, and
# the output says so.
#
# Both sides' packages must be byte-identical, and SHA256SUMS too. Besides,
# the hand-built side's SHA256SUMS must verify and list exactly the packages,
# which must be the expected ones, and every file in every package must be
# root's; the other side holds the same bytes once diffoscope finds no
# difference, so it passes the same checks.
#
# Exit status 77, which CTest reports as a skip, when a tool that the check or
# ./package needs is missing.
#
# usage: reproducible.sh SOURCE_DIR
#   SOURCE_DIR  a git checkout; what is tested is its source as it stands,
#               changes not yet committed included
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2

# Every release preset's compiler, as the table of targets names it.
require cmake cmake
compilers=()
for preset in $(cmake -P "$source_dir/cmake/targets.cmake" release-presets); do
    read -r compiler package < <(cmake -P "$source_dir/cmake/targets.cmake" compiler "$preset")
    compilers+=("$compiler:$package")
done

# ./package packs with fakeroot, dpkg-shlibdeps and file, and builds every
# target with its own compiler.
for tool in reprotest:reprotest diffoscope:diffoscope faketime:faketime disorderfs:disorderfs \
    git:git fakeroot:fakeroot dpkg-shlibdeps:dpkg-dev file:file "${compilers[@]}"; do
    have "${tool%%:*}" "${tool#*:}"
done
[ ${#missing_tools[@]} -eq 0 ] || finish
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 ||
    skip "$source_dir is not a git checkout, whose commit gives the packages' dates"
# ./package takes the dates from the commit, as it does for a user.
unset SOURCE_DATE_EPOCH

# A clone of the commit with the changes not yet committed laid over it, so
# that what is tested is the source as it stands; each copy's files are
# dated when it is made.
copy_source() {
    git clone --quiet "$source_dir" "$1" &&
        (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
            tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
        tar -xmf - -C "$1" &&
        (cd "$source_dir" && git ls-files -z --deleted) | (cd "$1" && xargs -0 rm -f --)
}

# The variations reprotest cannot make on this machine are left out, and
# said so.
variations=+all,-user_group
mkdir "$work/probe" "$work/probe-mount"
if disorderfs -q "$work/probe" "$work/probe-mount" 2>/dev/null; then
    fusermount -u "$work/probe-mount"
else
    echo "the file order is not varied: disorderfs cannot mount a FUSE file system here"
    variations+=,-fileordering
fi
unshare -r --uts true 2>/dev/null ||
    { echo "the host name is not varied: this machine makes no user namespace"; variations+=,-domain_host; }

# The side built by hand: at a path with a space, with what reprotest's own
# first build would fix (its time zone, locale and HOME, address-space
# randomisation off, one CPU), at the time of the check, and by another user
# where this runs as root.
hand_built="$work/hand-built checkout/swap-demo"
copy_source "$hand_built" || exit 1
as_other_user=()
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$work"
    chown -R 65534:65534 "$work/hand-built checkout"
    as_other_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    echo "not root: both sides are built by $(id -un)"
fi
# The first of the CPUs this may run on.
first_cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
(cd "$hand_built" && umask 077 &&
    taskset -c "$first_cpu" setarch "$(uname -m)" -R "${as_other_user[@]}" \
        env HOME="$hand_built" TZ=GMT+12 LANG=C.UTF-8 LANGUAGE=en_US:en ./package --no-tests) \
    >"$work/hand-built.log" 2>&1 ||
    { cat "$work/hand-built.log"; echo "./package failed in $hand_built"; exit 1; }
dist=$hand_built/dist

packages=$(cd "$dist" && ls | grep -vx SHA256SUMS | LC_ALL=C sort)
mismatch=$(are_release_packages "$source_dir" <<<"$packages") ||
    fail "$dist does not hold the packages of the table of targets: $mismatch"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "$dist/SHA256SUMS does not verify"
[ "$packages" = "$(awk '{ print $2 }' "$dist/SHA256SUMS" | LC_ALL=C sort)" ] ||
    fail "$dist/SHA256SUMS does not list exactly the packages: $packages"
for package in $packages; do
    case $package in
    *.deb) owners=$(dpkg-deb --contents "$dist/$package" | awk '$2 != "root/root"') ;;
    *) owners=$(cmake -E tar tvf "$dist/$package" | awk '$3 !~ /^(root|0)$/ || $4 !~ /^(root|0)$/') ;;
    esac
    [ -z "$owners" ] || fail "$package: files not root's: $owners"
done

# reprotest compares its build's artifacts with the hand-built ones laid out
# as its own would be.
mkdir -p "$work/hand-built/source-root"
cp -R "$dist" "$work/hand-built/source-root/"
copy_source "$work/source" || exit 1
# Its build runs on more CPUs than the hand-built side's one: reprotest picks
# how many, from one more than --min-cpus up to all of them.
#
# reprotest's output goes to files, not a pipe: a test bed that outlives a
# failed run would keep a pipe open, and this script waiting on it. Its
# standard output is diffoscope's report alone, ./package's is sent to its
# standard error, and each block of the report is cut short: a path that
# reaches a program changes thousands of lines of its disassembly, and the
# first ones show where as well.
reprotest --verbosity 1 --min-cpus 1 --vary="$variations" --control-build "$work/hand-built" \
    --diffoscope-arg=--max-diff-block-lines=64 \
    -c './package --no-tests >&2' "$work/source" 'dist/*' >"$work/reprotest.out" 2>"$work/reprotest.log"
status=$?
grep -F 'variation' "$work/reprotest.log"
case $status in
0) ;;
1) cat "$work/reprotest.out"; fail "the packages differ: diffoscope's report is above" ;;
*) cat "$work/reprotest.log" "$work/reprotest.out"; fail "reprotest failed with status $status" ;;
esac
[ "$failed" -eq 0 ] && echo "both sides made identical packages:" && cat "$dist/SHA256SUMS"
finish
