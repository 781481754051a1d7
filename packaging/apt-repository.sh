#!/usr/bin/env bash
# Makes a release's directory an apt repository of the .debs in it, as they
# lie there: a flat repository, which apt reads from the directory itself
# (`Suites: ./` in a deb822 .sources file, no components), so that a release
# published at one address is installed from with apt, and a release
# published in its place is what `apt upgrade` offers next. It writes the
# index of the .debs, `Packages`, and `Release`, which gives that index's
# digest and is what packaging/swap_demo_release/signature.py signs.
#
# The repository is made with apt-ftparchive, from apt-utils, apt's own tool
# for indexing a directory of packages, rather than with reprepro: reprepro
# keeps a database of its own, is given each package to include and lays
# the packages out in a pool of its own, which suits an archive that lives
# from one upload to the next; a release is made whole from a directory of
# packages every time, which is what apt-ftparchive indexes, with nothing
# kept between runs.
#
# Both files are the same bytes from every build of a commit: the index's
# entries are sorted, as apt-ftparchive gives them in the order it reads the
# directory, and the date of Release is SOURCE_DATE_EPOCH's, where
# apt-ftparchive would write the time of the run. Origin, Label, Suite and
# Codename are the same in every release, as apt refuses, until told to
# accept it, an update in which a repository it knows changes one of them
# (Debian 12's apt takes a change of Suite alone, where Codename stays);
# Suite and Codename are the project's own name, never one of Debian's
# suites (stable, testing, a codename), so that no pin that a user gives
# Debian's archive matches this repository too. Release carries no
# Valid-Until (CONTRIBUTING.md, "Making and checking a release", says why).
# Only SHA-256 digests are given, as in SHA256SUMS: apt trusts no weaker
# one, and MD5, SHA-1 or SHA-512 beside it would add nothing.
#
# usage: apt-repository.sh DIR
#   writes DIR/Packages and DIR/Release, from the .debs in DIR, and prints
#   their names, one a line
set -euo pipefail
shopt -s inherit_errexit
[[ $# -eq 1 ]] || { echo "usage: $0 DIR" >&2; exit 2; }
[[ -n ${SOURCE_DATE_EPOCH-} ]] || { echo "$0: SOURCE_DATE_EPOCH, the date of Release, is not set" >&2; exit 1; }
cd "$1"
shopt -s nullglob
debs=(*.deb)
[[ ${#debs[@]} -gt 0 ]] || { echo "$0: no .deb in $1 to make a repository of" >&2; exit 1; }

digests=(-o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false -o APT::FTPArchive::SHA512=false)
# apt-ftparchive indexes every .deb under the folder it is given, and the
# release's sources/ holds Debian's own packages of the libraries' sources,
# which the repository must not offer in place of Debian's: it indexes a
# folder of links to the release's own .debs instead, named as they are.
own_debs=$(mktemp -d)
trap 'rm -rf -- "$own_debs"' EXIT
for deb in "${debs[@]}"; do
    ln -s -- "$PWD/$deb" "$own_debs/$deb"
done
# Each entry is a paragraph of its own; they are sorted as lines, each
# paragraph's lines joined by a character that no control field holds.
index=$(cd "$own_debs" && apt-ftparchive "${digests[@]}" packages .)
[[ -n $index ]] || { echo "$0: apt-ftparchive indexed none of the .debs in $1" >&2; exit 1; }
awk 'BEGIN { RS = ""; ORS = "\n" } { gsub(/\n/, "\001"); print }' <<<"$index" | LC_ALL=C sort |
    awk '{ gsub(/\001/, "\n"); print $0 "\n" }' >Packages
entries=$(grep -c '^Package: ' Packages)
[[ $entries -eq ${#debs[@]} ]] || { echo "$0: Packages has $entries entries for ${#debs[@]} .debs" >&2; exit 1; }

# apt-ftparchive lists every index it finds in the directory, so Release is
# written elsewhere first: it would list itself, half-written.
date=$(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S UTC')
release=$(apt-ftparchive "${digests[@]}" \
    -o APT::FTPArchive::Release::Origin=swap-demo \
    -o APT::FTPArchive::Release::Label=swap-demo \
    -o APT::FTPArchive::Release::Suite=swap-demo \
    -o APT::FTPArchive::Release::Codename=swap-demo \
    -o APT::FTPArchive::Release::Date="$date" \
    release .)
grep -q ' Packages$' <<<"$release" || { echo "$0: Release does not list Packages" >&2; exit 1; }
printf '%s\n' "$release" >Release
printf '%s\n' Packages Release
