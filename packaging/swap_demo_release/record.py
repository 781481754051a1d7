"""The record of a release's build, swap-demo.buildinfo, which ./package
writes and --check holds a rebuild to: in the form of Debian's .buildinfo
files (deb-buildinfo(5)), read and written as deb822 (package.py says what
it holds and why).
"""

import hashlib
import os
import re

from debian import deb822

from . import architecture_packages, release, rpm_packages, toolchain_system
from .checkout import TARGETS, ask, listed, targets
from .cli import Refusal, Verdict
from .private_apt import this_architecture

RECORD = "swap-demo.buildinfo"


def alternatives(relations):
    """Each alternative of a relation field, which may be empty, or begin
    with a comma where dpkg-query joins an empty field to another."""
    relations = relations.strip(", ")
    parsed = deb822.PkgRelation.parse_relations(relations) if relations else []
    return [alternative for relation in parsed for alternative in relation]


def build_closure(closed, alone):
    """The installed packages that the packages named are, and that they
    depend on, as "NAME (= VERSION)", NAME arch-qualified when it is of a
    foreign architecture, sorted. Each package that CLOSED names brings
    every package it depends on (Pre-Depends and Depends, every alternative
    and provider installed, of the architecture the dependency asks for);
    each that ALONE names only itself. A package that is not installed is
    left out. Read from dpkg's database of what is installed, which alone
    decides the answer, unlike apt's lists, which change with the archive."""
    native = this_architecture()
    fields = r"${db:Status-Status}\t${Package}\t${Architecture}\t${Version}\t${Multi-Arch}\t${Provides}\t"
    shown = ask("dpkg-query", "--show", f"--showformat={fields}" r"${Pre-Depends}, ${Depends}\n")
    found, named = {}, {}
    for line in shown.splitlines():
        status, name, arch, version, multi_arch, provides, depends = line.split("\t")
        if status == "installed":
            found[name, arch] = (version, multi_arch, depends)
            for provided in [name] + [item["name"] for item in alternatives(provides)]:
                named.setdefault(provided, []).append((name, arch))

    def satisfying(alternative, arch):
        """The installed packages that satisfy one alternative of a
        dependency of a package of architecture ARCH."""
        qualifier = alternative.get("archqual") or ""
        if qualifier in ("", "any"):
            wanted = native if arch == "all" else arch
        else:
            wanted = native if qualifier == "native" else qualifier
        return [
            key
            for key in named.get(alternative["name"], [])
            if qualifier == "any" or key[1] in (wanted, "all") or found[key][1] == "foreign"
        ]

    queue = [key for alternative in alternatives(", ".join(closed)) for key in satisfying(alternative, native)]
    recorded = set()
    while queue:
        key = queue.pop()
        if key not in recorded:
            recorded.add(key)
            queue += [other for alternative in alternatives(found[key][2]) for other in satisfying(alternative, key[1])]
    recorded |= {key for alternative in alternatives(", ".join(alone)) for key in satisfying(alternative, native)}
    return [
        f"{name}{'' if arch in ('all', native) else ':' + arch} (= {found[name, arch][0]})" for name, arch in recorded
    ]


def build_depends():
    """Every Debian package whose files go into the build, at its version:
    the essential packages, which every build uses without naming them,
    each target's compiler and ./package's tools, with all that they depend
    on; the table's other packages and the test tools' packages, which run
    the tests, by themselves, and binutils-multiarch where it is installed,
    as its strip and ar then take the place of binutils' own; and the
    packages of each Debian architecture that give the .debs' symbols files
    (architecture_packages.py)."""
    presets = targets("package-presets")
    compilers = [line.split(" ")[1] for line in ask("cmake", "-P", TARGETS, "compiler", *presets).splitlines()]
    tested_with = [package for package in targets("packages") if package not in compilers]
    shown = ask("dpkg-query", "--show", "--showformat=${Essential} ${Package}\\n").splitlines()
    essential = [line.removeprefix("yes ") for line in shown if line.startswith("yes ")]
    tool_packages = [line.split(" ")[1] for line in listed("tools", "release")]
    test_packages = listed("packages", "release-tests")
    if not test_packages:
        raise Refusal("tools/packages.txt names no tool that the trees' tests need, whose packages the record names")
    closed = build_closure(essential + compilers + tool_packages, tested_with + test_packages + ["binutils-multiarch"])
    for arch in targets("debian-architectures"):
        closed += [f"{package}:{arch} (= {version})" for package, version in architecture_packages.packages(arch)]
    return sorted(set(closed), key=str.encode)


