"""Makes the release packages in dist/, one for each package preset of the
table of targets (cmake/targets.cmake): a statically linked .tar.gz for
each Linux target, a .zip for each Windows one and a .deb for each Debian
architecture, each packed by CPack from a build tree of its own,
build-package/PRESET; an .rpm of each .tar.gz that the table names one for
(rpm_packages.py); and SHA256SUMS, which `sha256sum -c SHA256SUMS` checks.
dist/ is an apt repository of the .debs too (apt_repository.py), and an
rpm-md repository of the .rpm packages, repodata/, with the .repo file
swap-demo.repo that names it (rpm_packages.py). With --sign, the release is
signed: SHA256SUMS, which lists every other file but the signatures, the
apt repository's Release and the rpm-md repository's repomd.xml
(signature.py), and each .rpm (rpm_packages.py); without, it is unsigned,
as the summary says. First each of those build
trees runs its own tests, and nothing is packed unless every one of them
passes: a test that skipped has not, but for the few that check nothing
that is packed, which tests/CMakeLists.txt labels checks-nothing-packed.

Beside them go the sources that the libraries' licences ask for, the
program's own source and the bill of materials, which release.py makes
from each program's link and says why; and swap-demo.buildinfo, the record
of what built them, in the form of Debian's .buildinfo files
(deb-buildinfo(5)), with every field that form requires: SOURCE_DATE_EPOCH,
every Debian package whose files go into the build or whose tools run those
tests, at its exact version, and each file's digests; and fields of its
own, named with the "X-" that Debian gives a field of one's own, so that no
Debian tool reads one as a field of its own: the source's commit and
whether the checkout held changes not committed (X-Source-Commit,
X-Source-Uncommitted-Changes), whether the packages' tests ran (and so
passed) before they were packed (X-Tested), the source packages that the
programs hold (X-Static-Built-Using), each package left out, as the release
cannot carry a source that its program holds (X-Withheld), and each Debian
13 system whose toolchain built a target's programs, with its packages at
their versions (X-Toolchain-System-TRIPLET). SHA256SUMS covers it too. It
holds nothing that differs from one build of a commit to the next on one
system: no date, path, user, host or kernel, and nothing of the caller's
environment (record.py writes it).

Two runs from one commit give the same bytes, wherever the checkout lies,
whoever runs them and whenever: every date in a package is the commit's
time (or SOURCE_DATE_EPOCH, where the caller sets it), every file belongs
to root, and permissions do not follow the caller's umask.

A run touches nothing but what it makes. The release is gathered in a
folder beside it, DIST.partial, which takes the place of the last release,
dist/ or DIST, only once it is complete: a run that fails, or that INT,
TERM or HUP stops before then, removes that folder and leaves the last
release as it was, and what a run killed outright leaves there the next run
removes (Release.replace_last says how the last release is replaced). A
run that would replace a folder holding anything but what ./package makes,
by name (RELEASE_PATTERNS below), packs nothing and removes nothing.

usage: ./package [--sign KEY | --uncommitted] [--no-tests]
       ./package [--sign KEY | --uncommitted] --pack DIST TREE...
       ./package --check RECORD [--keyring FILE]
       ./package --help
  The options may come in any order.
  --help      say this: the usage and what each option does
  --sign      sign the release with the OpenPGP key whose fingerprint is
              KEY, which is checked before anything is built
  --uncommitted
              pack a trial release of a checkout that holds changes not
              committed (tracked files changed, or files that git neither
              tracks nor ignores), which ./package refuses otherwise,
              naming them, before it builds: the source archive of such a
              release is the files as the checkout holds them, not its
              commit, and its record says so. A signed release is never one
  --no-tests  build and pack without building or running the tests, and say
              so
  --pack      pack the build trees TREE..., one for each package preset,
              configured by that preset and built already, into DIST
              instead of dist/, as the trees of build-package/ are packed:
              the release suite so packs the trees it has built and tested.
              Their tests are not this run's, and the record says that none
              ran
  --check     check a release against its record, RECORD: before building
              anything, name every package whose version here differs from
              the record's, of this machine and of each toolchain's Debian
              13 system, and the commit or changes that differ (the record,
              and a release downloaded beside it or into the checkout's top,
              are none); then build and pack as --no-tests does, at the
              record's SOURCE_DATE_EPOCH, into build-package/rebuilt, leaving
              dist/ as it is, and say of each package whether it is
              byte-identical to the record's. Exit status 1 when one is not.
              Before all that, where the release is signed, say by which
              key, checked against the keys of FILE where --keyring names
              it, and stop where the signature does not hold.
  --keyring   with --check, the keyring FILE whose keys the release's
              signature must be by (the key the release ships proves nothing
              by itself)
"""

