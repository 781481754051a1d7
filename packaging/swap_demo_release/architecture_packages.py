"""Debian's own packages of the libraries the program links, for each
architecture it has a .deb for: the packages' symbols files are what
dpkg-shlibdeps gives that .deb's Depends from (packaging/debian/
depends.cmake.in).

A symbols file names, for each symbol of a library, the least version of its
package that has it, so that Depends asks for no newer library than the
program's symbols need. The cross compiler's library packages
(libc6-arm64-cross, ...) carry shlibs files alone, from which dpkg-shlibdeps
can only ask for the version the compiler links against (libc6 (>= 2.36))
or for none (libstdc++6). So the packages of the architecture itself are
fetched by an apt of that architecture alone (private_apt.py), so that this
machine's dpkg never learns of the architecture. The packages this machine
has installed, of its own architecture or a foreign one (32-bit Wine brings
i386 ones), are not used: the Depends would then follow whatever this
machine has (packaging/debian/depends.cmake.in hides them from
dpkg-shlibdeps).

With them comes the architecture's libgtest-dev, GoogleTest as Debian builds
it, which a cross tree links its unit tests against instead of compiling
GoogleTest's sources where it is the version of those sources
(tests/CMakeLists.txt): a tree's build then costs about half as much.

And the architecture's libc6-dev and linux-libc-dev: the C library's
headers, start files and static archives, and the kernel's headers that
those include, which a Linux cross target's statically linked programs are
compiled and linked against (cmake/linux-common.cmake says why). A static
link of the program takes crt1.o, crti.o, crtn.o, libc.a and libm.a of them,
and its sources include no other package's headers, so nothing more is
fetched for them.

The cache is $SWAP_DEMO_ARCHITECTURE_PACKAGES, or, where that is unset,
${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/architecture-packages: a directory for
each architecture, holding the entry of the versions last fetched, named by
them (libc6=2.36-9+deb12u15,libstdc++6=12.2.0-14,...), and `current`, a link
to it, which builds read. An entry holds each package as apt names it
(libc6_2.36-9+deb12u15_arm64.deb) and beside it its tree as `dpkg-deb
--raw-extract` unpacks it, its control files, the symbols file among them,
in DEBIAN/. An entry appears whole or not at all, so one that is there is
complete, and a build reads it without a network. A fetch that finds the
archive's versions moved removes the entry it replaces, which no build reads
any more.

usage: machinery architecture-packages fetch ARCH...
           asks the archive which versions it has now and downloads ARCH's
           packages into the cache, unless they are there
       machinery architecture-packages trees ARCH
           ARCH's unpacked packages, one a line
       machinery architecture-packages list ARCH
           "PACKAGE VERSION" of each package fetched for ARCH, one a line
       machinery architecture-packages cache
           the cache's directory
Only fetch uses the network. trees and list read the current entry, and
fail, saying which command fetches the packages, when there is none.
"""

import glob
import os
import shutil
import subprocess
import tempfile

from .cli import Refusal, run
from .private_apt import LATER_SUITES, PrivateApt, cache_of, fetch_command, new_entry, point_current

# The libraries that g++ links a C++ program against: the C library, the
# C++ library and GCC's runtime, which the C++ library's exceptions need;
# each has a symbols file. Then GoogleTest, and what a static program is
# compiled and linked against.
LIBRARIES = ("libc6", "libstdc++6", "libgcc-s1")
PACKAGES = (*LIBRARIES, "libgtest-dev", "libc6-dev", "linux-libc-dev")
VARIABLE = "SWAP_DEMO_ARCHITECTURE_PACKAGES"


def cache():
    return cache_of(VARIABLE, "architecture-packages")


def fetched(arch):
    """ARCH's current entry, resolved; stops, saying how to fetch it,
    unless each of its packages is there: an entry fetched before a package
    joined the list lacks it."""
    entry = os.path.join(cache(), arch, "current")
    missing = [package for package in PACKAGES if not glob.glob(f"{glob.escape(entry)}/{package}_*.deb")]
    if missing:
        raise Refusal(
            f"Debian's {arch} packages {' '.join(missing)} are not in {cache()}, from which the {arch} .deb takes its"
            " Depends and against which its static programs are built; fetch them (with a network) by: "
            + fetch_command(VARIABLE, "architecture-packages", arch)
        )
    return os.path.realpath(entry)


def trees(arch):
    """ARCH's unpacked packages, one a line."""
    entry = fetched(arch)
    for deb in sorted(glob.glob(f"{glob.escape(entry)}/*.deb")):
        print(deb.removesuffix(".deb"))


