#!/usr/bin/env bash
# Installs a signed release with apt, as a user of Debian 12 does, into a
# minimal Debian 12 system of its own that mmdebstrap makes, and shows that
# apt refuses what it must: the release that the reproducibility check has
# packed and signed, with a key it made for itself, from the trees that the
# suite has built and tested (checks/reproducible.sh), so that nothing is
# built or packed again here.
#
# In that system, with the keyring of the release's key that the README's
# check of a download makes under /etc/apt/keyrings and the
# .sources file that the README gives, naming the release's directory:
# - apt-get update refuses, with apt's own error, the repository signed by
#   another key, the one not signed at all and the one whose Packages was
#   changed after signing, and apt-get install then finds no swap-demo;
# - apt-get update accepts the release's repository, without a warning;
#   apt-get install swap-demo installs the .deb of this machine's
#   architecture, and the installed swap-demo gives the complete run;
# - a system that added 1.0.1's repository, whose suite was stable, takes
#   the release's in its place, and the line that the README gives an apt
#   that refuses that change runs cleanly;
# - after dpkg --add-architecture i386, apt-get install swap-demo:i386
#   installs the i386 .deb in its place, which gives the complete run too:
#   natively where this kernel runs 32-bit x86 code, under qemu-i386
#   where it does not.
# And the release's signature, against the keyring that the README's check
# of a download makes and apt is given, holds for SHA256SUMS and not for a
# SHA256SUMS with one byte changed.
#
# The system is made once, with a network to Debian's archive, and kept as
# a tarball in ${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/debian-root, named
# by what makes it: the suite, mmdebstrap's variant, the architectures and
# the packages that the two .debs' Depends name, which it holds already,
# so that a run needs no network. Each run unpacks it afresh, in a second,
# and lets apt read no source but the release's. mmdebstrap makes a system
# and chroot enters it only as root: as anyone else the test skips.
#
# usage: apt_install.sh SOURCE_DIR RELEASE
#   RELEASE  the signed release that the reproducibility check packed
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR RELEASE" >&2; exit 2; }
source_dir=$1 release=$2
require_debian_system "the Debian 12 system"
require gpg gnupg
require gpgv gpgv
[ "$(dpkg --print-architecture)" = amd64 ] ||
    skip "the i386 package installs in place of another on an amd64 system alone, not on $(dpkg --print-architecture)"
[ -f "$release/SHA256SUMS.asc" ] ||
    skip "no signed release in $release: package.reproducible packs it, and did not (its own output says why)"

debs=("$release"/swap-demo_*_amd64.deb "$release"/swap-demo_*_i386.deb)
for deb in "${debs[@]}"; do
    [ -f "$deb" ] || { echo "the release in $release has no $(basename "$deb")"; exit 1; }
done
version=$(dpkg-deb --field "${debs[0]}" Version) || exit 1

# The packages that the .debs depend on, without their versions, each of
# both architectures.
# shellcheck disable=SC2020 # A comma and a bar alike become a line feed.
depends=$(for deb in "${debs[@]}"; do dpkg-deb --field "$deb" Depends; done | tr ',|' '\n\n' |
    sed 's/(.*)//; s/[[:space:]]//g' | grep . | LC_ALL=C sort -u) && [ -n "$depends" ] || exit 1
# shellcheck disable=SC2001 # sed gives every line the architecture, which no expansion does.
includes=$(for arch in amd64 i386; do sed "s/\$/:$arch/" <<<"$depends"; done | paste -sd ,)
cached_debian_system "bookworm-apt-amd64-i386-$(paste -sd - <<<"$depends").tar" 'bookworm-*.tar' "the Debian 12 system" \
    --variant=apt --architectures=amd64,i386 --include="$includes" bookworm
root=$work/root
mkdir "$root" && tar -xf "$debian_system" -C "$root" || exit 1
# apt reads no source but the release's, so no run reaches a network.
: >"$root/etc/apt/sources.list" || exit 1