def field_lines(name, lines, first=""):
    """A field of many lines, each but the last ending in a comma, after its
    FIRST line where it has one."""
    return f"{name}:{' ' if first else ''}{first}" + "".join(f"\n {line}," for line in lines).removesuffix(",")


def fields(commit, uncommitted, tested):
    """The record's fields that the source and this machine give, before
    anything is built: Debian's own, without the time, path and kernel of
    the build, the source's COMMIT, whether it holds changes not committed
    and whether the packages are TESTED (each "yes" or "no"), every Debian
    package whose files go into the build, at its version, and each Debian
    13 system whose toolchain a preset builds with, with its packages."""
    vendor = ask("dpkg-vendor", "--query", "Vendor").strip()
    said = [f"Build-Origin: {vendor}", f"Build-Architecture: {this_architecture()}", f"X-Source-Commit: {commit}"]
    said += [f"X-Source-Uncommitted-Changes: {uncommitted}", f"X-Tested: {tested}"]
    said.append(field_lines("Installed-Build-Depends", build_depends()))
    # Each Debian 13 system whose toolchain a preset builds with instead of
    # this machine's (toolchain_system.py): its first line names the
    # system's release, the others each package it holds, at its version, as
    # Installed-Build-Depends names this machine's.
    for triplet in targets("toolchain-systems"):
        packages = [f"{name} (= {version})" for name, version in toolchain_system.installed(triplet)]
        said.append(field_lines(f"X-Toolchain-System-{triplet}", packages, toolchain_system.release_of(triplet)))
    # Those that ./package itself sets, and so every build of the release.
    said.append(f'Environment:\n SOURCE_DATE_EPOCH="{os.environ["SOURCE_DATE_EPOCH"]}"\n TZ="{os.environ["TZ"]}"')
    return "\n".join(said)


def parse_record(path, content):
    """The record at PATH, whose bytes are CONTENT."""
    try:
        return deb822.Deb822(content.decode("utf-8"))
    except UnicodeDecodeError:
        raise Refusal(f"{path} is not a record of a release: it is not text")


def read_record(path):
    with open(path, "rb") as record:
        return parse_record(path, record.read())


def checksums_of(record, path):
    """The record's SHA-256 of each file, as (DIGEST, SIZE, NAME)."""
    lines = lines_of(record, "Checksums-Sha256")
    wrong = [line for line in lines if not re.fullmatch(r"[0-9a-f]{64} [0-9]+ \S.*", line)]
    if wrong:
        raise Refusal(f"{path} holds a Checksums-Sha256 line that is no digest, size and file: {wrong[0]}")
    return [line.split(" ", 2) for line in lines]


def lines_of(record, name):
    """A field's value, a line for each line of a field of many lines."""
    return [line.strip() for line in record.get(name, "").split("\n") if line.strip()]


def own_field(record, name):
    """A field of the record's own, as its name is since 1.0.2, or as a
    record of 1.0.1 names it, without the "X-"."""
    return lines_of(record, f"X-{name}") or lines_of(record, name)


def package_versions(record, name):
    """{NAME: VERSION} of each package that a field names as "NAME (=
    VERSION)": Installed-Build-Depends, or a toolchain system's."""
    clauses = (re.fullmatch(r"(.*) \(= (.*)\)", line.removesuffix(",")) for line in lines_of(record, name))
    return dict(clause.groups() for clause in clauses if clause)


def epoch(recorded):
    """The SOURCE_DATE_EPOCH that the build of the record RECORDED ran with."""
    environment = (re.fullmatch(r'SOURCE_DATE_EPOCH="([0-9]+)"', line) for line in lines_of(recorded, "Environment"))
    found = [assignment[1] for assignment in environment if assignment]
    if not found:
        raise Refusal("the record gives no SOURCE_DATE_EPOCH")
    return found[0]


def say_differences(what, recorded, here):
    """Says the packages of WHAT whose versions differ, or that none does."""
    differences = []
    for name in sorted(recorded.keys() | here.keys(), key=str.encode):
        if name not in recorded:
            differences.append(f"  {name}: not in the record, {here[name]} here")
        elif name not in here:
            differences.append(f"  {name}: {recorded[name]} in the record, not installed here")
        elif recorded[name] != here[name]:
            differences.append(f"  {name}: {recorded[name]} in the record, {here[name]} here")
    if differences:
        print(f"  the packages {what} whose version here differs from the record's ({len(differences)}):")
        print("".join(f"  {line}\n" for line in differences), end="")
    else:
        print(f"  none of the packages {what}: each is at the record's version")