import fnmatch
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
from dataclasses import dataclass, field

from . import CHECKOUT, apt_repository, checkout, record, release, rpm_packages, signature
from .cli import Refusal, Verdict, indented, run

USAGE = (
    "[--sign KEY | --uncommitted] [--no-tests] | [--sign KEY | --uncommitted] --pack DIST TREE... |"
    " --check RECORD [--keyring FILE] | --help"
)
# The names of what ./package writes into a release, as patterns: the
# packages, the bill of materials, the folder of the sources that the
# libraries' licences ask for (release.py adds both), the record of their
# build and SHA256SUMS, the apt and rpm-md repositories' indices
# (apt_repository.py, rpm_packages.py, which makes the .rpm packages too),
# and the key and the signatures of a signed release (signature.py). They
# are all that a run may remove, in the release or in the folder it is
# gathered in, so a file that the release comes to hold is named here, and a
# folder by a pattern that ends in "/".
PACKAGE_PATTERNS = ("swap-demo-*.tar.gz", "swap-demo-*.zip", "swap-demo_*.deb", "swap-demo-*.rpm")
BILL_PATTERN = "swap-demo-*.spdx.json"
SIGNED = ("Packages", "Release", signature.KEY_FILE, "SHA256SUMS.asc", "InRelease", "Release.gpg")
RELEASE_PATTERNS = (*PACKAGE_PATTERNS, BILL_PATTERN, "sources/", record.RECORD, "SHA256SUMS", *SIGNED)
RELEASE_PATTERNS += ("repodata/", rpm_packages.REPO_FILE)
STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


@dataclass
class Options:
    sign_key: str = ""
    trial: bool = False
    no_tests: bool = False
    check: str = ""
    keyring: str = ""
    pack: str = ""
    trees: list = field(default_factory=list)
    help: bool = False


def options_of(arguments):
    """The options, in any order, or None where they are no use of
    ./package: each of --sign, --keyring, --check and --pack takes what
    follows it, and the trees of --pack are the words after its folder that
    are no option; --help, where it comes as an option, asks for the help
    alone, whatever follows it. --check goes with --keyring alone; --pack
    with its trees and no --no-tests, as it runs no test. --sign with
    --uncommitted is refused later, saying why: a signed release is never a
    trial."""
    given = Options()
    words = list(arguments)
    while words:
        word = words.pop(0)
        if word == "--help":
            given.help = True
            return given
        if word == "--uncommitted":
            given.trial = True
        elif word == "--no-tests":
            given.no_tests = True
        elif word in ("--sign", "--keyring", "--check", "--pack"):
            if not words or not words[0]:
                return None
            setattr(given, {"--sign": "sign_key"}.get(word, word[2:]), words.pop(0))
            while word == "--pack" and words and not words[0].startswith("--"):
                given.trees.append(words.pop(0))
        else:
            return None
    if given.check:
        alone = not (given.sign_key or given.trial or given.no_tests or given.pack)
        return given if alone else None
    if given.keyring or (given.pack and (given.no_tests or not given.trees)):
        return None
    return given


def made_by_package(path):
    """Whether PATH is a file, or a folder, that ./package makes, by its name."""
    name = os.path.basename(path)
    if os.path.isdir(path) and not os.path.islink(path):
        name += "/"
    elif not os.path.isfile(path) or os.path.islink(path):
        return False
    return any(fnmatch.fnmatchcase(name, pattern) for pattern in RELEASE_PATTERNS)


def refuse_foreign_folder(folder):
    """Ends the run, packing nothing and removing nothing, when FOLDER
    exists and holds anything but what ./package makes, which the run would
    remove with it."""
    if not os.path.lexists(folder):
        return
    if not os.path.isdir(folder) or os.path.islink(folder):
        raise Refusal(f"packs nothing, as {folder} is not a folder that ./package makes")
    names = sorted(os.listdir(folder), key=os.fsencode)
    foreign = [name for name in names if not made_by_package(os.path.join(folder, name))]
    if foreign:
        more = f"  and {len(foreign) - 10} more\n" if len(foreign) > 10 else ""
        raise Refusal(
            f"packs nothing and removes nothing: {folder} holds what ./package does not make, which packing there"
            f" would remove:\n{indented(chr(10).join(foreign[:10]))}{more}A release is made only in a folder that"
            f" does not exist or holds only what ./package makes: {' '.join(RELEASE_PATTERNS)}"
        )


