"""The sources that a release carries for the libraries its programs hold,
where their licences ask for the source (provenance.py's table of licences
says which, and which Debian package ships each as Debian builds
it: glibc's is glibc-source). Each is that package at the version of the
code the programs hold, as the archive ships it, fetched with a network by a
private apt (private_apt.py) into a cache that ./package reads without one.

The cache is $SWAP_DEMO_SOURCES, or, where that is unset,
${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/sources: each package as apt names
it (glibc-source_2.36-9+deb12u15_all.deb), which is its version's key, and
appears whole or not at all. A version that the archive no longer has
(glibc 2.36-8, which the cross toolchains of Debian 12 were built from, is
among them) cannot be fetched: the fetch leaves a note of it in the cache,
PACKAGE_VERSION.missing, so that ./package can say that a program holding it
cannot be released, not only that something is not fetched.

usage: machinery sources fetch [PACKAGE=VERSION...]
           downloads each package at its version, unless it is cached;
           without one, every version of each source that this machine's
           packages, and the packages that architecture_packages.py has fetched for the
           static programs to link, hold the code of. A version that no
           suite of the archive has is noted as missing, which fails nothing
       machinery sources wanted
           what fetch without a package fetches, "PACKAGE=VERSION" one a
           line, with no network
       machinery sources find PACKAGE=VERSION...
           for each, "PACKAGE=VERSION<tab>STATE<tab>DETAIL" and no network:
           fetched and the cached file, missing and what the fetch found, or
           unfetched and the command that fetches it
       machinery sources cache
           the cache's directory
"""

import glob
import os
import re
import shutil
import subprocess
import tempfile

from debian import deb822
from debian.debian_support import Version

from . import architecture_packages, provenance
from .checkout import targets
from .cli import Refusal, WrongUse, run
from .private_apt import LATER_SUITES, PrivateApt, cache_of, fetch_command, this_architecture

VARIABLE = "SWAP_DEMO_SOURCES"


def cache():
    return cache_of(VARIABLE, "sources")


def cached_file(package, version):
    """The cached file of PACKAGE at VERSION, as apt names it, and the note
    of its being missing."""
    stem = f"{cache()}/{package}_{version.replace(':', '%3a')}"
    return stem + "_all.deb", stem + ".missing"


def holds_archives(files):
    """Whether a package's files hold archives or object files, as a link
    takes."""
    return any(re.search(r"\.[ao]$", file) for file in files)


def code_sources(built_from, built_using):
    """Each "SOURCE VERSION" that a package holds the code of: its source's,
    and each of its Built-Using."""
    yield built_from
    for relation in deb822.PkgRelation.parse_relations(built_using) if built_using.strip() else []:
        for alternative in relation:
            if alternative.get("version") and alternative["version"][0] == "=":
                yield f"{alternative['name']} {alternative['version'][1]}"


def wanted():
    """Every PACKAGE=VERSION that a program built here may need: for each
    source whose source is shipped, each version of it that a package which
    ships archives or object files, as a link takes, holds the code of.
    Those are the installed packages built from it or naming it in their
    Built-Using, and those that architecture_packages.py has unpacked for the
    architectures whose static programs are linked against them. The
    others' are not: this machine's own architecture's, whose native
    programs link the installed C library. Nor are those of a toolchain's
    Debian 13 system (toolchain_system.py): the only C library it holds is
    its cross compiler's own, which no program takes."""
    shipped_packages = provenance.shipped_sources()
    shipped = {source for source, _ in shipped_packages}
    found = set()
    fields = "${Package}:${Architecture}\\t${source:Package} ${source:Version}\\t${Built-Using}\\n"
    installed = subprocess.run(["dpkg-query", "--show", f"--showformat={fields}"], check=True, capture_output=True)
    for line in installed.stdout.decode().splitlines():
        name, built_from, built_using = line.split("\t")
        held = {code for code in code_sources(built_from, built_using) if code.split(" ")[0] in shipped}
        if held:
            files = subprocess.run(["dpkg-query", "--listfiles", name], capture_output=True, text=True).stdout
            found |= held if holds_archives(files.splitlines()) else set()
    for arch in targets("fetched-libc-architectures"):
        # An architecture whose packages are not fetched holds nothing here.
        try:
            entry = architecture_packages.fetched(arch)
        except Refusal:
            continue
        for tree in sorted(glob.glob(f"{glob.escape(entry)}/*.deb")):
            tree = tree.removesuffix(".deb")
            files = [os.path.join(folder, name) for folder, _, names in os.walk(tree) for name in names]
            if holds_archives(files):
                with open(os.path.join(tree, "DEBIAN", "control"), "rb") as file:
                    control = deb822.Deb822(file)
                source = control.get("Source", control["Package"])
                found_version = re.fullmatch(r"(\S+) \((\S+)\)", source)
                source, version = found_version.groups() if found_version else (source, control["Version"])
                found.add(f"{source} {version}")
    held = [code.split(" ") for code in found]
    return sorted(
        f"{package}={version}"
        for shipped_source, package in shipped_packages
        for source, version in held
        if source == shipped_source
    )


