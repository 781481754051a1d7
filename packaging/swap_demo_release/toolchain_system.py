"""A Debian 13 system that holds Debian 13's cross toolchain of a triplet,
for a target whose static programs link a C library that this machine's own
cross toolchain cannot (cmake/linux-riscv64.cmake says which and why).
mmdebstrap makes it from Debian's archive, with a network, once for each set
of the toolchain's versions, into a cache that builds read without one.

Its programs run on this machine without entering the system: each is
started by the system's own dynamic loader, with the system's libraries
instead of this machine's, so that nothing but the file system is shared and
a build needs no root, chroot or namespace (making the system needs what
mmdebstrap does: root, or user namespaces). bin/ beside the system holds a
script for each tool a build runs, named as the tool is (TRIPLET-g++,
TRIPLET-ar, ...), which does that; the compiler's scripts also have each
program that the compiler starts itself (cc1plus, as, collect2) started so,
and collect2's linker taken from linker/. The scripts find the system beside
themselves, so that a copy of the cache, as a build as another user takes
(checks/reproducible.sh), runs its own.

The cache is $SWAP_DEMO_TOOLCHAIN_SYSTEMS, or, where that is unset,
${XDG_CACHE_HOME:-$HOME/.cache}/swap-demo/toolchain-systems: a directory for
each triplet, holding the entry of the toolchain's versions last made, named
by them (g++-14-riscv64-linux-gnu=14.2.0-19cross1_...), and `current`, a
link to it. An entry holds root/, the system, bin/ and linker/, and appears
whole or not at all. A fetch that finds the archive's versions moved makes a
new entry and removes the one it replaces.

usage: machinery toolchain-system fetch TRIPLET     asks the archive for the
                                                   toolchain's versions, and
                                                   makes the system unless
                                                   it is there
       machinery toolchain-system bin TRIPLET       bin/ of the current
                                                   entry, by the path
                                                   through `current`
       machinery toolchain-system describe TRIPLET  the system's release, as
                                                   "Debian VERSION (CODENAME)"
       machinery toolchain-system list TRIPLET      "PACKAGE VERSION" of each
                                                   package the system holds
       machinery toolchain-system cache             the cache's directory
Only fetch uses the network. The others fail, saying which command makes the
system, when it is not made.
"""

import os
import re
import shlex
import subprocess
import tempfile

from .cli import Refusal, WrongUse, indented, run
from .private_apt import PrivateApt, cache_of, fetch_command, new_entry, point_current, this_architecture

# The release whose toolchain it is, by its codename, which stays Debian
# 13's as the archive's "stable" moves on; and the major version of its GCC,
# which names its packages and programs.
RELEASE = "trixie"
GCC = 14
VARIABLE = "SWAP_DEMO_TOOLCHAIN_SYSTEMS"
# The tools that bin/ holds a script for, by the name after "TRIPLET-": the
# compilers, GCC's, and binutils' programs that CMake looks for. GCC's gcc-ar,
# gcc-nm and gcc-ranlib, which serve a build with link-time optimisation, are
# not among them: they start binutils' programs themselves, which only the
# system's loader can start, and no tree builds so.
COMPILERS = ("gcc", "g++")
UTILITIES = ("addr2line", "ar", "as", "ld", "nm", "objcopy", "objdump", "ranlib", "readelf", "strip")


def cache():
    return cache_of(VARIABLE, "toolchain-systems")


def serving_cache():
    """The cache's folder, where it can serve a build. The compiler's
    -wrapper takes its words apart at commas, and the directories that -B
    names are handed on joined by colons: a cache whose path holds either
    cannot."""
    folder = cache()
    if re.search(r"[,:]", folder):
        raise Refusal(f"the cache's path, {folder}, holds a comma or a colon, which a compiler run from it takes apart")
    return folder


def check_triplet(triplet):
    """A triplet names a directory of the cache."""
    if not re.fullmatch(r"[a-z0-9_]+(-[a-z0-9_]+)+", triplet):
        raise WrongUse(f"not a triplet: {triplet}")


def current_entry(triplet):
    """The current entry of TRIPLET, by its path through `current`; stops,
    saying how to make it, where there is none."""
    check_triplet(triplet)
    entry = os.path.abspath(os.path.join(serving_cache(), triplet, "current"))
    if not (os.path.isdir(os.path.join(entry, "root")) and os.path.isdir(os.path.join(entry, "bin"))):
        raise Refusal(
            f"Debian 13's {triplet} cross toolchain is not in {cache()}; make the Debian 13 system that holds it"
            f" (with a network, and mmdebstrap) by: {fetch_command(VARIABLE, 'toolchain-system', triplet)}"
        )
    return entry


