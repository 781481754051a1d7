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
  their names, one a line, as make returns them
"""

import glob
import io
import os
import re
import subprocess
import tempfile
import time

from debian import deb822

from .cli import Refusal, run

DIGESTS = [f"-oAPT::FTPArchive::{digest}=false" for digest in ("MD5", "SHA1", "SHA512")]
NAME = "swap-demo"


def sorted_index(index):
    """The entries of an index of packages, as bytes, in the order of their
    text, which does not follow the order in which apt-ftparchive read the
    directory; each entry keeps apt-ftparchive's bytes, and python3-debian
    counts them."""
    entries = [entry + b"\n" for entry in re.split(rb"\n\n+", index.strip(b"\n")) if entry]
    packages = b"".join(entry + b"\n" for entry in sorted(entries, key=lambda entry: entry.replace(b"\n", b"\1")))
    paragraphs = deb822.Packages.iter_paragraphs(io.BytesIO(packages), use_apt_pkg=False)
    return packages, sum(1 for paragraph in paragraphs if "Package" in paragraph)


def release_fields(epoch):
    """apt-ftparchive's options for the fields of Release."""
    if not re.fullmatch(r"[0-9]+", epoch):
        raise Refusal(f"SOURCE_DATE_EPOCH, the date of Release, is not a count of seconds: {epoch}")
    date = time.strftime("%a, %d %b %Y %H:%M:%S UTC", time.gmtime(int(epoch)))
    fields = {"Origin": NAME, "Label": NAME, "Suite": NAME, "Codename": NAME, "Date": date}
    return [f"-oAPT::FTPArchive::Release::{field}={value}" for field, value in fields.items()]


def apt_ftparchive(folder, *arguments):
    return subprocess.run(["apt-ftparchive", *DIGESTS, *arguments], cwd=folder, check=True, capture_output=True).stdout


def make(folder):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        raise Refusal("SOURCE_DATE_EPOCH, the date of Release, is not set")
    fields = release_fields(epoch)
    debs = sorted(glob.glob("*.deb", root_dir=folder))
    if not debs:
        raise Refusal(f"no .deb in {folder} to make a repository of")
    # apt-ftparchive indexes every .deb under the folder it is given, and
    # the release's sources/ holds Debian's own packages of the libraries'
    # sources, which the repository must not offer in place of Debian's: it
    # indexes a folder of links to the release's own .debs instead, named as
    # they are.
    with tempfile.TemporaryDirectory() as own_debs:
        for deb in debs:
            os.symlink(os.path.abspath(os.path.join(folder, deb)), os.path.join(own_debs, deb))
        index = apt_ftparchive(own_debs, "packages", ".")
    if not index.strip():
        raise Refusal(f"apt-ftparchive indexed none of the .debs in {folder}")
    packages, entries = sorted_index(index)
    if entries != len(debs):
        raise Refusal(f"Packages has {entries} entries for {len(debs)} .debs")
    with open(os.path.join(folder, "Packages"), "wb") as file:
        file.write(packages)
    # apt-ftparchive lists every index it finds in the directory, so Release
    # is written once it has answered: it would list itself, half-written.
    release = apt_ftparchive(folder, *fields, "release", ".")
    if not any(line.endswith(b" Packages") for line in release.splitlines()):
        raise Refusal("Release does not list Packages")
    with open(os.path.join(folder, "Release"), "wb") as file:
        file.write(release.rstrip(b"\n") + b"\n")
    return ["Packages", "Release"]


def main(program, arguments):
    return run(program, "DIR", (lambda folder: print("\n".join(make(folder))), 1, 1), arguments)