def fetch(*wanted_versions):
    if not wanted_versions:
        wanted_versions = wanted()
        if not wanted_versions:
            raise Refusal("this machine's packages hold no source that a release ships")
    else:
        check_wanted(wanted_versions)
    todo = []
    for wanted_one in wanted_versions:
        package, version = wanted_one.split("=", 1)
        if os.path.isfile(cached_file(package, version)[0]):
            print(f"{package} {version}: fetched already")
        else:
            todo.append(wanted_one)
    if not todo:
        return
    os.makedirs(cache(), exist_ok=True)
    arch = this_architecture()
    with tempfile.TemporaryDirectory() as scratch:
        apt = PrivateApt(scratch, arch)
        for suite in ("this", *LATER_SUITES):
            if suite != "this":
                apt.use_suite(suite)
            apt.get("update")
            left = []
            for wanted_one in todo:
                package, version = wanted_one.split("=", 1)
                versions = apt.offered(package)
                if version not in versions:
                    # No later release holds a version older than this one's
                    # newest: one older is gone from the archive, and no later
                    # suite is asked for it.
                    newest = max(versions, key=Version, default="")
                    if suite == "this" and newest and Version(version) < Version(newest):
                        note_missing(package, version, f"gone from the archive, whose newest {package} is {newest}")
                    else:
                        left.append(wanted_one)
                    continue
                print(f"{package} {version}: fetching into {cache()}" + ("" if suite == "this" else f", from {suite}"))
                download(apt, package, version)
            todo = left
            if not todo:
                break
    for wanted_one in todo:
        package, version = wanted_one.split("=", 1)
        note_missing(
            package, version, "in none of the archive's suites asked: this release's, " + ", ".join(LATER_SUITES)
        )


def download(apt, package, version):
    for old in glob.glob(f"{glob.escape(apt.downloads)}/*.deb"):
        os.remove(old)
    apt.get("download", f"{package}={version}", cwd=apt.downloads)
    debs = glob.glob(f"{glob.escape(apt.downloads)}/*.deb")
    shown = subprocess.run(["dpkg-deb", "--show", "--showformat=${Package}=${Version}", *debs[:1]], capture_output=True)
    if len(debs) != 1 or shown.stdout.decode() != f"{package}={version}":
        raise Refusal(f"apt did not download {package} {version}")
    partial = os.path.join(cache(), f".fetch.{os.getpid()}")
    shutil.copy(debs[0], partial)
    file, note = cached_file(package, version)
    os.replace(partial, file)
    if os.path.exists(note):
        os.remove(note)


def note_missing(package, version, reason):
    """Notes PACKAGE at VERSION as missing from the archive, saying why."""
    with open(cached_file(package, version)[1], "w") as file:
        file.write(reason + "\n")
    print(f"{package} {version}: missing: {reason}")


def state_of(wanted_one):
    """Whether PACKAGE=VERSION is fetched, with the cached file, missing,
    with what the fetch found, or unfetched, with the command that fetches
    it."""
    check_wanted([wanted_one])
    file, note = cached_file(*wanted_one.split("=", 1))
    if os.path.isfile(file):
        return "fetched", file
    if os.path.isfile(note):
        with open(note) as missing:
            return "missing", missing.read().rstrip()
    return "unfetched", fetch_command(VARIABLE, "sources", wanted_one)


def find(*wanted_versions):
    check_wanted(wanted_versions)
    for wanted_one in wanted_versions:
        print("\t".join((wanted_one, *state_of(wanted_one))))


def check_wanted(wanted_versions):
    """Each must name a Debian package and version, which become the name
    of a file of the cache."""
    for wanted_one in wanted_versions:
        if not re.fullmatch(r"[a-z0-9][a-z0-9+.-]*=[0-9][A-Za-z0-9.+~:-]*", wanted_one):
            raise WrongUse(f"not a Debian package and version: {wanted_one}")


COMMANDS = {
    "fetch": (fetch, 0, None),
    "wanted": (lambda: print("".join(line + "\n" for line in wanted()), end=""), 0, 0),
    "find": (find, 1, None),
    "cache": (lambda: print(cache()), 0, 0),
}


def main(program, arguments):
    usage = "fetch [PACKAGE=VERSION...] | wanted | find PACKAGE=VERSION... | cache"
    return run(program, usage, COMMANDS, arguments)
