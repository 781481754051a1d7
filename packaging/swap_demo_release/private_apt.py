"""An apt of its own, which fetches Debian's packages from this machine's
sources without touching this machine's apt or dpkg: its lists, status and
cache are kept apart, and it never runs dpkg, so that this machine's dpkg
never learns of what it fetches (a foreign architecture above all). The
modules that fetch into a cache use it: architecture_packages.py the libraries of each
architecture, sources.py the sources of the libraries that the programs
embed, and toolchain_system.py the versions of the cross toolchain that its
Debian 13 system is made with. What those caches share is here too.
"""

import contextlib
import os
import platform
import re
import shlex
import shutil
import subprocess
import tempfile

from . import CHECKOUT
from .cli import Refusal, indented

# Where this machine's release has no package that is wanted (Debian 13
# releases an architecture that Debian 12 does not, and a package's version
# may be a later release's), the packages come from a later release that
# has: the archive's own suites stable, then testing, the first that holds
# it, through copies of this machine's sources that name that suite in
# place of this release. What this machine's release has keeps to it, so
# that its packages never change with this fallback.
LATER_SUITES = ("stable", "testing")
MACHINERY = os.path.join(CHECKOUT, "packaging", "machinery")


def cache_of(variable, name):
    """A cache's folder: VARIABLE's value, or NAME in the user's cache."""
    home = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.environ.get("HOME", "/"), ".cache")
    return os.environ.get(variable) or os.path.join(home, "swap-demo", name)


def fetch_command(variable, module, *arguments):
    """The command that fetches into a cache, as it can be pasted, with the
    cache's variable where the caller set it."""
    words = [MACHINERY, module, "fetch", *arguments]
    prefix = f"{variable}={shlex.quote(os.environ[variable])} " if os.environ.get(variable) else ""
    return prefix + " ".join(shlex.quote(word) for word in words)


def this_architecture():
    """This machine's Debian architecture, whose private apt asks for
    packages that are not an architecture's own."""
    return subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True, text=True).stdout.strip()


@contextlib.contextmanager
def new_entry(folder, key):
    """Makes the entry KEY of a cache's FOLDER: the caller fills the folder
    given, beside where the entry goes, which is renamed there once whole,
    and removed where anything stops it first, so that an entry appears
    whole or not at all."""
    staging = tempfile.mkdtemp(prefix=".fetch.", dir=folder)
    try:
        os.chmod(staging, 0o755)
        yield staging
        os.rename(staging, os.path.join(folder, key))
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise


def point_current(folder, key):
    """Points the current entry of a cache's FOLDER at the entry KEY, in one
    rename, so that a build reading it meanwhile finds the one entry or the
    other, and removes the entries no longer current, each named for its
    versions."""
    link = os.path.join(folder, ".current")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(key, link)
    os.replace(link, os.path.join(folder, "current"))
    for entry in os.listdir(folder):
        if "=" in entry and entry != key:
            shutil.rmtree(os.path.join(folder, entry))


def candidate_in(policy):
    """The version that `apt-cache policy` says apt would take, or
    nothing."""
    found = re.search(r"^ *Candidate: (.*)$", policy, re.MULTILINE)
    return found.group(1) if found and found.group(1) != "(none)" else ""


def versions_in(madison):
    """The versions that `apt-cache madison` lists."""
    return [line.split(" | ")[1].strip() for line in madison.splitlines() if line.count(" | ") >= 2]


def in_suite(sources, this, suite):
    """Sources that name SUITE where they named this machine's release THIS,
    its updates and security suites too."""
    return re.sub(rf"\b{re.escape(this)}\b", suite, sources)