def toolchain_packages(triplet):
    """The packages whose versions name an entry: what a build takes of the
    system. The cross libraries' packages are named by the Debian
    architecture."""
    queried = subprocess.run(
        ["dpkg-architecture", "--host-type", triplet, "--query", "DEB_HOST_ARCH"], capture_output=True, text=True
    )
    if queried.returncode != 0:
        raise Refusal(f"dpkg-architecture knows no Debian architecture of the triplet {triplet}")
    arch = queried.stdout.strip()
    return [
        f"g++-{GCC}-{triplet}",
        f"binutils-{triplet}",
        f"libstdc++-{GCC}-dev-{arch}-cross",
        f"libgcc-{GCC}-dev-{arch}-cross",
    ]


def write_scripts(entry, triplet, loader, libraries):
    """Writes into ENTRY/bin the script of each tool, for a system whose
    loader is LOADER and whose libraries are in LIBRARIES, both paths inside
    it. The loader is told to read no cache of this machine's libraries, so
    that it finds the system's in LIBRARIES first; a library that the system
    lacks would still be sought in this machine's own directories, which the
    check after the scripts are written would show."""
    os.mkdir(os.path.join(entry, "bin"))
    # What each script begins with: where the system is, found from where
    # the script is, and how its programs start.
    start = (
        "#!/bin/sh\n# Runs a program of the Debian 13 system beside this script's folder with its own loader and"
        ' libraries.\nbin=$(dirname "$(readlink -f "$0")")\nsystem=$bin/../root\n'
        f"loader=$system{loader}\nlibraries=$system{libraries}\n"
        'exec "$loader" --inhibit-cache --library-path "$libraries" '
    )
    scripts = {}
    for tool in COMPILERS:
        # -B takes collect2's linker from linker/, which holds nothing else:
        # the compiler would take a script of bin/ for as, which it starts
        # through the loader, as the program it is not.
        scripts[tool] = (
            f"/usr/bin/{triplet}-{tool}-{GCC}",
            ' -wrapper "$loader,--inhibit-cache,--library-path,$libraries" -B "$bin/../linker/"',
        )
    for tool in UTILITIES:
        scripts[tool] = (f"/usr/bin/{triplet}-{tool}" + (".bfd" if tool == "ld" else ""), "")
    for tool, (program, options) in scripts.items():
        if not os.access(entry + "/root" + program, os.X_OK):
            raise Refusal(f"the system has no {program}")
        script = os.path.join(entry, "bin", f"{triplet}-{tool}")
        with open(script, "w") as file:
            file.write(f'{start}"$system{program}"{options} "$@"\n')
        os.chmod(script, 0o755)
    # collect2 asks for the linker by its plain name.
    os.mkdir(os.path.join(entry, "linker"))
    os.symlink(f"../bin/{triplet}-ld", os.path.join(entry, "linker", "ld"))


def make_system(apt, triplet, versions, scratch, staging):
    """Makes the system of VERSIONS into STAGING/root, with its scripts.
    The exact versions asked, from the archive that APT asked, so that the
    system is the entry's. As a tarball, which any user unpacks as their
    own; the device files are no build's."""
    sources = apt.sources()
    if not sources:
        raise Refusal("this machine's apt names no archive to make the system from")
    tarball = os.path.join(scratch, "system.tar")
    include = ",".join([f"g++-{triplet}", *versions])
    made = subprocess.run(
        ["mmdebstrap", "--quiet", "--mode=auto", "--variant=apt", "--format=tar", f"--include={include}"]
        + [RELEASE, tarball, *sources],
        capture_output=True,
        text=True,
        errors="replace",
    )
    if made.returncode != 0:
        said = "".join(line + "\n" for line in (made.stdout + made.stderr).splitlines()[-20:])
        raise Refusal("mmdebstrap could not make the Debian 13 system", said)
    root = os.path.join(staging, "root")
    os.mkdir(root)
    subprocess.run(["tar", "-xf", tarball, "-C", root, "--exclude=./dev/*"], check=True)
    os.remove(tarball)
    # The loader that the system's programs name, and its libraries'
    # directory, both of this machine's architecture.
    headers = subprocess.run(
        ["readelf", "--program-headers", f"{root}/usr/bin/{triplet}-g++-{GCC}"], capture_output=True, text=True
    ).stdout
    loader = re.search(r"\[Requesting program interpreter: (.*)\]", headers)
    if not loader or not os.path.exists(root + loader.group(1)):
        raise Refusal(f"the system's {triplet}-g++-{GCC} names no loader that the system holds")
    multiarch = subprocess.run(
        ["dpkg-architecture", "--query", "DEB_HOST_MULTIARCH"], check=True, capture_output=True, text=True
    ).stdout.strip()
    write_scripts(staging, triplet, loader.group(1), f"/usr/lib/{multiarch}")
    # The system must compile and link here with every program that a build
    # starts, or it is no toolchain: a static program of the cross
    # toolchain's own C library, which takes them all.
    trial = os.path.join(scratch, "trial.cpp")
    with open(trial, "w") as file:
        file.write("int main() { return 0; }\n")
    compiler = os.path.join(staging, "bin", f"{triplet}-g++")
    built = subprocess.run([compiler, "-static", "-o", trial + ".out", trial], capture_output=True, text=True)
    if built.returncode != 0:
        raise Refusal(
            f"the Debian 13 system's {triplet}-g++ cannot build a program on this machine",
            indented(built.stdout + built.stderr),
        )