def compare(recorded, build_fields):
    """Says what this checkout and machine, whose BUILD_FIELDS are as fields
    gives them, hold otherwise than the record RECORDED."""
    here = deb822.Deb822(build_fields)
    print("Before building, what this checkout and machine hold otherwise than the record:")
    for name in ("Build-Origin", "Build-Architecture", "X-Source-Commit", "X-Source-Uncommitted-Changes"):
        was = own_field(recorded, name.removeprefix("X-")) if name.startswith("X-") else lines_of(recorded, name)
        now = lines_of(here, name)
        if was != now:
            print(f"  {name}: {' '.join(was) or 'none'} in the record, {' '.join(now)} here")
    field = "Installed-Build-Depends"
    say_differences("of this machine", package_versions(recorded, field), package_versions(here, field))
    # The Debian 13 systems of the toolchains, of either side: a record of
    # 1.0.2 names none. A system's field's first line names its release.
    systems = {name for record in (recorded, here) for name in record if name.startswith("X-Toolchain-System-")}
    for name in sorted(systems, key=str.encode):
        was, now = (record.get(name, "").split("\n")[0].strip() for record in (recorded, here))
        if was != now:
            print(f"  {name}: {was or 'none'} in the record, {now or 'none'} here")
        triplet = name.removeprefix("X-Toolchain-System-")
        say_differences(f"of the system of {triplet}", package_versions(recorded, name), package_versions(here, name))


def digests(path, kinds=("md5", "sha1", "sha256")):
    with open(path, "rb") as file:
        data = file.read()
    return {kind: hashlib.new(kind, data).hexdigest() for kind in kinds}


def write(dist, published, withheld, packed, build_fields):
    """Writes DIST's record, of its PACKED files (its packages, bill of
    materials and sources, as paths within DIST), with the programs
    WITHHELD, as release.check_sources gives them, and BUILD_FIELDS after
    them; and SHA256SUMS of those files, the record and the files PUBLISHED
    (as the apt repository and the signatures name them)."""
    files = sorted(packed, key=str.encode)
    # The release's own .debs, not those of sources/, whose control fields
    # name the release.
    debs = [file for file in files if "/" not in file and file.endswith(".deb")]
    if not debs:
        raise Refusal("no .deb was packed, whose control fields name the release")
    show = ["dpkg-deb", "--showformat=${Package}\\t${Version}\\t${Architecture}\\n", "--show"]
    controls = [ask(*show, os.path.join(dist, deb)).rstrip("\n").split("\t") for deb in debs]
    names, versions = (sorted({control[column] for control in controls}) for column in (0, 1))
    if len(names) != 1 or len(versions) != 1:
        raise Refusal(f"the .debs are not of one package and version: {' '.join(names)} {' '.join(versions)}")
    # Each package's MD5 and SHA-1 digests are given as the form requires,
    # but only its SHA-256 is one that a user can trust, as in SHA256SUMS,
    # and --check holds a build to that alone.
    digest_of = {file: digests(os.path.join(dist, file)) for file in files}
    # The fields that the packages give come first, in the order of
    # Debian's own records, then those of the source and this machine.
    lines = ["Format: 1.0", f"Source: {names[0]}", f"Binary: {names[0]}"]
    lines += [f"Architecture: {' '.join(control[2] for control in controls)}", f"Version: {versions[0]}"]
    size_of = {file: os.path.getsize(os.path.join(dist, file)) for file in files}
    for kind in ("Md5", "Sha1", "Sha256"):
        listing = "".join(f"\n {digest_of[file][kind.lower()]} {size_of[file]} {file}" for file in files)
        lines.append(f"Checksums-{kind}:{listing}")
    lines.append(f"X-Static-Built-Using: {release.static_built_using(dist)}")
    if withheld:
        lines.append("X-Withheld:" + "".join(f"\n {file}: {why}" for _, file, why in withheld))
    with open(os.path.join(dist, RECORD), "w", encoding="utf-8") as record:
        record.write("\n".join(lines) + f"\n{build_fields.rstrip()}\n")
    # SHA256SUMS lists the packed files by the digests just taken, then the
    # record and what the apt repository and the signatures published.
    for file in [RECORD, *published]:
        digest_of[file] = digests(os.path.join(dist, file), ("sha256",))
    with open(os.path.join(dist, "SHA256SUMS"), "w", encoding="utf-8") as sums:
        sums.write("".join(f"{digest_of[file]['sha256']}  {file}\n" for file in digest_of))