def git(*arguments, text=True):
    """What git says of the checkout, which must succeed. git refuses to
    read a repository that another user owns, as when root packs a
    contributor's checkout: ./package runs this checkout's own code in any
    case, and so trusts its repository too."""
    command = ["git", "-c", "safe.directory=*", *arguments]
    # A name that is not UTF-8 is read as the bytes it is, which os.fsencode
    # gives back.
    errors = "surrogateescape" if text else None
    return subprocess.run(command, check=True, capture_output=True, text=text, errors=errors).stdout


def tool(*command, **options):
    """Runs a tool whose output is the caller's to see. A signal that stops
    the run stops the tool too, which is waited for, so that nothing it
    writes outlives the run that removes it."""
    with subprocess.Popen(command, **options) as process:
        try:
            status = process.wait()
        except BaseException:
            process.send_signal(signal.SIGTERM)
            process.wait()
            raise
    if status != 0:
        raise subprocess.CalledProcessError(status, command)


@dataclass
class Source:
    """The checkout's state: its commit, and the changes that it holds
    beside it, as lines that name them, tracked and not."""

    commit: str
    changed: list
    untracked: list

    @property
    def uncommitted(self):
        return bool(self.changed or self.untracked)


def source_of(checked_record):
    """The checkout's state. Files that git does not ignore count as changes
    too: any of them may be built. But a release downloaded into the
    checkout, as the README has a user download the record that --check is
    given, is no source: that record, and the files named as ./package names
    what it makes, at the checkout's top or beside the record, are left out.
    The index is left as it is, which another user's checkout would not let
    git write. git's lists are read separated by NUL, as git quotes a name
    that holds other than plain characters in a list of lines."""
    try:
        commit = git("rev-parse", "--verify", "HEAD").strip()
    except subprocess.CalledProcessError:
        raise Refusal("not a git checkout: the record of the build names its commit")
    record_here = os.path.relpath(checked_record) if checked_record else None
    record_folder = os.path.dirname(record_here) if record_here else ""
    untracked = []
    for path in git("ls-files", "-z", "--others", "--exclude-standard").split("\0"):
        if not path or path == record_here:
            continue
        folder = os.path.dirname(path)
        if folder in ("", record_folder):
            if made_by_package(path):
                continue
        elif os.path.dirname(folder) in ("", record_folder) and made_by_package(folder):
            # A file in a folder of the release, sources/, is the release's.
            continue
        untracked.append(path)
    status = git("--no-optional-locks", "status", "--porcelain", "-z", "--untracked-files=no").split("\0")
    changed = []
    while status and status[0]:
        entry = status.pop(0)
        changed.append(entry[3:])
        # A rename or copy names where it came from in the next entry.
        if set(entry[:2]) & {"R", "C"}:
            status.pop(0)
    return Source(commit, changed, untracked)


def trial_source_files(source):
    """A trial's source archive's files, as its build took them, each
    followed by a NUL: the tracked ones as the checkout holds them, and
    those not tracked, but for a release downloaded into the checkout."""
    tracked = git("ls-files", "-z", "--cached", text=False).split(b"\0")
    paths = sorted({path for path in tracked if path} | {os.fsencode(path) for path in source.untracked})
    return b"".join(path + b"\0" for path in paths if os.path.isfile(path))


def tests_not_passed(reports):
    """Each test of the JUnit reports, {SUITE: REPORT}, that did not pass,
    as (SUITE/NAME, MAY_SKIP): MAY_SKIP where it skipped and its tree labels
    it checks-nothing-packed, as one that checks nothing packed
    (tests/CMakeLists.txt says which and why). The reports are read by
    tools/test-summary.sh; a suite whose report is missing stands as a test
    that did not pass."""
    may_skip = set()
    for suite, report in reports.items():
        listed = subprocess.run(
            ["ctest", "--test-dir", os.path.dirname(report), "--show-only=json-v1", "-L", "^checks-nothing-packed$"],
            check=True,
            capture_output=True,
            text=True,
        )
        may_skip |= {f"{suite}/{test['name']}" for test in json.loads(listed.stdout)["tests"]}
    summary = ["bash", os.path.join(CHECKOUT, "tools", "test-summary.sh"), "--statuses"]
    summary += [f"{suite}={report}" for suite, report in reports.items()]
    statuses = subprocess.run(summary, capture_output=True, text=True).stdout
    return [
        (name, status == "notrun" and name in may_skip)
        for name, status, *_ in (line.split("\t") for line in statuses.splitlines())
        if status != "run"
    ]


