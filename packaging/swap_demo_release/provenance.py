"""What each packed program holds of other projects' code, and what their
licences ask of a copy of it: derived from the program's own link, so that
no list of libraries is written by hand and a new target, or a library that
a link takes anew, gets its notices with no further change.

The link of every program that a .tar.gz or .zip packs writes a map
(packaging/notices.cmake): each object file the linker loaded and each
archive member it took. Each of them maps to the Debian package that ships
it, and that package to the source package and version of the code inside
it:
- a file of the program's own build tree is the program's own code;
- a file in a package tree that architecture_packages.py unpacked into its cache is that
  package's, as the tree's DEBIAN/control names it;
- a file of a Debian 13 system that toolchain_system.py made, whose
  toolchain a target builds with, is the package's that the system's own
  dpkg names for it;
- any other file is the installed package's that dpkg names for it.
A package whose Built-Using names the sources it was built from (a cross
toolchain's libraries: libc6-dev-armhf-cross is cross-toolchain-base's,
built from glibc) holds their code, not its own source's; where it names
several, the one that this machine's package of the same name (libc6-dev)
is built from. That gives a table, one row for each file linked, which the
build keeps beside the map and makes the notices packed beside the program
from; a release takes the sources it must carry and its bill of materials
from the same table (release.py).

A source package's licence, and what that licence asks of a copy of a
program that holds its code, are LICENCES below. A source that it does not
know, or a file linked that no package ships, leaves the notices incomplete:
the program still builds and installs, as a user's plain build on a system
whose toolchain is newer than the table must, its notices say what they
lack, the build says so in one line, and the tree keeps the reason in
BUILD_DIR/swap-demo.incomplete, for which check-tables (and so every release)
refuses it, so that a library new to a link is looked at before anything
that holds it is released. Any other failure to derive the table fails the
build.

usage: machinery provenance derive BUILD_DIR [OUTPUT PACKAGE PROGRAM PRESET [--crlf]]
           derives the table of BUILD_DIR's program into
           BUILD_DIR/swap-demo.provenance, and from it the notices, as
           notices below writes them, where their arguments follow: the
           build does both after every link, and a table just derived needs
           no check against the installed packages; where the notices would
           be incomplete (above), it says why in one line and writes notices
           that say so instead
       machinery provenance table BUILD_DIR
           the table, tab-separated, one row a file linked, as COLUMNS below
           names them; fails where the table is older than the link or a
           package has changed since
       machinery provenance check-tables TREE...
           fails, naming the first, unless each tree's table holds as
           table asks: what a release checks once of every tree whose
           table it reads
       machinery provenance libraries BUILD_DIR
           each library that the program holds, as libraries below gives it
       machinery provenance notices BUILD_DIR OUTPUT PACKAGE PROGRAM PRESET [--crlf]
           writes the notices of BUILD_DIR's program, packed in PACKAGE (the
           file's name without its extension) as PROGRAM (its path there)
           and built by PRESET, with CR LF line ends if asked
       machinery provenance check-notices BUILD_DIR NOTICES
           fails, naming what is missing, unless NOTICES names every library
           that BUILD_DIR's program holds, at its version, with the packages
           it came from and where its source is
  libraries and check-notices take "-" for BUILD_DIR to read the table on
  standard input, as table gave it.
       machinery provenance kernels TREE...
           the README's row of each Linux program's oldest kernel
       machinery provenance check-kernels README TREE...
           fails unless README's table of kernels gives each Linux program's
           row as its ELF note gives it
"""

import fnmatch
import hashlib
import glob
import os
import re
import subprocess
import sys
from collections import namedtuple

from . import CHECKOUT
from .cli import Refusal, WrongUse, run

# What a licence asks of a copy of a program that holds its code: own (the
# program's own code, whose licence is LICENSE), nothing, notice (its
# copyright notices and its licence's text, which the package's Debian
# copyright file, copied whole, holds) or source (those, the licence's text
# from /usr/share/common-licenses, the source itself, and the means to
# relink the program with a changed library). TEXT is the file of
# /usr/share/common-licenses that gives the licence's text, where the
# copyright file does not; SHIPPED the Debian package that ships the source
# as Debian builds it, which a release carries; OUTSIDE the source's paths,
# as a machine-readable copyright file's Files patterns name them, of what
# no program links, whose stanzas do not count; SPDX the licence as an SPDX
# expression where the copyright file is prose that no reading of
# PROSE_READINGS is of (Debian 12's GCC, whose runtime's licence is what a
# program holds), and the licences of a machine-readable one are its
# runtime's (copyright_licences).
Licence = namedtuple("Licence", "asks text shipped outside spdx")