# The .sources file the README gives, for the release at file:/srv/swap-demo,
# and the keyring that the README's check of a download makes of the one key
# whose fingerprint a user compared (tests/lib.sh, download_check), here the
# key that the release ships, which this suite made, installed where the
# README's install line puts it, which the .sources file names.
stanza=$(awk '/^    Types: deb$/ { in_stanza = 1 } in_stanza && !/^    [A-Za-z-]+: / { exit }
    in_stanza { print substr($0, 5) }' "$source_dir/README.md")
keyring=$(sed -n 's/^Signed-By: //p' <<<"$stanza")
{ grep -qx 'URIs: .*' <<<"$stanza" && [[ $keyring == /etc/apt/keyrings/* ]]; } ||
    { echo "README.md gives no .sources file whose Signed-By is a key under /etc/apt/keyrings:"; echo "$stanza"; exit 1; }
read -r made installed < <(awk '/^    sudo install -D -m 644 [^ ]+ \/etc\/apt\/keyrings\// { print $6, $7; exit }' \
    "$source_dir/README.md")
[ "${installed-}" = "$keyring" ] ||
    { echo "README.md installs no keyring as $keyring, which its .sources file names: ${made-} ${installed-}"; exit 1; }
fingerprint=$(gpg --batch --with-colons --show-keys "$release/swap-demo-release-key.asc" 2>/dev/null |
    awk -F : '$1 == "fpr" { print $10; exit }')
new_gnupg_home "$work/user" && cp -a "$release" "$work/download" || exit 2
GNUPGHOME=$work/user download_check "$source_dir" README.md "$work/download" "$fingerprint" ||
    { echo "README.md's check of a download refuses the release"; exit 1; }
# shellcheck disable=SC2001 # sed replaces the stanza's URIs line alone, which no expansion finds.
sed 's|^URIs: .*|URIs: file:/srv/swap-demo|' <<<"$stanza" >"$root/etc/apt/sources.list.d/swap-demo.sources" &&
    install -D -m 644 "$work/download/$made" "$root$keyring" || exit 1

# Before each helper it starts, apt marks every descriptor up to the limit
# on open files close-on-exec, one call each: under a limit as high as the
# suite may inherit (tens of thousands), that is most of what apt-get update
# costs here. The system runs apt under a login's limit on Debian, 1024.
[ "$(ulimit -n)" -le 1024 ] || ulimit -n 1024 || exit 2
in_root() { DEBIAN_FRONTEND=noninteractive chroot "$root" "$@"; }
apt_get() { in_root apt-get -q -y -o Dpkg::Use-Pty=false "$@"; }
# Lays the repository REPOSITORY in the system as the release's, with
# apt's lists emptied, as on a system that has never read it.
offer() {  # offer REPOSITORY
    rm -rf "$root/srv/swap-demo" "$root/var/lib/apt/lists" &&
        mkdir -p "$root/var/lib/apt/lists/partial" && cp -a "$1" "$root/srv/swap-demo"
}

# The repository signed by another key, not signed at all, and with its
# Packages changed after signing, each with the error apt must give.
export GNUPGHOME=$work/gnupg
new_gnupg_home "$GNUPGHOME" && other_key=$(make_signing_key "another key than the release's") || exit 1
cp -a "$release" "$work/other_key" &&
    "$source_dir/packaging/machinery" signature sign "$other_key" "$work/other_key" >/dev/null || exit 1
cp -a "$release" "$work/unsigned" && rm "$work/unsigned/InRelease" "$work/unsigned/Release.gpg" || exit 1
cp -a "$release" "$work/changed" && sed -i "s/^Version: $version\$/Version: ${version%?}9/" "$work/changed/Packages" &&
    ! cmp -s "$release/Packages" "$work/changed/Packages" || exit 1
refusals=(
    "other_key|NO_PUBKEY ${other_key: -16}|E: The repository 'file:/srv/swap-demo ./ InRelease' is not signed."
    "unsigned||E: The repository 'file:/srv/swap-demo ./ Release' is not signed."
    "changed||E: Failed to fetch file:/srv/swap-demo/./Packages  Hash Sum mismatch"
)
for refusal in "${refusals[@]}"; do
    IFS='|' read -r repository also error <<<"$refusal"
    offer "$work/$repository" || exit 1
    apt_get update >"$work/update.log" 2>&1
    status=$?
    echo "apt-get update, of the repository $repository: status $status"
    grep -E '^(E|W): ' "$work/update.log"
    if [ "$status" -eq 0 ] || ! grep -qxF -- "$error" "$work/update.log" ||
        { [ -n "$also" ] && ! grep -qF -- "$also" "$work/update.log"; }; then
        fail "apt-get update does not refuse the repository $repository with \"$error\" $also:"
        cat "$work/update.log"
    fi
    apt_get install swap-demo >"$work/install.log" 2>&1 &&
        fail "apt-get install installs swap-demo from the repository $repository: $(cat "$work/install.log")"
done

# A system that added 1.0.1's repository, whose suite was Debian's stable,
# then meets the release's, whose suite is its own, and whose codename is
# the same: Debian 12's apt takes the change without a word, and the line
# that the README gives an apt that refuses it runs cleanly. 1.0.1's stands
# as the release with Release saying so, signed again with the release's
# own key, which the reproducibility check keeps beside it.
old_suite=$work/old_suite
{ new_gnupg_home "$work/release-gnupg" &&
    GNUPGHOME=$work/release-gnupg gpg --batch --import "$(dirname "$release")/signing-key" 2>/dev/null &&
    release_key=$(GNUPGHOME=$work/release-gnupg gpg --batch --with-colons --list-secret-keys |
        awk -F : '$1 == "fpr" { print $10; exit }') &&
    cp -a "$release" "$old_suite" && sed -i 's/^Suite: swap-demo$/Suite: stable/' "$old_suite/Release" &&
    ! cmp -s "$release/Release" "$old_suite/Release" &&
    GNUPGHOME=$work/release-gnupg "$source_dir/packaging/machinery" signature sign "$release_key" "$old_suite" >/dev/null; } ||
    { echo "cannot make 1.0.1's repository of the release, signed with its key"; exit 1; }
accept_suite=$(sed -n 's/^    sudo \(apt-get update --allow-releaseinfo-change-suite\)$/\1/p' "$source_dir/README.md")
[ -n "$accept_suite" ] || { echo "README.md gives no line that accepts the repository's new suite"; exit 1; }
{ offer "$old_suite" && apt_get update >"$work/update.log" 2>&1; } ||
    { cat "$work/update.log"; echo "apt-get update does not accept 1.0.1's repository"; exit 1; }
# The repository's Release as apt keeps it.
kept_suite() { cat "$root"/var/lib/apt/lists/*_InRelease 2>/dev/null | sed -n 's/^Suite: //p'; }
[ "$(kept_suite)" = stable ] || fail "apt keeps no Release of 1.0.1's repository whose suite is stable: $(kept_suite)"
rm -rf "$root/srv/swap-demo" && cp -a "$release" "$root/srv/swap-demo" || exit 2
{ apt_get update >"$work/update.log" 2>&1 && ! grep -qE '^(E|W): ' "$work/update.log" && [ "$(kept_suite)" = swap-demo ]; } ||
    fail "apt-get update does not take the release's repository in place of 1.0.1's: $(cat "$work/update.log")"
read -ra accept_suite <<<"$accept_suite"
{ in_root "${accept_suite[@]}" >"$work/update.log" 2>&1 && ! grep -qE '^(E|W): ' "$work/update.log"; } ||
    fail "the README's line, ${accept_suite[*]}, does not run cleanly: $(cat "$work/update.log")"

# The release's repository, as it is: apt takes it without a word against
# it, and installs each architecture's package, with the pins of a user who
# keeps every package of Debian's stable, and of its codename, away: none of
# them matches the release's repository, whose suite is its own.
offer "$release" || exit 1
printf 'Package: *\nPin: release %s\nPin-Priority: -1\n\n' a=stable n=bookworm >"$root/etc/apt/preferences.d/debian-stable" ||
    exit 2
{ apt_get update >"$work/update.log" 2>&1 && ! grep -qE '^(E|W): ' "$work/update.log"; } ||
    { cat "$work/update.log"; echo "apt-get update does not accept the release's repository cleanly"; exit 1; }
echo "apt-get update accepts the release's repository"
# The installed package, as ARCH VERSION.
# shellcheck disable=SC2016 # The ${...} fields are dpkg-query's, not the shell's.
installed() { in_root dpkg-query --show --showformat='${Architecture} ${Version}' swap-demo 2>/dev/null; }
{ apt_get install swap-demo >"$work/install.log" 2>&1 && [ "$(installed)" = "amd64 $version" ]; } ||
    { cat "$work/install.log"; echo "apt-get install swap-demo does not install the amd64 package $version"; exit 1; }
bash "$source_dir/tests/program_runs.sh" complete chroot "$root" swap-demo ||
    fail "the amd64 swap-demo that apt installed does not give the complete run"
{ in_root dpkg --add-architecture i386 && apt_get update >"$work/update.log" 2>&1 &&
    apt_get install swap-demo:i386 >"$work/install.log" 2>&1 && [ "$(installed)" = "i386 $version" ]; } ||
    { cat "$work/update.log" "$work/install.log"; echo "apt-get install swap-demo:i386 does not install the i386 package in place of the amd64 one"; exit 1; }
# The system's own loader of 32-bit x86 programs runs here only if the
# kernel runs such code.
if in_root /lib/ld-linux.so.2 --help >/dev/null 2>&1; then
    run_i386=(chroot "$root" swap-demo)
elif have qemu-i386 qemu-user; then
    run_i386=(qemu-i386 -L "$root" "$root/usr/bin/swap-demo")
fi
if [ -n "${run_i386-}" ]; then
    bash "$source_dir/tests/program_runs.sh" complete "${run_i386[@]}" ||
        fail "the i386 swap-demo that apt installed does not give the complete run: ${run_i386[*]}"
fi

# The release's signature, as ./package --check checks it, against the
# keyring that apt was given, with SHA256SUMS as it is and with one byte
# changed.
verify() { "$source_dir/packaging/machinery" signature verify "$1/swap-demo.buildinfo" "$work/download/$made"; }
verify "$release" >"$work/verify.log" 2>&1 ||
    fail "the release's signature does not hold against the keyring apt was given: $(cat "$work/verify.log")"
mkdir "$work/changed-sums" && cp "$release/SHA256SUMS.asc" "$release/swap-demo.buildinfo" "$work/changed-sums/" &&
    changed_byte "$release/SHA256SUMS" >"$work/changed-sums/SHA256SUMS" || exit 1
verify "$work/changed-sums" >"$work/verify.log" 2>&1 ||
    grep -q 'a signature in it does not match the file' "$work/verify.log" ||
    fail "the release's signature is not refused for a SHA256SUMS with one byte changed, as one that does not match it:" \
        "$(cat "$work/verify.log")"

[ "$failed" -eq 0 ] && echo "apt refuses each bad repository, takes the release's and installs and runs its amd64" \
    "and i386 packages; its signature holds SHA256SUMS to itself"
finish