def run_tests(program, trees, jobs):
    """Runs each tree's tests, and stops the run unless each passed, but for
    those that check nothing that is packed. ctest counts a skipped test as
    passed: its JUnit report tells them apart, and the summary lists each
    with its reason and what to install."""
    reports, ctest_failed = {}, False
    for tree in trees:
        report = os.path.join(CHECKOUT, tree, "package-tests.xml")
        if os.path.exists(report):
            os.remove(report)
        ctest = ["ctest", "--test-dir", tree, "--parallel", str(jobs), "--output-on-failure", "--no-tests=error"]
        try:
            tool(*ctest, "--output-junit", report)
        except subprocess.CalledProcessError:
            ctest_failed = True
        reports[tree.removeprefix("build-package/")] = report
    summary = ["bash", os.path.join(CHECKOUT, "tools", "test-summary.sh"), "--slowest", "0"]
    if subprocess.run(summary + [f"{suite}={report}" for suite, report in reports.items()]).returncode != 0:
        ctest_failed = True
    not_passed = tests_not_passed(reports)
    harmless = [name for name, may_skip in not_passed if may_skip]
    untested = [name for name, may_skip in not_passed if not may_skip]
    if harmless:
        print(
            f"{program}: packs all the same without these tests, which check nothing that is packed"
            " (tests/CMakeLists.txt says why):\n" + indented("\n".join(harmless)),
            end="",
        )
    if untested:
        raise Refusal(
            "packs nothing, as these tests of what it packs did not pass:\n" + indented("\n".join(untested)).rstrip()
        )
    if ctest_failed:
        raise Refusal("packs nothing, as ctest failed (its output above says why)")


class Release:
    """Where a run's release goes, DIST, and the folders beside it that make
    its steps renames: DIST.partial, which it is gathered in, and
    DIST.previous, where the last release waits as the new one takes its
    place."""

    def __init__(self, dist):
        self.dist, self.staging, self.previous = dist, f"{dist}.partial", f"{dist}.previous"

    def refuse_foreign(self):
        for folder in (self.dist, self.staging, self.previous):
            refuse_foreign_folder(folder)

    def settle_previous(self, program=None):
        """What a run killed between the renames of replace_last left: the
        last release in DIST.previous, which goes back in its place, or is
        removed where the new release had taken it, saying which where
        PROGRAM is given."""
        if not os.path.isdir(self.previous):
            return
        if os.path.lexists(self.dist):
            shutil.rmtree(self.previous)
            said = (
                f"removed {self.previous}, the release that a run killed as it replaced it had left beside"
                f" {self.dist}, which replaced it"
            )
        else:
            os.rename(self.previous, self.dist)
            said = (
                f"put {self.previous} back in its place, {self.dist}: a run killed as it replaced that release had"
                " moved it aside"
            )
        if program:
            print(f"{program}: {said}")

    def abandon(self):
        """Removes the folder that a run which ends in no release gathered
        it in, and puts the last release back where it had moved it aside."""
        shutil.rmtree(self.staging, ignore_errors=True)
        self.settle_previous()

    def replace_last(self, program):
        """The whole release takes the last one's place by two renames: the
        last release to DIST.previous, this one's folder to DIST; then
        DIST.previous is removed. So no package of an earlier run passes for
        one of this run, and none is lost to a run that does not end in a
        release. No signal stops that midway, which would leave the last
        release half removed or the run's status saying that it made none:
        one that comes meanwhile stops the run once the release is in place,
        saying so, with the signal's own status, so that the caller stops
        too."""
        signal.pthread_sigmask(signal.SIG_BLOCK, STOPPING)
        if os.path.lexists(self.dist):
            os.rename(self.dist, self.previous)
        os.rename(self.staging, self.dist)
        if os.path.lexists(self.previous):
            shutil.rmtree(self.previous)
        for pending in sorted(signal.sigpending()):
            print(
                f"{program}: {self.dist} holds the whole release; {pending.name.removeprefix('SIG')}, which came as it"
                " took the last one's place, stops the run now",
                file=sys.stderr,
            )
            signal.signal(pending, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPPING)