def packages(arch):
    """Each package's name and version, as its unpacked control file gives
    them: dpkg-deb would unpack each package's control archive again."""
    # Imported here: the .deb's packing asks trees of every architecture,
    # which needs none of python3-debian, whose import would cost that
    # question most of its time.
    from debian import deb822

    entry = fetched(arch)
    for deb in sorted(glob.glob(f"{glob.escape(entry)}/*.deb")):
        with open(os.path.join(deb.removesuffix(".deb"), "DEBIAN", "control"), "rb") as file:
            control = deb822.Deb822(file)
        yield control["Package"], control["Version"]


def list_packages(arch):
    for package, version in packages(arch):
        print(package, version)


def candidate_versions(apt):
    """PACKAGE=VERSION of each package, or nothing where the apt knows
    none of one."""
    versions = [f"{package}={apt.candidate(package)}" for package in PACKAGES]
    return [] if any(version.endswith("=") for version in versions) else versions


def fetch_one(arch):
    folder = os.path.join(cache(), arch)
    os.makedirs(folder, exist_ok=True)
    # An architecture's folder that holds packages but no entry says no
    # versions, so it cannot tell whether they are current: it is made anew.
    if not os.path.lexists(os.path.join(folder, "current")) and glob.glob(f"{glob.escape(folder)}/*.deb"):
        print(f"{arch}: replacing a cache entry that does not say its versions")
        shutil.rmtree(folder)
        os.mkdir(folder)
    # The private apt works in a directory of its own (private_apt.py says
    # why). The entry is made beside where it goes, and renamed there once
    # whole.
    with tempfile.TemporaryDirectory() as scratch:
        apt = PrivateApt(scratch, arch)
        apt.get("update")
        versions = candidate_versions(apt)
        for suite in LATER_SUITES if not versions else ():
            apt.use_suite(suite)
            apt.get("update")
            codename = apt.suite_holding(suite, arch)
            versions = candidate_versions(apt) if codename else []
            if versions:
                print(f"{arch}: this machine's release has none of the packages: taking them from {codename} ({suite})")
                break
        if not versions:
            raise Refusal(f"no release of the archive holds {' '.join(PACKAGES)} for {arch}")
        key = ",".join(versions)
        current = (
            os.readlink(os.path.join(folder, "current")) if os.path.islink(os.path.join(folder, "current")) else ""
        )
        if os.path.isdir(os.path.join(folder, key)):
            point_current(folder, key)
            print(f"{arch}: fetched already: {folder}/{key}, the archive's current versions")
            return
        if current:
            print(f"{arch}: the archive's versions have moved since {current}: fetching {key}")
        else:
            print(f"{arch}: fetching {key} into {folder}")
        with new_entry(folder, key) as staging:
            apt.get("download", *versions, cwd=apt.downloads)
            debs = sorted(glob.glob(f"{glob.escape(apt.downloads)}/*.deb"))
            for deb in debs:
                unpack(deb, arch, staging)
            if len(debs) != len(PACKAGES):
                raise Refusal(f"apt did not download each of {' '.join(PACKAGES)} for {arch}")
        point_current(folder, key)
        print(f"{arch}: fetched")


def unpack(deb, arch, staging):
    """Unpacks DEB beside its copy in STAGING. A package of every
    architecture's files, as Debian 13's linux-libc-dev is, serves each of
    them."""
    field = subprocess.run(["dpkg-deb", "--field", deb, "Architecture"], check=True, capture_output=True, text=True)
    architecture = field.stdout.strip()
    if architecture not in (arch, "all"):
        raise Refusal(f"{deb} is for {architecture}, not {arch}")
    name = os.path.basename(deb).removesuffix(".deb")
    shutil.copy(deb, staging)
    subprocess.run(["dpkg-deb", "--raw-extract", deb, os.path.join(staging, name)], check=True)
    if name.split("_")[0] in LIBRARIES and not os.path.isfile(os.path.join(staging, name, "DEBIAN", "symbols")):
        raise Refusal(f"{name} has no symbols file")


def fetch(*architectures):
    for arch in architectures:
        fetch_one(arch)


COMMANDS = {
    "fetch": (fetch, 1, None),
    "trees": (trees, 1, 1),
    "list": (list_packages, 1, 1),
    "cache": (lambda: print(cache()), 0, 0),
}


def main(program, arguments):
    return run(program, "fetch ARCH... | trees ARCH | list ARCH | cache", COMMANDS, arguments)