class PrivateApt:
    """The private apt of ARCH in DIR: its state in DIR/apt, and
    DIR/downloads for what it downloads. DIR is a directory of its own, not
    in a cache, which may lie in a home that no one else can enter: apt, run
    by root, downloads as its own user, _apt. An empty status, so that apt
    knows of no installed package, and no hook of this machine's apt
    configuration: they are there for its own updates, which this is not."""

    def __init__(self, folder, arch):
        self.apt = os.path.join(folder, "apt")
        self.downloads = os.path.join(folder, "downloads")
        os.chmod(folder, 0o755)
        for made in ("lists/partial", "cache/archives/partial"):
            os.makedirs(os.path.join(self.apt, made))
        os.mkdir(self.downloads)
        open(os.path.join(self.apt, "status"), "w").close()
        if os.getuid() == 0:
            shutil.chown(self.downloads, "_apt")
        self.config = os.path.join(self.apt, "apt.conf")
        with open(self.config, "w") as file:
            file.write(
                f'APT::Architecture "{arch}";\nAPT::Architectures {{ "{arch}"; }};\n'
                f'Dir::State::Lists "{self.apt}/lists";\nDir::State::status "{self.apt}/status";\n'
                f'Dir::Cache "{self.apt}/cache";\n#clear APT::Update::Pre-Invoke;\n'
                "#clear APT::Update::Post-Invoke;\n#clear APT::Update::Post-Invoke-Success;\n"
            )

    def get(self, *arguments, cwd=None):
        """Runs apt-get as this apt. Its warnings fail the fetch as its
        errors do: a source it could not read would leave the packages to
        fewer sources than this machine's. A failure shows all that it said;
        warnings alone, only them."""
        command = ["apt-get", "-q", "-c", self.config, *arguments]
        ran = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        warned = [line for line in ran.stdout.splitlines() if re.match(r"[WE]: ", line)]
        if ran.returncode != 0:
            raise Refusal(f"apt-get {arguments[0]} failed", indented(ran.stdout))
        if warned:
            raise Refusal(f"apt-get {arguments[0]} warned", indented("\n".join(warned)))

    def apt_cache(self, *arguments):
        return subprocess.run(["apt-cache", "-c", self.config, *arguments], capture_output=True, text=True).stdout

    def candidate(self, package):
        return candidate_in(self.apt_cache("policy", package))

    def offered(self, package):
        return versions_in(self.apt_cache("madison", package))

    def use_suite(self, suite):
        """Points this apt at SUITE instead of this machine's release, and
        its updates and security suites at SUITE's."""
        this = platform.freedesktop_os_release().get("VERSION_CODENAME", "")
        if not this:
            raise Refusal("this machine's release has no codename to replace")
        parts = os.path.join(self.apt, "sources.list.d")
        shutil.rmtree(parts, ignore_errors=True)
        shutil.rmtree(os.path.join(self.apt, "lists"))
        os.makedirs(os.path.join(self.apt, "lists", "partial"))
        os.mkdir(parts)
        sources = [("/etc/apt/sources.list", os.path.join(self.apt, "sources.list"))]
        if os.path.isdir("/etc/apt/sources.list.d"):
            sources += [
                (os.path.join("/etc/apt/sources.list.d", name), os.path.join(parts, name))
                for name in sorted(os.listdir("/etc/apt/sources.list.d"))
                if name.endswith((".list", ".sources"))
            ]
        open(sources[0][1], "w").close()
        for original, copy in sources:
            if os.path.isfile(original):
                with open(original) as file, open(copy, "w") as written:
                    written.write(in_suite(file.read(), this, suite))
        with open(self.config) as file:
            configured = file.read()
        if "Dir::Etc::sourcelist" not in configured:
            with open(self.config, "a") as file:
                file.write(f'Dir::Etc::sourcelist "{sources[0][1]}";\nDir::Etc::sourceparts "{parts}";\n')

    def sources(self):
        """The files of sources that this apt reads, where it was pointed at
        another suite, that hold any."""
        parts = os.path.join(self.apt, "sources.list.d")
        files = [os.path.join(self.apt, "sources.list")]
        files += [os.path.join(parts, name) for name in sorted(os.listdir(parts))] if os.path.isdir(parts) else []
        return [file for file in files if os.path.isfile(file) and os.path.getsize(file) > 0]

    def suite_holding(self, suite, arch):
        """SUITE's codename, where its Release file, as this apt has read
        it, names ARCH among its architectures; nothing where it does not."""
        lists = os.path.join(self.apt, "lists")
        for name in sorted(os.listdir(lists)):
            if name.endswith((f"_dists_{suite}_InRelease", f"_dists_{suite}_Release")):
                from debian import deb822  # where it is used, as architecture_packages.packages says why

                with open(os.path.join(lists, name), "rb") as file:
                    release = deb822.Release(file)
                if arch in release.get("Architectures", "").split() and release.get("Codename"):
                    return release["Codename"]
        return ""