def pack(tree, staging):
    """Packs TREE with CPack into staging, its one package. CPack leaves its
    staging tree beside the package: both stay in the build tree, and only
    the package goes to the release."""
    packed = os.path.join(tree, "cpack")
    shutil.rmtree(packed, ignore_errors=True)
    tool("fakeroot", "cpack", "--config", os.path.join(tree, "CPackConfig.cmake"), "-B", packed)
    made = [path for pattern in PACKAGE_PATTERNS for path in glob.glob(os.path.join(glob.escape(packed), pattern))]
    if len(made) != 1:
        raise Refusal(f"cpack made {len(made)} packages from {tree}, not one")
    shutil.copy(made[0], staging)


def make(program, given):
    recorded = checked_path = None
    if given.check:
        # The record is read as it was when the run began, and its signature
        # checked: the file itself may be replaced since, as the release it
        # lies in is by the rebuild, which goes beside the one checked (which
        # may be in dist/).
        with open(given.check, "rb") as file:
            content = file.read()
        if not content.strip(b"\n"):
            raise Refusal(f"{given.check} is empty")
        checked_path = os.path.realpath(given.check)
        signature.verify(given.check, given.keyring or None)
        recorded = record.parse_record(given.check, content)
        dist, build_testing = "build-package/rebuilt", "OFF"
    elif given.pack:
        for tree in given.trees:
            if not os.path.isfile(os.path.join(tree, "CPackConfig.cmake")):
                raise Refusal(f"{tree} is not a configured build tree")
        dist, build_testing = os.path.realpath(given.pack), None
        given.trees = [os.path.realpath(tree) for tree in given.trees]
    else:
        dist, build_testing = "dist", "OFF" if given.no_tests else "ON"
    os.chdir(CHECKOUT)
    release_folders = Release(dist)
    # A run that would pack where it must not stops before anything else,
    # but --check, which first says how the checkout and machine differ
    # from the record.
    if recorded is None:
        release_folders.refuse_foreign()
    # The tools ./package runs besides the targets' compilers, as
    # tools/packages.txt lists them with their packages and says why; the
    # record names every such package.
    checkout.require_listed_tools("release", "a release needs")
    # A key that cannot sign stops the run before anything is built.
    if given.sign_key:
        signature.check(given.sign_key)
    presets = checkout.targets("package-presets")
    if not presets:
        raise Refusal("cmake/targets.cmake names no package preset")
    source = source_of(checked_path)
    # A release says that its source is its commit, which the notices point
    # to for relinking: one of a checkout whose changes are not committed is
    # a trial, which the caller says it is, and which is never signed.
    # --check rebuilds whatever the checkout holds, and says how it differs.
    if source.uncommitted and recorded is None and (not given.trial or given.sign_key):
        changes = indented("\n".join((source.changed + source.untracked)[:20]))
        if given.sign_key:
            raise Refusal(
                "signs no release of a checkout whose changes are not committed, which a signed release's source"
                " would not hold:\n" + changes.rstrip()
            )
        raise Refusal(
            "packs nothing, as the checkout holds changes not committed, which its commit, the release's source,"
            f" does not hold:\n{changes}Commit them, or pack a trial release of the checkout as it stands with"
            " --uncommitted."
        )
    # The release is rebuilt at the time its record gives, which is its
    # commit's unless its maker set another. CPack dates the packed files by
    # it, and the strip it runs on the .exe stamps the PE header with it
    # instead of the time of packing.
    if recorded is not None:
        os.environ["SOURCE_DATE_EPOCH"] = record.epoch(recorded)
    elif not os.environ.get("SOURCE_DATE_EPOCH"):
        os.environ["SOURCE_DATE_EPOCH"] = git("log", "-1", "--format=%ct").strip()
    # A .zip dates its files in local time: in UTC it is the same everywhere.
    os.environ["TZ"] = "UTC"
    # Directories that an install makes take their permissions from the umask.
    os.umask(0o022)
    # Whether this run runs every build tree's tests before it packs, and so
    # packs only where they pass: the tests of the trees that --pack is
    # given are not its own.
    tested = build_testing == "ON"
    yes_no = {True: "yes", False: "no"}
    build_fields = record.fields(source.commit, yes_no[source.uncommitted], yes_no[tested])
    if recorded is not None:
        record.compare(recorded, build_fields)
        release_folders.refuse_foreign()
    try:
        release_folders.settle_previous(program)
        shutil.rmtree(release_folders.staging, ignore_errors=True)
        make_release(program, given, release_folders, presets, build_testing, source, build_fields)
    finally:
        release_folders.abandon()
    if recorded is not None:
        try:
            but_signatures = record.verdict(recorded, checked_path, dist)
        except Verdict:
            print(f"{program}: this build is not the release of the record")
            raise
        but = ", but for the signatures of the .rpm packages and their digests" if but_signatures else ""
        print(f"{program}: every package is the release's, byte for byte{but}")