# The table of licences, one entry for each source package whose code a
# program may hold, by its Debian name. glibc's LGPL asks for the source and
# the means to relink (its section 6), and its copyright file holds the
# Berkeley notices of the members that a static program links (gmon's
# prof-freq.c, libio's filedoalloc.c), whose licences ask a binary copy to
# reproduce them. GCC's runtime libraries are under the GCC Runtime Library
# Exception, which asks nothing of a program linked with them, in every
# major version since GCC 4.4: each that a supported Debian's toolchain links
# has its entry (Debian 12's gcc-12, Debian 13's gcc-14). mingw-w64's runtime
# is under the ZPL 2.1 where its source carries no public-domain dedication,
# and the ZPL asks a binary copy to reproduce its notice.
# What a program links of mingw-w64 is its runtime, mingw-w64-crt: not its
# tools, its headers' licences or its other libraries; of glibc, neither its
# tests, locale and time-zone data, manual nor build scripts.
GCC_RUNTIME = Licence("nothing", None, None, (), "GPL-3.0-or-later WITH GCC-exception-3.1")
MINGW_OUTSIDE = ("mingw-w64-tools/*", "mingw-w64-headers/*", "mingw-w64-libraries/*", "debian/*")
GLIBC_OUTSIDE = ("localedata/*", "timezone/*", "manual/*", "scripts/*", "support/*", "posix/rxspencer/*")
GLIBC_OUTSIDE += ("posix/*.tests", "posix/runtests.c", "*/tst-*", "debian/*")
LICENCES = {
    "swap-demo": Licence("own", None, None, (), "MIT"),
    "glibc": Licence("source", "LGPL-2.1", "glibc-source", GLIBC_OUTSIDE, None),
    "gcc-12": GCC_RUNTIME,
    "gcc-14": GCC_RUNTIME,
    "mingw-w64": Licence("notice", None, None, MINGW_OUTSIDE, "ZPL-2.1"),
}

# Copyright files in prose, which no program can read, as a person has read
# them, each by its SHA-256: the SPDX expression of the licences that it
# gives the parts of the source that a program may link, and, for each
# LicenseRef- among them, the first line of the section of the file that
# gives its text, which runs to the next line that begins with "* ". A file
# with no reading here, as a new version of its package may bring, leaves
# the notices incomplete until it is read.
ProseReading = namedtuple("ProseReading", "expression sections")
PROSE_READINGS = {
    # Debian 12's glibc 2.36, whose file still describes glibc 2.23: all its
    # sections but those of the utilities (programs, which no program
    # links), Mach's and if_ppp.h's (the Hurd's), Intel's (Itanium's) and
    # the tests'. The BSD sections (4.4 BSD, Sun RPC's, rcmd.c's) are
    # BSD-3-Clause as SPDX gives it, and libidn's nfkc.c is GLib's LGPL,
    # 2.0 or later; the DEC portions of the resolver and libidn's punycode.c
    # have texts of their own.
    "40c7e1f2118531f038ca22999bd976901254e1bc5cd1b0f0211bdd064c599987": ProseReading(
        "LGPL-2.1-or-later AND BSD-3-Clause AND LicenseRef-glibc-BIND-DEC AND ISC AND Inner-Net-2.0"
        " AND LGPL-2.0-or-later AND LicenseRef-glibc-RFC-3492 AND SunPro",
        {
            "LicenseRef-glibc-BIND-DEC": "* The DNS resolver code, taken from BIND 4.9.5, is copyrighted both by",
            "LicenseRef-glibc-RFC-3492": "* The following applies to portions of libidn/punycode.c and",
        },
    ),
}

# Debian's names of licences, as copyright files give them, case aside, and
# SPDX's identifier of each. A licence that this table does not name is one
# of the source's own, LicenseRef-SOURCE-NAME, whose text its copyright file
# gives: Debian's public-domain, for one, is no licence that SPDX names.
SPDX_OF = {
    "expat": "MIT",
    "isc": "ISC",
    "zpl-2.1": "ZPL-2.1",
    "bsd-2-clause": "BSD-2-Clause",
    "bsd-3-clause": "BSD-3-Clause",
    "bsl-1.0": "BSL-1.0",
    "fsfap": "FSFAP",
    "unicode-dfs-2016": "Unicode-DFS-2016",
    "gpl-2": "GPL-2.0-only",
    "gpl-2+": "GPL-2.0-or-later",
    "gpl-3+": "GPL-3.0-or-later",
    "lgpl-2+": "LGPL-2.0-or-later",
    "lgpl-2.1+": "LGPL-2.1-or-later",
    "lgpl-3+": "LGPL-3.0-or-later",
}

# What the notices say each kind of licence asks of a copy of the program.
ASKED = {
    "nothing": "its licence asks nothing of a program linked with it: the GCC Runtime Library Exception lets such a "
    "program be passed on under terms of its own",
    "notice": "its licence asks a copy of the program to reproduce its copyright notices and its licence's text: the "
    "package's copyright file holds both, and is copied whole below",
    "source": "its licence asks for its copyright notices (the package's copyright file, copied whole below), the "
    "licence's text (below), its source (above), and the means to relink the program with a changed library (below)",
}

# The table's columns, one row a file linked: kind (own or library), source,
# source version, licence, what the licence asks, package, its version, its
# architecture, its synopsis, where it is unpacked (/ for an installed
# package), its copyright file, the file linked, the members taken from it
# ("-" for an object file), the licence text to supply and the package that
# ships the source; "-" for none.
COLUMNS = (
    "kind source version licence asks package package_version arch synopsis root copyright file members text shipped"
)
Row = namedtuple("Row", COLUMNS)
TABLE, INCOMPLETE, MAP = "swap-demo.provenance", "swap-demo.incomplete", "swap-demo.map"
RULE = "-" * 72 + "\n"


class Incomplete(Exception):
    """Why the notices of a program cannot be whole, for one of the two
    reasons above."""


def cache_value(build_dir, name):
    """A value of BUILD_DIR's CMake cache, whose lines are NAME:TYPE=VALUE."""
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8", errors="surrogateescape") as cache:
        for line in cache.read().split("\n"):
            found = re.match(rf"{re.escape(name)}:[A-Z]*=", line)
            if found:
                return line[found.end() :]
    return ""