def fetch(triplet):
    check_triplet(triplet)
    folder = os.path.join(serving_cache(), triplet)
    packages = toolchain_packages(triplet)
    arch = this_architecture()
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        # The archive's versions, from a private apt of this machine's
        # architecture pointed at the release (private_apt.py says why).
        apt = PrivateApt(scratch, arch)
        apt.use_suite(RELEASE)
        apt.get("update")
        versions = []
        for package in packages:
            version = apt.candidate(package)
            if not version:
                raise Refusal(f"Debian's {RELEASE} holds no {package} for {arch}")
            versions.append(f"{package}={version}")
        # Joined by "_", which no package name or version holds, and with an
        # epoch's colon as apt writes it in a file's name: the compiler takes
        # its paths apart at commas and colons (cache above).
        key = "_".join(versions).replace(":", "%3a")
        current = os.path.join(folder, "current")
        if os.path.isdir(os.path.join(folder, key)):
            print(f"{triplet}: made already: {folder}/{key}, the archive's current versions")
        else:
            if os.path.islink(current):
                print(
                    f"{triplet}: the archive's versions have moved since {os.readlink(current)}: making the Debian 13"
                    f" system of {key}"
                )
            else:
                print(f"{triplet}: making the Debian 13 system of {key} into {folder}, once")
            with new_entry(folder, key) as staging:
                make_system(apt, triplet, versions, scratch, staging)
    point_current(folder, key)


def describe(triplet):
    print(release_of(triplet))


def release_of(triplet):
    """The system's release, from its os-release(5) and debian_version."""
    root = os.path.join(current_entry(triplet), "root")
    with open(os.path.join(root, "etc", "os-release")) as file:
        release = os_release(file.read())
    with open(os.path.join(root, "etc", "debian_version")) as file:
        version = file.read().strip()
    if not release.get("VERSION_CODENAME") or not version:
        raise Refusal(f"the Debian 13 system {root} names no release")
    return f"Debian {version} ({release['VERSION_CODENAME']})"


def os_release(text):
    """os-release(5)'s assignments, each value as the shell quotes it."""
    assignments = (shlex.split(line) for line in text.splitlines() if "=" in line and not line.startswith("#"))
    return dict(words[0].split("=", 1) for words in assignments if len(words) == 1)


def list_packages(triplet):
    print("".join(f"{package} {version}\n" for package, version in installed(triplet)), end="")


def installed(triplet):
    """Each package installed in the system, as (NAME, VERSION), by name."""
    database = os.path.join(current_entry(triplet), "root", "var", "lib", "dpkg")
    shown = subprocess.run(
        ["dpkg-query", f"--admindir={database}", "--show", "--showformat=${db:Status-Status} ${Package} ${Version}\\n"],
        check=True,
        capture_output=True,
        text=True,
    )
    listed = [line.split(" ")[1:] for line in shown.stdout.splitlines() if line.startswith("installed ")]
    return sorted((tuple(words) for words in listed), key=lambda package: " ".join(package).encode())


COMMANDS = {
    "fetch": (fetch, 1, 1),
    "bin": (lambda triplet: print(os.path.join(current_entry(triplet), "bin")), 1, 1),
    "describe": (describe, 1, 1),
    "list": (list_packages, 1, 1),
    "cache": (lambda: print(cache()), 0, 0),
}


def main(program, arguments):
    return run(program, "fetch TRIPLET | bin TRIPLET | describe TRIPLET | list TRIPLET | cache", COMMANDS, arguments)
