#!/usr/bin/env bash
# Shows that Debian's dnf and zypper install the release's .rpm packages as
# a user of Fedora, RHEL or openSUSE would, from the signed release that the
# reproducibility check packs, with no network: the key installed as the
# README says, the one key of the fingerprint checked, and the release's
# .repo file, its address and its key's path made this check's own.
# - rpmlint, with the tree's configuration, reports no error on any .rpm,
#   and `rpm -K` with the key imported calls each one's signature OK.
# - dnf installs swap-demo into an empty installroot, the program writes its
#   91 bytes, dnf upgrades it from the repository of a later version (a
#   package of the check's own, signed with the release's key) and removes
#   it; it installs the aarch64 package too, which qemu-user runs.
# - zypper, given the key as rpm imports it and never told to import keys
#   itself, installs it into a root of its own, and the program runs.
# - Both refuse, with their own words, which the output shows: a package
#   signed by another key, an unsigned package, a repository whose
#   repomd.xml was changed after it was signed, and a package signed by a
#   second key that was added to the key file, as the README's steps keep
#   only the key of the fingerprint checked.
#
# usage: rpm_install.sh SOURCE_DIR STORE
#   STORE  the reproducibility check's store: the signed release in
#          STORE/first and the key that signed it, STORE/signing-key
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR STORE" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) && store=$(cd "$2" && pwd) || exit 2
release=$store/first
require dnf dnf
require zypper zypper
require rpmlint rpmlint
require rpmbuild rpm
require rpmsign rpm
require createrepo_c createrepo-c
require gpg gnupg
require qemu-aarch64 qemu-user
if [ ! -f "$release/swap-demo.repo" ] || [ ! -f "$release/repodata/repomd.xml.asc" ]; then
    echo "$release holds no signed rpm-md repository"
    exit 1
fi

# The release's key and another, each in a GnuPG home of this check's own.
export GNUPGHOME=$work/gnupg
new_gnupg_home "$GNUPGHOME" && gpg --batch --import "$store/signing-key" 2>/dev/null || exit 1
key=$(gpg --batch --with-colons --list-secret-keys | awk -F : '$1 == "fpr" { print $10; exit }')
other=$(make_signing_key "another key") && [ -n "$key" ] && [ -n "$other" ] || exit 1
expected=$(printf ' before swap:  a     b\n%11d%11d\n after swap:  a     b\n%11d%11d\n' 42 -7 -7 42)

# The key file that the README has a user install: of KEY_FILE, the one key
# whose fingerprint is the release's, armoured, as rpm reads it.
checked_key() {  # checked_key KEY_FILE OUTPUT
    local keyring=$work/checked-$RANDOM.kbx
    gpg --batch --no-default-keyring --keyring "$keyring" --import "$1" 2>/dev/null &&
        gpg --batch --no-default-keyring --keyring "$keyring" --armor --export --output "$2" "$key"
}
checked_key "$release/swap-demo-release-key.asc" "$work/RPM-GPG-KEY-swap-demo" || exit 1