def linked_files(build_dir):
    """Each file that the link of BUILD_DIR's program took, as (MEMBERS,
    PATH): every archive with the count of its members that the map lists as
    included, and every object file that the linker loaded ("-" for its
    members). An archive loaded is counted by its members alone; a linker
    script or a shared library that it loaded puts nothing into the program.
    Relative paths are the build tree's, where the linker ran."""
    map_path = os.path.join(build_dir, MAP)
    if not os.path.isfile(map_path):
        raise Refusal(f"{build_dir} has no map of its program's link, {map_path}: build the tree")
    with open(map_path, encoding="utf-8", errors="surrogateescape") as link_map:
        lines = link_map.read().split("\n")
    # The files loaded stand on lines of their own, after "LOAD "; each
    # member included, at the start of a line of the map's first section, as
    # ARCHIVE(MEMBER), of an archive loaded. An archive's path may hold
    # spaces and parentheses, as a cache's under a home may, so a member's
    # line is read as the longest start that names a file loaded; a line
    # that starts as a member of a path without spaces that was never loaded
    # is a map that cannot be read. The map's headings are in the linker's
    # language, which the locale chooses, and so are not read.
    loaded = {line[5:]: None for line in lines if line.startswith("LOAD ")}
    members = {}
    for line in lines:
        if not line or line[0] == " " or line.startswith("LOAD "):
            continue
        starts = [at for at in range(len(line)) if line[at] == "(" and line[:at] in loaded]
        at = next((at for at in starts if line.find(")", at) > at + 1), None)
        if at is not None:
            members.setdefault(line[:at], set()).add(line[: line.index(")", at) + 1])
        elif re.match(r"[^ (]+\([^ )]+\)", line):
            raise Refusal(f"an archive member of a file not loaded: {line[: line.index('(')]}")
    files = [(str(len(taken)), os.path.join(build_dir, archive)) for archive, taken in members.items()]
    for name in loaded:
        path = os.path.join(build_dir, name)
        if not os.path.isfile(path):
            # The linker's own pieces ("dll stuff", "linker stubs") are no
            # file; any other is gone since.
            if " " in name:
                continue
            raise Refusal(f"the link of {build_dir} loaded {path}, which is not there any more: build the tree again")
        with open(path, "rb") as loaded_file:
            start = loaded_file.read(18)
        if links_whole(start):
            files.append(("-", path))
    return files


def links_whole(start):
    """Whether a file the linker loaded, whose first bytes are START, is
    linked in whole: a relocatable ELF object, or an object of a format
    without a magic number of its own, as COFF is. An archive's members are
    counted by the map, and a linker script is text, whose first bytes are
    printable."""
    if start.startswith((b"!<arch>\n", b"!<thin>\n")):
        return False
    if start.startswith(b"\x7fELF") and len(start) == 18 and start[5] in (1, 2):
        return int.from_bytes(start[16:18], "little" if start[5] == 1 else "big") == 1
    return not (len(start) >= 4 and all(0x20 <= byte <= 0x7F or byte in b"\t\n\r" for byte in start[:4]))


def dpkg_database(root):
    """dpkg's database of the system under ROOT: this machine's, /, or a
    Debian 13 system of the toolchains' cache."""
    return os.environ.get("DPKG_ADMINDIR", "/var/lib/dpkg") if root == "/" else f"{root}/var/lib/dpkg"