def make_release(program, given, folders, presets, build_testing, source, build_fields):
    """Builds the trees (but those of --pack, built already), runs their
    tests where the run does, packs them and completes the release, which
    then takes the last one's place."""
    # Each tree is built and tested with as many jobs as the cores this
    # process may use, as nproc counts them (it honours a taskset, and
    # OMP_NUM_THREADS).
    jobs = int(subprocess.run(["nproc"], check=True, capture_output=True, text=True).stdout)
    trees = list(given.trees)
    if build_testing:
        for preset in presets:
            # Afresh, so that a tree of an earlier run keeps nothing its preset
            # no longer sets.
            tree = f"build-package/{preset}"
            tool("cmake", "--preset", preset, "-B", tree, "--fresh", f"-DBUILD_TESTING={build_testing}")
            tool("cmake", "--build", tree, "--parallel", str(jobs))
            trees.append(tree)
    # Before the tests: a library's source that is not fetched stops the
    # release, and a program that holds one the release cannot carry is
    # left out of it (release.py says why).
    withheld = release.check_sources(program, trees)
    if build_testing == "ON":
        run_tests(program, trees, jobs)
    # The packages are gathered apart and become the release only once all
    # of them and SHA256SUMS are there.
    staging = folders.staging
    os.makedirs(staging)
    left_out = {tree for tree, _, _ in withheld}
    packed_trees = [tree for tree in trees if tree not in left_out]
    for tree in packed_trees:
        pack(tree, staging)
    # The .rpm packages, of the .tar.gz packages, which the bill of materials
    # lists with the rest, signed already where the release is.
    trees = release.Trees(packed_trees)
    rpms = rpm_packages.build(staging, trees.licences())
    if given.sign_key:
        rpm_packages.sign(given.sign_key, staging, rpms)
    source_files = trial_source_files(source) if source.uncommitted else b""
    release.complete(staging, source.commit, trees, source_files)
    # The apt and rpm-md repositories' indices and, with --sign, the key
    # that signs the release, which SHA256SUMS lists after the packages and
    # the record.
    published = apt_repository.make(staging) + rpm_packages.repository(staging)
    if given.sign_key:
        published += signature.export(given.sign_key, staging)
    packed = [
        os.path.relpath(path, staging)
        for pattern in (*PACKAGE_PATTERNS, BILL_PATTERN, "sources/*")
        for path in sorted(glob.glob(os.path.join(glob.escape(staging), pattern)))
    ]
    record.write(staging, published, withheld, packed, build_fields)
    # The signatures, made of SHA256SUMS and Release, which cannot list them.
    signatures = signature.sign(given.sign_key, staging) if given.sign_key else []
    folders.replace_last(program)
    dist = folders.dist
    with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as sums:
        print(f"{dist}/SHA256SUMS:\n{sums.read()}", end="")
    if given.sign_key:
        print(f"{program}: signed with the key {given.sign_key}: {', '.join(signatures)}")
    elif not given.check:
        print(
            f"{program}: this release is unsigned: nothing shows that it comes from the project (--sign KEY signs it)"
        )
    if build_testing == "OFF":
        print(f"{program}: these packages are untested: no test was built or run")


def main(program, arguments):
    given = options_of(arguments)
    if given is None:
        print(f"usage: {program} {USAGE}", file=sys.stderr)
        return 2
    if given.help:
        print(__doc__[__doc__.index("usage:") :], end="")
        return 0
    return run(program, USAGE, (lambda: make(program, given), 0, 0), [])