shopt -s nullglob
rpms=("$release"/swap-demo-*.rpm)
[ ${#rpms[@]} -gt 0 ] || { echo "$release holds no .rpm"; exit 1; }
rpm --dbpath "$work/rpmdb" --import "$work/RPM-GPG-KEY-swap-demo" || exit 1
# rpmlint checks each signature against the keys of rpm's database, which
# is the check's own, through the macros of a home of its own.
mkdir -p "$work/home" && echo "%_dbpath $work/rpmdb" >"$work/home/.rpmmacros" || exit 2
linted=$(HOME=$work/home rpmlint --config "$source_dir/packaging/rpm/rpmlint.toml" "${rpms[@]}" 2>&1)
grep -q ' 0 errors,' <<<"$linted" || fail "rpmlint reports errors:"$'\n'"$linted"
for rpm_file in "${rpms[@]}"; do
    said=$(rpm --dbpath "$work/rpmdb" -K "$rpm_file" 2>&1)
    [[ $said == *": digests signatures OK" ]] || fail "rpm -K does not call $(basename "$rpm_file")'s signature OK: $said"
done

# The release's .repo file, but for its address, DIR, and its key's path,
# for a root ROOT whose repository folder is REPOS.
repo_file() {  # repo_file DIR ROOT REPOS
    mkdir -p "$2$3" &&
        sed -e "s|^baseurl=.*|baseurl=file://$1/|" -e "s|^gpgkey=.*|gpgkey=file://$work/RPM-GPG-KEY-swap-demo|" \
            "$release/swap-demo.repo" >"$2$3/swap-demo.repo"
}
# A repository like the release's in DIR, of the .rpm files given, signed
# with the release's key, and its .repo file for ROOT.
repository() {  # repository DIR ROOT REPOS RPM...
    local dir=$1 root=$2 repos=$3
    shift 3
    mkdir -p "$dir" && cp "$@" "$dir"/ &&
        createrepo_c --quiet --no-database --simple-md-filenames "$dir" &&
        gpg --batch --yes --local-user "$key" --armor --detach-sign --output "$dir/repodata/repomd.xml.asc" \
            "$dir/repodata/repomd.xml" && repo_file "$dir" "$root" "$repos"
}
dnf_in() {  # dnf_in ROOT [--forcearch ARCH] COMMAND...
    local root=$1
    shift
    dnf -y --installroot="$root" --releasever=40 --setopt=reposdir="$root/etc/yum.repos.d" \
        --setopt=cachedir="$root/var/cache/dnf" --setopt=install_weak_deps=False "$@"
}
zypper_in() {  # zypper_in ROOT COMMAND...
    local root=$1
    shift
    zypper --root "$root" --non-interactive "$@"
}
runs() {  # runs WHAT PROGRAM...
    local said
    "${@:2}" >"$work/out" || { fail "$1 fails"; return; }
    said=$(cat "$work/out")
    if [ "$said" != "$expected" ] || [ "$(wc -c <"$work/out")" -ne 91 ]; then
        fail "$1 does not write its 91 bytes: $said"
    fi
}
native=$release/$(cd "$release" && echo swap-demo-*.x86_64.rpm)

# dnf, from the release's own repository as it is published: install, run,
# upgrade, remove; and the aarch64 package, run by qemu-user.
root=$work/dnf-root
repo_file "$release" "$root" /etc/yum.repos.d || exit 1
if dnf_in "$root" install swap-demo >"$work/dnf.log" 2>&1; then
    runs "the program that dnf installed" "$root/usr/bin/swap-demo"
else
    fail "dnf does not install swap-demo:"$'\n'"$(cat "$work/dnf.log")"
fi
# A later version: the same program, one release on, signed with the
# release's key.
version=$(rpm -qp --nosignature --queryformat '%{VERSION}' "$native") &&
    release_number=$(rpm -qp --nosignature --queryformat '%{RELEASE}' "$native") || exit 1
mkdir -p "$work/later/payload" && (cd "$work/later/payload" && rpm2cpio "$native" | cpio -idm --quiet) || exit 1
cat >"$work/later/later.spec" <<EOF
Name: swap-demo
Version: $version
Release: $((release_number + 1))
Summary: swap-demo, one release on
License: MIT
%global debug_package %{nil}
%global __os_install_post %{nil}
%description
The same program, one release on.
%install
install -D -m 755 $work/later/payload/usr/bin/swap-demo %{buildroot}/usr/bin/swap-demo
%files
/usr/bin/swap-demo
EOF
later=$work/later/top/RPMS/x86_64/swap-demo-$version-$((release_number + 1)).x86_64.rpm
{ rpmbuild -bb --quiet --define "_topdir $work/later/top" --target x86_64 "$work/later/later.spec" &&
    rpmsign --define "_gpg_name $key" --define "__gpg $(command -v gpg)" --addsign "$later"; } >"$work/later.log" 2>&1 ||
    { cat "$work/later.log"; exit 1; }
repository "$work/later-repo" "$root" /etc/yum.repos.d "$later" || exit 1
if dnf_in "$root" upgrade swap-demo >"$work/dnf.log" 2>&1; then
    [ "$(rpm --root "$root" -q --queryformat '%{RELEASE}' swap-demo)" = $((release_number + 1)) ] ||
        fail "dnf upgrade left swap-demo at $(rpm --root "$root" -q swap-demo)"
else
    fail "dnf does not upgrade swap-demo from a later version:"$'\n'"$(cat "$work/dnf.log")"
fi
if dnf_in "$root" remove swap-demo >"$work/dnf.log" 2>&1; then
    [ ! -e "$root/usr/bin/swap-demo" ] || fail "dnf remove left $root/usr/bin/swap-demo"
else
    fail "dnf does not remove swap-demo:"$'\n'"$(cat "$work/dnf.log")"
fi
aarch64_root=$work/dnf-aarch64-root
repo_file "$release" "$aarch64_root" /etc/yum.repos.d || exit 1
if dnf_in "$aarch64_root" --forcearch aarch64 install swap-demo >"$work/dnf.log" 2>&1; then
    runs "the aarch64 program that dnf installed, under qemu-aarch64" qemu-aarch64 "$aarch64_root/usr/bin/swap-demo"
else
    fail "dnf does not install the aarch64 swap-demo:"$'\n'"$(cat "$work/dnf.log")"
fi

# zypper, from the release's own repository, once rpm has imported the key:
# install, run.
root=$work/zypper-root
repo_file "$release" "$root" /etc/zypp/repos.d && rpm --root "$root" --import "$work/RPM-GPG-KEY-swap-demo" || exit 1
if zypper_in "$root" install swap-demo >"$work/zypper.log" 2>&1; then
    runs "the program that zypper installed" "$root/usr/bin/swap-demo"
else
    fail "zypper does not install swap-demo:"$'\n'"$(cat "$work/zypper.log")"
fi

# The cases that both must refuse, each a repository of its own: columns,
# separated by "|", the case, how its .rpm or repository is made wrong and
# at which step, whether the key file holds a second key, and what dnf's and
# zypper's refusals must say.
# shellcheck disable=SC2317 # The cases below call these by their names.
other_signed() { rpmsign --define "_gpg_name $other" --define "__gpg $(command -v gpg)" --addsign "$1"/*.rpm >/dev/null; }
# shellcheck disable=SC2317 # The cases below call these by their names.
unsigned() { rpmsign --delsign "$1"/*.rpm >/dev/null; }
# shellcheck disable=SC2317 # The cases below call these by their names.
changed_after_signing() { sed -i 's|<revision>\([0-9]*\)</revision>|<revision>1\1</revision>|' "$1/repodata/repomd.xml"; }
refusals=(
    "a package signed by another key|other_signed|rpm||GPG check FAILED|public key is not available"
    "an unsigned package|unsigned|rpm||GPG check FAILED|File is unsigned"
    "a repository whose repomd.xml was changed after it was signed|changed_after_signing|repository||repomd.xml GPG signature verification error|Signature verification failed for file 'repomd.xml'"
    "a package signed by a second key added to the key file|other_signed|rpm|second key|GPG check FAILED|public key is not available"
)
for refusal in "${refusals[@]}"; do
    IFS='|' read -r what make_wrong step second dnf_says zypper_says <<<"$refusal"
    for client in dnf zypper; do
        case_dir=$work/case-$client-$make_wrong-${second:+second}
        root=$case_dir/root repos=/etc/yum.repos.d
        [ $client = dnf ] || repos=/etc/zypp/repos.d
        mkdir -p "$case_dir/rpms" && cp "$native" "$case_dir/rpms"/ || exit 1
        [ "$step" != rpm ] || "$make_wrong" "$case_dir/rpms" || exit 1
        repository "$case_dir/repo" "$root" "$repos" "$case_dir/rpms"/*.rpm || exit 1
        [ "$step" != repository ] || "$make_wrong" "$case_dir/repo" || exit 1
        key_file=$work/RPM-GPG-KEY-swap-demo
        if [ -n "$second" ]; then
            # The key file, the other key added, as the README's steps keep it.
            cat "$release/swap-demo-release-key.asc" <(gpg --batch --armor --export "$other") >"$case_dir/keys.asc" &&
                checked_key "$case_dir/keys.asc" "$case_dir/RPM-GPG-KEY-swap-demo" || exit 1
            kept=$(gpg --batch --with-colons --show-keys "$case_dir/RPM-GPG-KEY-swap-demo" |
                awk -F : '$1 == "pub" { primary = 1 } $1 == "fpr" && primary { print $10; primary = 0 }')
            [ "$kept" = "$key" ] || fail "the README's steps keep other keys than the release's of a key file with two: $kept"
            key_file=$case_dir/RPM-GPG-KEY-swap-demo
            sed -i "s|^gpgkey=.*|gpgkey=file://$key_file|" "$root$repos/swap-demo.repo" || exit 1
        fi
        if [ $client = dnf ]; then
            dnf_in "$root" install swap-demo >"$case_dir/said" 2>&1
        else
            rpm --root "$root" --import "$key_file" && zypper_in "$root" install swap-demo >"$case_dir/said" 2>&1
        fi
        status=$?
        says=$dnf_says
        [ $client = dnf ] || says=$zypper_says
        if [ "$status" -eq 0 ] || [ -e "$root/usr/bin/swap-demo" ]; then
            fail "$client installs $what:"$'\n'"$(cat "$case_dir/said")"
        elif ! grep -qF -- "$says" "$case_dir/said"; then
            fail "$client refuses $what, but not saying \"$says\":"$'\n'"$(cat "$case_dir/said")"
        else
            echo "$client refuses $what, with status $status:"
            grep -iE 'signature|gpg|key|verif|fail|error' "$case_dir/said" | sort -u | head -n 6 | sed 's/^/  /'
        fi
    done
done

[ "$failed" -eq 0 ] && echo "dnf and zypper install, run, upgrade and remove the release's .rpm, and refuse each bad one"
finish