def dpkg_owners(root, paths):
    """The package installed in the system under ROOT that its dpkg names
    for each resolved path, as {PATH: PACKAGE}, PACKAGE:ARCH where dpkg names
    it so. A path is sought within ROOT, and with /usr/lib as /lib, as
    packages from before the merge of /usr list it."""
    if not os.path.isfile(os.path.join(dpkg_database(root), "status")):
        raise Refusal(
            f"the Debian system {root} has no dpkg database, {dpkg_database(root)}, to say who ships its files"
        )
    candidates = {}
    for path in paths:
        inside = path if root == "/" else path.removeprefix(root)
        candidates[path] = [inside, inside.removeprefix("/usr")]
    asked = sorted({name for named in candidates.values() for name in named})
    # dpkg-query takes a pattern, in which a path's wildcards are escaped;
    # it fails where any of them is no package's, which is found below.
    search = ["dpkg-query", f"--admindir={dpkg_database(root)}", "--search", "--", *map(glob.escape, asked)]
    found = subprocess.run(search, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    owner = {}
    for line in found.splitlines():
        packages, _, path = line.partition(": ")
        if not line.startswith(("diversion by ", "local diversion ")):
            owner.setdefault(path, sorted(packages.split(", "))[0])
    owners = {}
    for path, named in candidates.items():
        owners[path] = next((owner[name] for name in named if name in owner), None)
        if owners[path] is None and root == "/":
            raise Incomplete(f"no installed package ships {path}, which the link took")
        if owners[path] is None:
            raise Incomplete(f"no package of the Debian system {root} ships {path}, which the link took")
    return owners


def installed_packages(root, names):
    """The fields of each package installed in the system under ROOT, by
    each name that dpkg may give it, with and without its architecture."""
    fields = r"${Package}\t${Architecture}\t${Version}\t${source:Package}\t${source:Version}\t${Built-Using}\t"
    show = ["dpkg-query", f"--admindir={dpkg_database(root)}", "--show", f"--showformat={fields}${{binary:Synopsis}}\n"]
    shown = subprocess.run([*show, "--", *names], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    packages = {}
    for line in shown.stdout.splitlines():
        package, arch, *rest = line.split("\t")
        packages[package] = packages[f"{package}:{arch}"] = (package, arch, *rest, root)
    return packages


def tree_package(tree):
    """The same fields of the package unpacked in TREE, from its
    DEBIAN/control; "Source: glibc (2.36-9)" where the source's version is
    not the binary's."""
    # python3-debian is imported where it is used: the derivation that
    # follows each native link uses it nowhere, and importing it would cost
    # that derivation a third of its time.
    from debian import deb822

    with open(os.path.join(tree, "DEBIAN", "control"), "rb") as file:
        control = deb822.Deb822(file)
    source, version = control.get("Source", control["Package"]), control.get("Version", "")
    named = re.fullmatch(r"(.*) \((.*)\)", source)
    if named:
        source, version = named.groups()
    synopsis = control.get("Description", "").split("\n")[0]
    fields = ("Package", "Architecture", "Version")
    return (
        *(control.get(name, "") for name in fields),
        source,
        version,
        control.get("Built-Using", ""),
        synopsis,
        tree,
    )


def code_source(package, source, version, built_using):
    """The source package and version of the code that a package holds, from
    its name, its source and that source's version, and its Built-Using."""
    if not built_using:
        return source, version
    from debian import deb822  # where it is used, as tree_package says why

    entries = [
        (alternative["name"], alternative["version"][1])
        for relation in deb822.PkgRelation.parse_relations(built_using)
        for alternative in relation
        if alternative.get("version") and alternative["version"][0] == "="
    ]
    if len(entries) == 1:
        return entries[0]
    # A cross toolchain's package is named for the package it is built as,
    # followed by the architecture and "-cross".
    native = re.fullmatch(r"(.*)-[a-z0-9]*-cross", package)
    show = ["dpkg-query", "--show", "--showformat=${source:Package}", "--", *native.groups()] if native else None
    wanted = show and subprocess.run(show, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if not wanted or wanted.returncode != 0:
        raise Refusal(
            f"{package} names several sources in its Built-Using, {built_using}, and no installed package says which"
            " of them it holds"
        )
    for entry in entries:
        if entry[0] == wanted.stdout:
            return entry
    raise Refusal(f"{package}'s Built-Using, {built_using}, names no {wanted.stdout}, which {native[1]} is built from")


def copyright_file(root, package):
    """The package's copyright file under its ROOT (/ or a package tree), the
    links of the documentation directories resolved within ROOT."""
    path = os.path.realpath(f"{root}/usr/share/doc/{package}/copyright")
    return path if os.path.isfile(path) and (root == "/" or path.startswith(root + "/")) else None


def licence_ref(source, name):
    return f"LicenseRef-{source}-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def licence_expression(synopsis):
    """A machine-readable copyright file's License synopsis as a tree of
    ("AND" | "OR", [PART...]) and names: "and" binds more tightly than "or",
    and a comma ends a part, which the word after it joins to what came
    before ("GPL-2+ or Expat, and ISC")."""

    def simple(text):
        alternatives = [
            re.split(r"\s+and\s+", part, flags=re.IGNORECASE)
            for part in re.split(r"\s+or\s+", text, flags=re.IGNORECASE)
        ]
        joined = [names[0] if len(names) == 1 else ("AND", names) for names in alternatives]
        return joined[0] if len(joined) == 1 else ("OR", joined)

    parts = [part.strip() for part in synopsis.strip().split(",")]
    expression = simple(parts[0])
    for part in parts[1:]:
        joint = re.match(r"(and|or)\s+", part, flags=re.IGNORECASE)
        operator, text = (joint[1].upper(), part[joint.end() :]) if joint else ("AND", part)
        expression = (operator, [expression, simple(text)])
    return expression


def leaves(expression):
    """The names of a licence expression's tree."""
    if isinstance(expression, str):
        return [expression]
    return [name for part in expression[1] for name in leaves(part)]


def spdx_text(expression, spdx):
    """A tree of licence names as SPDX writes it, each name as SPDX calls it;
    every group but a single name in parentheses, so that it stands as one
    term of the union that holds it."""
    if isinstance(expression, str):
        return spdx(expression)
    return "(" + f" {expression[0]} ".join(spdx_text(part, spdx) for part in expression[1]) + ")"


def copyright_licences(source, copyright, outside):
    """The licences that a machine-readable copyright file gives the part of
    SOURCE that a program links, as one SPDX expression, and the text of
    each that SPDX has no identifier for, as {LicenseRef-...: TEXT}; None
    for a file in prose. The members that a program links cannot be told
    apart by their source files, so the expression holds every licence of
    every stanza but those of the paths OUTSIDE what a program links."""
    from debian import copyright as dep5  # where it is used, as tree_package says why

    with open(copyright, encoding="utf-8", errors="replace") as file:
        try:
            parsed = dep5.Copyright(file, strict=False)
        except (dep5.NotMachineReadableError, ValueError):
            return None
    texts = {
        paragraph.license.synopsis.lower(): paragraph.license.text for paragraph in parsed.all_license_paragraphs()
    }
    terms, extracted = {}, {}
    for paragraph in parsed.all_files_paragraphs():
        if all(any(fnmatch.fnmatchcase(pattern, path) for path in outside) for pattern in paragraph.files):
            continue
        if paragraph.license is None:
            raise Refusal(f"{copyright} names no licence for {' '.join(paragraph.files)}")
        expression = licence_expression(paragraph.license.synopsis)
        for name in leaves(expression):
            if name.lower() not in SPDX_OF:
                extracted[licence_ref(source, name)] = paragraph.license.text or texts.get(name.lower()) or ""
        spdx = lambda name: SPDX_OF.get(name.lower()) or licence_ref(source, name)  # noqa: E731
        conjuncts = expression[1] if isinstance(expression, tuple) and expression[0] == "AND" else [expression]
        terms.update(dict.fromkeys(spdx_text(conjunct, spdx) for conjunct in conjuncts))
    missing = [name for name, text in extracted.items() if not text.strip()]
    if missing:
        raise Refusal(f"{copyright} gives no text of {', '.join(missing)}, which SPDX names no licence for")
    return " AND ".join(terms), extracted


def prose_licences(copyright):
    """The licences of a copyright file in prose, as PROSE_READINGS reads
    it: one SPDX expression, and the text of each LicenseRef- in it, as the
    file's section gives it; None for a file that no reading is of."""
    with open(copyright, "rb") as file:
        content = file.read()
    reading = PROSE_READINGS.get(hashlib.sha256(content).hexdigest())
    if reading is None:
        return None
    lines = content.decode("utf-8", errors="replace").split("\n")
    extracted = {}
    for ref, heading in reading.sections.items():
        if lines.count(heading) != 1:
            raise Refusal(f"{copyright} has no one section that begins {heading!r}, which gives {ref}")
        start = lines.index(heading)
        end = next((at for at in range(start + 1, len(lines)) if lines[at].startswith("* ")), len(lines))
        extracted[ref] = "\n".join(lines[start:end]).strip() + "\n"
    return reading.expression, extracted


def licences_of(source, copyright):
    """The licences that SOURCE's copyright file gives what a program links,
    as (EXPRESSION, {LicenseRef-...: TEXT}): as the file itself says them
    where it is machine-readable, or as a reading of it says them where it
    is prose; None where it is neither, or where the table reads it for no
    part."""
    outside = LICENCES[source].outside
    return (outside and copyright_licences(source, copyright, outside)) or prose_licences(copyright)


def extracted_licences(rows):
    """The text of each licence of the table's libraries that SPDX has no
    identifier for, as {LicenseRef-...: TEXT}, from their copyright files."""
    extracted = {}
    # Each copyright file once, as many rows name the same one.
    for source, copyright in dict.fromkeys(
        (row.source, row.copyright) for row in rows if row.kind == "library" and "LicenseRef-" in row.licence
    ):
        extracted.update(licences_of(source, copyright)[1])
    return extracted


def cache_folder(build_dir, name):
    """A cache that the tree's toolchain file took a library or a toolchain
    from, as its CMake cache names it: a native tree takes none."""
    folder = cache_value(build_dir, name)
    return os.path.realpath(folder) if folder and os.path.isdir(folder) else None


def derive_table(build_dir):
    """The table of BUILD_DIR's program, its rows sorted."""
    build_dir = os.path.realpath(build_dir)
    cache = cache_folder(build_dir, "SWAP_DEMO_ARCHITECTURE_PACKAGES_CACHE")
    systems = cache_folder(build_dir, "SWAP_DEMO_TOOLCHAIN_SYSTEMS_CACHE")
    linked = linked_files(build_dir)
    if not linked:
        raise Refusal(f"the map of {build_dir}'s link names no file")
    # Each file, resolved, with its members, and what it is: the program's
    # own, a file of a package tree of the symbols cache (that tree), or a
    # package's installed in a system, this machine or one of the
    # toolchains' cache, as (ROOT, PACKAGE as its dpkg names it). The files
    # of each system are asked of its dpkg together.
    owner_of, fields_of, installed = {}, {}, {}
    for _, path in linked:
        if not os.path.exists(path):
            raise Refusal(f"cannot resolve the paths that {build_dir}'s link took")
        resolved = os.path.realpath(path)
        if resolved.startswith(build_dir + "/"):
            owner_of[resolved] = "own"
        elif cache and resolved.startswith(cache + "/"):
            tree = os.path.dirname(resolved)
            while tree.startswith(cache + "/") and not os.path.isfile(f"{tree}/DEBIAN/control"):
                tree = os.path.dirname(tree)
            if not tree.startswith(cache + "/"):
                raise Refusal(f"{resolved} lies in the cache of Debian's packages, {cache}, but in no package's tree")
            owner_of[resolved] = tree
            fields_of[tree] = fields_of.get(tree) or tree_package(tree)
        elif systems and re.match(rf"{re.escape(systems)}/[^/]+/[^/]+/root/", resolved):
            # TRIPLET/ENTRY/root/, as neither holds a "/".
            root = re.match(rf"{re.escape(systems)}/[^/]+/[^/]+/root", resolved)[0]
            installed.setdefault(root, []).append(resolved)
        else:
            installed.setdefault("/", []).append(resolved)
    for root, paths in installed.items():
        owners = dpkg_owners(root, paths)
        packages = installed_packages(root, sorted(set(owners.values())))
        for path, owner in owners.items():
            owner_of[path] = (root, owner)
            if owner not in packages:
                raise Refusal(f"dpkg knows no package {owner}")
            fields_of[owner_of[path]] = packages[owner]
    # Each package's source, licence and copyright file, once for each.
    own_version = cache_value(build_dir, "CMAKE_PROJECT_VERSION")
    described = {"own": ("own", "swap-demo", own_version, LICENCES["swap-demo"], (None,) * 6)}
    for key, (package, arch, package_version, source, source_version, built_using, synopsis, root) in fields_of.items():
        source, source_version = code_source(package, source, source_version, built_using)
        licence = LICENCES.get(source)
        if licence is None:
            raise Incomplete(
                f"the program holds code of {package} {package_version}, whose source, {source} {source_version}, the"
                f" table of licences of {__file__} does not know (give it a row, once its licence and what that asks"
                " of a copy of the program are known)"
            )
        copyright = copyright_file(root, package)
        if copyright is None and licence.asks != "nothing":
            raise Refusal(
                f"{package} has no copyright file under {root}, whose notices {source}'s licence asks a copy to reproduce"
            )
        package_fields = (package, package_version, arch, synopsis, root, copyright)
        derived = copyright and licences_of(source, copyright)
        if not derived and licence.spdx is None:
            raise Incomplete(
                f"the copyright file of {package} {package_version}, {copyright}, is prose that {__file__} has no"
                " reading of (read it, and give PROSE_READINGS its licences)"
            )
        licence = licence._replace(spdx=derived[0]) if derived else licence
        described[key] = ("library", source, source_version, licence, package_fields)
    rows = []
    for members, path in linked:
        resolved = os.path.realpath(path)
        kind, source, version, licence, package_fields = described[owner_of[resolved]]
        row = (kind, source, version, licence.spdx, licence.asks, *package_fields)
        row += (os.path.basename(resolved), members, licence.text, licence.shipped)
        rows.append(Row(*("-" if field is None else field for field in row)))
    return sorted(rows, key=lambda row: (row.source, row.version, row.package, row.file, "\t".join(row)))


def read_table(stream):
    return [Row(*line.split("\t")) for line in stream.read().split("\n") if line]


def write_table(rows, stream):
    stream.write("".join("\t".join(row) + "\n" for row in rows))


def check_tables(*trees):
    """Fails unless the table that each TREE's build derived still holds: it
    is not older than the link, and each package is at the version it had
    then. Returns the tables."""
    tables = {}
    for tree in trees:
        if os.path.isfile(os.path.join(tree, INCOMPLETE)):
            with open(os.path.join(tree, INCOMPLETE)) as reason:
                raise Refusal(
                    f"the notices of {tree}'s program are incomplete, as {reason.read().rstrip()}: a release packs no"
                    " program whose notices are not whole"
                )
        # A tree configured without dpkg-query, or with its notices turned
        # off, links without a map, and building it again makes none.
        table_path, map_path = os.path.join(tree, TABLE), os.path.join(tree, MAP)
        if not os.path.isfile(map_path):
            raise Refusal(
                f"{tree} derives no notices of what its program holds: its configure found no dpkg-query, or"
                " SWAP_DEMO_NOTICES is OFF; a release packs no program without them"
            )
        if not os.path.isfile(table_path) or os.stat(map_path).st_mtime_ns > os.stat(table_path).st_mtime_ns:
            raise Refusal(f"{tree} has no table of what its program holds, or one older than its link: build the tree")
        with open(table_path, encoding="utf-8", errors="surrogateescape") as table:
            tables[tree] = read_table(table)
    # The version of each package now, of a system (this machine or one of
    # the toolchains' cache) or an unpacked package's tree, asked of each
    # system once for all the tables.
    now, wanted = {}, {}
    for rows in tables.values():
        for row in rows:
            if row.kind == "library":
                wanted.setdefault(row.root, set()).add(f"{row.package}:{row.arch}")
    for root, names in wanted.items():
        if os.path.isfile(f"{root}/DEBIAN/control"):
            version = tree_package(root)[2]
            now.update({(root, name): version or "none" for name in names})
        else:
            packages = installed_packages(root, sorted(names))
            now.update({(root, name): packages[name][2] if name in packages else "none" for name in names})
    for tree, rows in tables.items():
        changed = dict.fromkeys(
            f"  {row.package}:{row.arch}: {row.package_version} then, {now[row.root, f'{row.package}:{row.arch}']} now"
            for row in rows
            if row.kind == "library" and now[row.root, f"{row.package}:{row.arch}"] != row.package_version
        )
        if changed:
            raise Refusal(
                f"the packages that {tree}'s program was linked with have changed since: build the tree again\n"
                + "\n".join(changed)
            )
    return tables


def table_of(build_dir):
    """The table of BUILD_DIR's program, as long as it still holds, or the
    one on standard input for "-"."""
    return read_table(sys.stdin) if build_dir == "-" else check_tables(build_dir)[build_dir]


Library = namedtuple("Library", "source version licence asks shipped came_from")


def libraries(rows):
    """Each library that the table holds: its source package, version,
    licence, what the licence asks, the release's file of its source ("-"
    for none), and the packages that its code came from, each with the files
    that the program holds parts of, as {"PACKAGE VERSION (ARCH)": [FILE,
    "ARCHIVE (N of its members)"]}. The notices, their check and the bill
    of materials all say this of each library."""
    found = {}
    for row in rows:
        if row.kind != "library":
            continue
        key = (row.source, row.version, row.licence, row.asks)
        shipped = "-" if row.shipped == "-" else f"sources/{row.shipped}_{row.version.replace(':', '%3a')}_all.deb"
        library = found.setdefault(key, Library(*key, shipped, {}))
        what = row.file + ("" if row.members == "-" else f" ({row.members} of its members)")
        library.came_from.setdefault(f"{row.package} {row.package_version} ({row.arch})", []).append(what)
    return list(found.values())


def came_from(library):
    """The packages that a library's code came from, as one line."""
    return "; ".join(f"{package}: {', '.join(files)}" for package, files in library.came_from.items())


def library_lines(library):
    """What the notices say of a library, one line of each: its heading, a
    line for each package its code came from with the files that the program
    holds parts of, and where its source is. The check of a package's
    notices looks for each of these lines."""
    yield f"{library.source} {library.version}: {library.licence}"
    for package, files in library.came_from.items():
        yield f"  from {package}: {', '.join(files)}"
    if library.shipped != "-":
        yield f"  its source: {library.shipped} of the release, beside this package"
    else:
        yield (
            f"  its source: Debian's source package {library.source} {library.version}, which its licence does not"
            " ask a copy to carry"
        )


def wrap(text, indent=""):
    """TEXT wrapped at 76 columns, as fold -s does: each line breaks after
    the last space that fits, or at the 76th column where none does, and
    ends without its spaces. Each line but the first begins with INDENT."""
    wrapped, lead = [], ""
    for line in text.split("\n"):
        while len(line) > 76:
            part = line[:76]
            if " " in part:
                part = part[: part.rindex(" ")]
                line = line[len(part) + 1 :]
            else:
                line = line[76:]
            wrapped.append(lead + part.rstrip(" "))
            lead = indent
        wrapped.append(lead + line.rstrip(" "))
        lead = indent
    return "".join(line + "\n" for line in wrapped)


def write_notices(output, text, crlf):
    """Writes TEXT to OUTPUT, whole or not at all, with CR LF line ends if
    asked."""
    if crlf:
        body, end = (text[:-1], "\n") if text.endswith("\n") else (text, "")
        text = "\n".join(line.removesuffix("\r") + "\r" for line in body.split("\n")) + end
    with open(output + ".new", "w", encoding="utf-8", errors="surrogateescape", newline="") as notices:
        notices.write(text)
    os.replace(output + ".new", output)


def notices_heading(package, program, crlf):
    """The notices' heading, and the start of their first paragraph."""
    licence = "LICENSE.txt" if crlf else "LICENSE"
    return (
        f"What {package} holds of other projects' code\n{'=' * 72}\n\nBesides the program's own code, under the MIT"
        f" licence ({licence}, beside this file), {program} holds code of"
    )


def incomplete_notices(reason, output, package, program, _preset, crlf=False):
    """The notices of a program whose table could not be derived whole,
    which say why."""
    text = notices_heading(package, program, crlf) + (
        f" the libraries that its link took, whose notices this build could not derive, as {reason}. The packages of"
        " a release, which are built where they can be derived, carry them whole."
    )
    write_notices(output, wrap(text), crlf)


def read_text(path):
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as file:
        return file.read()


def notices(build_dir, rows, output, package, program, preset, crlf=False):
    """The notices of BUILD_DIR's program, from its table."""
    version = cache_value(build_dir, "CMAKE_PROJECT_VERSION")
    text = wrap(
        notices_heading(package, program, crlf) + " the libraries below, as its link took each from a Debian package."
        " For each library: the Debian source package and version that its code was built from, its licence as an"
        " SPDX identifier, the packages and files that the program holds parts of, and what the licence asks of a"
        " copy of the program. The release's bill of materials, swap-demo-"
        f"{version}.spdx.json, says the same of every package of the release."
    )
    held = [row for row in rows if row.kind == "library"]
    for library in libraries(held):
        text += "\n" + "".join(line + "\n" for line in library_lines(library))
        text += wrap("  " + ASKED[library.asks], "    ") if library.asks in ASKED else ""
    if any(row.asks == "source" for row in held):
        text += f"\nRelinking the program with a changed library\n{RULE}\n" + wrap(
            f"The program's own source is swap-demo-{version}.tar.gz, beside this package in the release; its README.md"
            " says what building it needs. To link the program with a changed library, build that library and install"
            " it into a directory, DIR, then build the program from its source with this package's preset,"
            f" {preset}, the linker taking DIR's start files and archives first:"
        )
        text += (
            f"\n    tar -xzf swap-demo-{version}.tar.gz && cd swap-demo-{version}\n"
            f"    cmake --preset {preset} -DBUILD_TESTING=OFF -DSWAP_DEMO_NOTICES=OFF \\\n"
            "        -DCMAKE_EXE_LINKER_FLAGS='-B DIR/lib/ -L DIR/lib'\n"
            f"    cmake --build build-{preset} --target swap-demo\n"
            f"\nbuild-{preset}/swap-demo is then the program, linked with the changed library.\n"
        )
    # The copyright files and licence texts that the licences ask for, each
    # once, as this machine's own files give them.
    copied = {}
    for row in held:
        if row.asks in ("notice", "source"):
            copied.setdefault(row.package, row)
    for row in copied.values():
        text += f"\nThe copyright file of {row.package} {row.package_version}\n{RULE}\n" + read_text(row.copyright)
    for name in dict.fromkeys(row.text for row in held if row.text != "-"):
        common = f"/usr/share/common-licenses/{name}"
        text += f"\nThe licence {name}, as {common} gives it\n{RULE}\n" + read_text(common)
    write_notices(output, text, crlf)


def check_notices(rows, notices_path, program):
    """Fails, naming what is missing, unless the notices name every library
    that the table holds, at its version, with the packages it came from and
    where its source is."""
    if not os.path.isfile(notices_path):
        raise Refusal(f"there are no notices at {notices_path}")
    said = set(read_text(notices_path).replace("\r", "").split("\n"))
    missing = [line for library in libraries(rows) for line in library_lines(library) if line not in said]
    if missing:
        raise Refusal(f"{notices_path} does not say what {program} holds, as its link took it:\n" + "\n".join(missing))


Tree = namedtuple("Tree", "debian name generator version")


def tree_facts(trees):
    """What each build tree is, as {TREE: Tree}: its SWAP_DEMO_DEBIAN_PACKAGE
    and CMAKE_PROJECT_VERSION, as its CMake cache gives them, and the name and
    the generator of the package it packs, as CMake reads its
    CPackConfig.cmake."""
    if not trees:
        return {}
    configs = [os.path.join(tree, "CPackConfig.cmake") for tree in trees]
    reader = os.path.join(CHECKOUT, "packaging", "package_file.cmake")
    said = subprocess.run(["cmake", "-P", reader, *configs], capture_output=True, text=True, check=True).stderr
    packed = [line.split("\t") for line in said.splitlines()]
    if len(packed) != len(trees) or any(len(facts) != 2 for facts in packed):
        raise Refusal(f"cannot read what each tree packs: {said}")
    return {
        tree: Tree(
            cache_value(tree, "SWAP_DEMO_DEBIAN_PACKAGE"), name, generator, cache_value(tree, "CMAKE_PROJECT_VERSION")
        )
        for tree, (name, generator) in zip(trees, packed)
    }


def kernels(*trees):
    """The README's row of each Linux program of the trees given: the oldest
    kernel that its C library supports, as its ELF note of the ABI gives it."""
    rows = []
    for tree, facts in tree_facts(trees).items():
        if facts.debian == "ON" or "-Linux-" not in facts.name:
            continue
        program = os.path.join(tree, "swap-demo")
        notes = subprocess.run(["readelf", "--notes", "--", program], capture_output=True, text=True, check=True)
        found = re.findall(r"^ *OS: Linux, ABI: ([0-9.]*)$", notes.stdout, re.MULTILINE)
        if not found:
            raise Refusal(f"{program} has no ELF note naming the oldest kernel it runs on")
        rows.append(f"| `Linux-{facts.name.rsplit('-Linux-', 1)[1]}` | {found[-1]} |")
    return rows


def check_kernels(program, readme, *trees):
    """Fails unless the README's table of kernels, the first whose heading
    row names the oldest kernel, gives each Linux program's row."""
    lines = read_text(readme).split("\n")
    start = lines.index("| File | Oldest kernel |") + 1 if "| File | Oldest kernel |" in lines else len(lines)
    documented = set()
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        documented.add(line)
    missing = [row for row in kernels(*trees) if row not in documented]
    if missing:
        raise Refusal(
            f"{readme}'s table of the oldest kernels differs from the programs' ELF notes, which give these rows"
            f" ({program} kernels TREE... gives them all):\n" + "\n".join(missing)
        )


def shipped_sources():
    """Each source package whose source a release carries, and the Debian
    package that ships it."""
    return [(source, licence.shipped) for source, licence in LICENCES.items() if licence.shipped]


def derive(build_dir, *given):
    if len(given) not in (0, 4, 5) or given[4:] not in ((), ("--crlf",)):
        raise WrongUse("derive takes BUILD_DIR, and the notices' OUTPUT PACKAGE PROGRAM PRESET [--crlf] or none")
    notices_arguments = (*given[:4], bool(given[4:])) if given else None
    table_path, incomplete_path = os.path.join(build_dir, TABLE), os.path.join(build_dir, INCOMPLETE)
    for stale in (incomplete_path, table_path + ".new"):
        if os.path.exists(stale):
            os.remove(stale)
    try:
        rows = derive_table(build_dir)
    except Incomplete as reason:
        if os.path.exists(table_path):
            os.remove(table_path)
        with open(incomplete_path, "w") as incomplete:
            incomplete.write(f"{reason}\n")
        print(
            f"swap-demo: its notices are incomplete, as {reason}; it builds and installs all the same, but ./package"
            " refuses to pack it"
        )
        if notices_arguments:
            incomplete_notices(reason, *notices_arguments)
        return
    with open(table_path + ".new", "w", encoding="utf-8", errors="surrogateescape") as table:
        write_table(rows, table)
    os.replace(table_path + ".new", table_path)
    if notices_arguments:
        notices(build_dir, rows, *notices_arguments)


def main(program, arguments):
    def notices_command(build_dir, output, package, packed, preset, *crlf):
        if crlf not in ((), ("--crlf",)):
            raise WrongUse(f"not an option of notices: {crlf[0]}")
        notices(build_dir, table_of(build_dir), output, package, packed, preset, bool(crlf))

    def check_notices_command(build_dir, notices_path):
        described = "the program" if build_dir == "-" else f"{build_dir}'s program"
        check_notices(table_of(build_dir), notices_path, described)

    commands = {
        "derive": (derive, 1, 6),
        "table": (lambda build_dir: write_table(table_of(build_dir), sys.stdout), 1, 1),
        "check-tables": (check_tables, 1, None),
        "libraries": (lambda build_dir: print_libraries(table_of(build_dir)), 1, 1),
        "notices": (notices_command, 5, 6),
        "check-notices": (check_notices_command, 2, 2),
        "kernels": (lambda *trees: print("".join(row + "\n" for row in kernels(*trees)), end=""), 0, None),
        "check-kernels": (lambda readme, *trees: check_kernels(program, readme, *trees), 2, None),
    }
    usage = (
        "derive BUILD_DIR [OUTPUT PACKAGE PROGRAM PRESET [--crlf]] | table BUILD_DIR | check-tables TREE... | libraries"
        " BUILD_DIR | notices BUILD_DIR OUTPUT PACKAGE PROGRAM PRESET [--crlf] | check-notices BUILD_DIR NOTICES |"
        " kernels TREE... | check-kernels README TREE..."
    )
    return run(program, usage, commands, arguments)


def print_libraries(rows):
    for library in libraries(rows):
        print("\t".join((*library[:5], came_from(library))))