def libraries(values):
    """Each library of a Static-Built-Using field, as "NAME VERSION", once."""
    clauses = (clause.strip() for value in values for clause in value.split(", "))
    return {re.sub(r" \(= (.*)\)$", r" \1", clause) for clause in clauses if clause}


def rebuilt_files(rebuilt, checksums):
    """The files of the rebuilt release REBUILT that the record's CHECKSUMS
    name: a name from the record is only ever looked for in the rebuilt
    release itself, or in its sources/."""
    for _, _, file in checksums:
        local = os.path.join(rebuilt, file)
        if (
            "/" not in file.removeprefix("sources/")
            and not os.path.basename(file).startswith(".")
            and os.path.isfile(local)
        ):
            yield local


def bill_with_signed(bill, signed):
    """The SHA-256 digest of the bill of materials BILL with each rebuilt
    .rpm's digest replaced by the signed one's, as SIGNED gives them, as
    (REBUILT, SIGNED) pairs."""
    with open(bill, "rb") as file:
        content = file.read()
    for rebuilt_digest, signed_digest in signed:
        content = content.replace(rebuilt_digest.encode(), signed_digest.encode())
    return hashlib.sha256(content).hexdigest()


def verdict(recorded, path, rebuilt):
    """Says of each package of the record RECORDED, read from PATH, whether
    the release REBUILT, the folder of its record, holds it byte for byte,
    and of the libraries that the programs hold otherwise; a Verdict unless
    every package is the record's. Returns whether some are, but for the
    release's signatures of its .rpm packages."""
    made = read_record(os.path.join(rebuilt, RECORD))
    # A static program holds the C library that Debian's archive serves at
    # the time of its build, so a later rebuild may hold another, and then
    # cannot be byte-identical. A library may be held at two versions, by
    # the programs of two kinds of target, so each version is compared as a
    # library of its own.
    was, now = libraries(own_field(recorded, "Static-Built-Using")), libraries(lines_of(made, "X-Static-Built-Using"))
    if was != now:
        print(
            "The libraries that the rebuilt programs hold otherwise than the record's, with which no package that"
            " holds them can be byte-identical:"
        )
        for library in sorted(was ^ now, key=str.encode):
            print(
                f"  {library}: "
                + ("in the record, not held here" if library in was else "held here, not in the record")
            )
    print("Each package against the record:")
    checksums = checksums_of(recorded, path)
    sha256_of = {file: digests(file, ("sha256",))["sha256"] for file in rebuilt_files(rebuilt, checksums)}
    # A rebuild signs no .rpm: each signed .rpm of the release that lies
    # beside its record is held to the rebuilt one by what its signature
    # covers, and the bill of materials, which gives each .rpm's digest, to
    # the release's with the signed ones' digests in place of the rebuilt.
    signed = {}
    for digest, _, file in checksums:
        local, released = os.path.join(rebuilt, file), os.path.join(os.path.dirname(path), file)
        if (
            file.endswith(".rpm")
            and sha256_of.get(local, digest) != digest
            and os.path.isfile(released)
            and digests(released, ("sha256",))["sha256"] == digest
            and rpm_packages.same_but_signature(released, local)
        ):
            signed[file] = (sha256_of[local], digest)
    identical = True
    for digest, _, file in checksums:
        local = os.path.join(rebuilt, file)
        if local not in sha256_of:
            said = "not made here"
        elif sha256_of[local] == digest:
            said = "byte-identical"
        elif file in signed:
            said = "byte-identical but for the release's signature"
        elif file.endswith(".spdx.json") and signed and bill_with_signed(local, signed.values()) == digest:
            said = "byte-identical but for the digests of the .rpm packages, which the release signed"
        else:
            said = "differs"
        identical &= said.startswith("byte-identical")
        print(f"  {file}: {said}")
    recorded_files = {file for _, _, file in checksums}
    for _, _, file in checksums_of(made, os.path.join(rebuilt, RECORD)):
        if file not in recorded_files:
            print(f"  {file}: made here, not in the record")
            identical = False
    if not identical:
        raise Verdict()
    return bool(signed)
