"""Makes a release's directory an apt repository of the .debs in it, as they
lie there: a flat repository, which apt reads from the directory itself
(`Suites: ./` in a deb822 .sources file, no components), so that a release
published at one address is installed from with apt, and a release
published in its place is what `apt upgrade` offers next. It writes the
index of the .debs, `Packages`, and `Release`, which gives that index's
digest and is what signature.py signs.

The repository is made with apt-ftparchive, from apt-utils, apt's own tool
for indexing a directory of packages, rather than with reprepro: reprepro
keeps a database of its own, is given each package to include and lays the
packages out in a pool of its own, which suits an archive that lives from
one upload to the next; a release is made whole from a directory of
packages every time, which is what apt-ftparchive indexes, with nothing kept
between runs.

Both files are the same bytes from every build of a commit: the index's
entries are sorted, as apt-ftparchive gives them in the order it reads the
directory, and the date of Release is SOURCE_DATE_EPOCH's, where
apt-ftparchive would write the time of the run. Origin, Label, Suite and
Codename are the same in every release, as apt refuses, until told to
accept it, an update in which a repository it knows changes one of them
(Debian 12's apt takes a change of Suite alone, where Codename stays); Suite
and Codename are the project's own name, never one of Debian's suites
(stable, testing, a codename), so that no pin that a user gives Debian's
archive matches this repository too. Release carries no Valid-Until
(CONTRIBUTING.md, "Making and checking a release", says why). Only SHA-256
digests are given, as in SHA256SUMS: apt trusts no weaker one, and MD5,
SHA-1 or SHA-512 beside it would add nothing.

usage: machinery apt-repository DIR
  writes DIR/Packages and DIR/Release, from the .debs in DIR, and prints
  their names, one a line
"""

import glob
import os
import subprocess
import sys
import tempfile
import time

from debian import deb822

DIGESTS = [f"-oAPT::FTPArchive::{digest}=false" for digest in ("MD5", "SHA1", "SHA512")]
NAME = "swap-demo"


def sorted_index(index):
    """The entries of an index of packages, each as its library writes it,
    in the order of their text, which does not follow the order in which
    apt-ftparchive read the directory."""
    entries = [
        entry.dump() for entry in deb822.Packages.iter_paragraphs(index.splitlines(keepends=True), use_apt_pkg=False)
    ]
    return "".join(entry + "\n" for entry in sorted(entries, key=lambda entry: entry.encode()))


def release_fields(epoch):
    """apt-ftparchive's options for the fields of Release."""
    date = time.strftime("%a, %d %b %Y %H:%M:%S UTC", time.gmtime(int(epoch)))
    fields = {"Origin": NAME, "Label": NAME, "Suite": NAME, "Codename": NAME, "Date": date}
    return [f"-oAPT::FTPArchive::Release::{field}={value}" for field, value in fields.items()]


def main(program, arguments):
    if len(arguments) != 1:
        print(f"usage: {program} DIR", file=sys.stderr)
        return 2
    folder = arguments[0]
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        print(f"{program}: SOURCE_DATE_EPOCH, the date of Release, is not set", file=sys.stderr)
        return 1
    debs = sorted(os.path.basename(deb) for deb in glob.glob(os.path.join(folder, "*.deb")))
    if not debs:
        print(f"{program}: no .deb in {folder} to make a repository of", file=sys.stderr)
        return 1
    # apt-ftparchive indexes every .deb under the folder it is given, and
    # the release's sources/ holds Debian's own packages of the libraries'
    # sources, which the repository must not offer in place of Debian's: it
    # indexes a folder of links to the release's own .debs instead, named as
    # they are.
    with tempfile.TemporaryDirectory() as own_debs:
        for deb in debs:
            os.symlink(os.path.abspath(os.path.join(folder, deb)), os.path.join(own_debs, deb))
        index = subprocess.run(
            ["apt-ftparchive", *DIGESTS, "packages", "."], cwd=own_debs, check=True, capture_output=True, text=True
        ).stdout
    packages = sorted_index(index)
    entries = packages.count("\nPackage: ") + packages.startswith("Package: ")
    if entries != len(debs):
        print(f"{program}: Packages has {entries} entries for {len(debs)} .debs", file=sys.stderr)
        return 1
    with open(os.path.join(folder, "Packages"), "w", encoding="utf-8") as file:
        file.write(packages)
    # apt-ftparchive lists every index it finds in the directory, so Release
    # is written once it has answered: it would list itself, half-written.
    release = subprocess.run(
        ["apt-ftparchive", *DIGESTS, *release_fields(epoch), "release", "."],
        cwd=folder,
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    if not any(line.endswith(" Packages") for line in release.splitlines()):
        print(f"{program}: Release does not list Packages", file=sys.stderr)
        return 1
    with open(os.path.join(folder, "Release"), "w", encoding="utf-8") as file:
        file.write(release.rstrip("\n") + "\n")
    print("Packages\nRelease")
    return 0
