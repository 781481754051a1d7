"""What a program holds, derived from its link: a map read, the files it
names traced to Debian packages of a fixture system and a fixture cache,
and the notices made from the table, against what the fixtures say."""

import hashlib
import os
import subprocess

import pytest

from swap_demo_release import provenance
from swap_demo_release.cli import Refusal

ELF_RELOCATABLE = b"\x7fELF\x02\x01\x01" + bytes(9) + b"\x01\x00"


@pytest.mark.parametrize(
    "start, whole",
    [
        (ELF_RELOCATABLE, True),
        (b"\x7fELF\x01\x02\x01" + bytes(9) + b"\x00\x01", True),  # big-endian, 32-bit
        (b"\x7fELF\x02\x01\x01" + bytes(9) + b"\x03\x00", False),  # a shared library
        (b"!<arch>\nmember/         ", False),
        (b"!<thin>\nmember/         ", False),
        (b"/* GNU ld script */\nGROUP", False),
        (b"\x64\x86\x02\x00" + bytes(14), True),  # COFF, which has no magic number of its own
    ],
)
def test_only_objects_are_linked_in_whole(start, whole):
    assert provenance.links_whole(start) is whole


def archive(path, *members):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    folder = os.path.dirname(path)
    for member in members:
        with open(os.path.join(folder, member), "w") as file:
            file.write(f"the member {member}\n")
    subprocess.run(["ar", "rc", path, *members], cwd=folder, check=True)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)


GLIBC_PROSE = "Copyright: the C library's fixture\n"


@pytest.fixture
def linked(tmp_path, monkeypatch):
    """A build tree whose link took its own object, two members of glibc's
    libc.a from a package tree of the symbols cache, and three of libgcc.a
    from a toolchain system's package, each cache under a path with a space
    and the system's archive under a folder with parentheses. glibc's
    copyright file is prose, which a reading of its own reads."""
    digest = hashlib.sha256(GLIBC_PROSE.encode()).hexdigest()
    monkeypatch.setitem(provenance.PROSE_READINGS, digest, provenance.ProseReading("LGPL-2.1-or-later", {}))
    build, packages, systems = tmp_path / "build", tmp_path / "packages cache", tmp_path / "toolchain systems"
    tree = packages / "riscv64" / "libc6-dev=2.41-12+deb13u6" / "libc6-dev_2.41-12+deb13u6_riscv64"
    root = systems / "riscv64-linux-gnu" / "entry" / "root"
    archive(f"{tree}/usr/lib/riscv64-linux-gnu/libc.a", "printf.o", "write.o")
    archive(f"{root}/usr/lib/gcc (14)/libgcc.a", "a.o", "b.o", "c.o")
    write(f"{tree}/DEBIAN/control", CONTROL)
    write(f"{tree}/usr/share/doc/libc6-dev/copyright", GLIBC_PROSE)
    write(f"{root}/var/lib/dpkg/status", STATUS)
    write(f"{root}/var/lib/dpkg/info/libgcc-14-dev.list", "/usr/lib/gcc (14)/libgcc.a\n")
    write(f"{root}/usr/share/doc/libgcc-14-dev/copyright", "Copyright: the runtime's fixture\n")
    os.makedirs(build / "CMakeFiles")
    (build / "CMakeFiles" / "main.o").write_bytes(ELF_RELOCATABLE)
    write(f"{build}/libextra.so", "/* GNU ld script */\nINPUT(-lextra)\n")
    write(
        f"{build}/CMakeCache.txt",
        f"CMAKE_PROJECT_VERSION:STATIC=9.9.9\nSWAP_DEMO_ARCHITECTURE_PACKAGES_CACHE:INTERNAL={packages}\n"
        f"SWAP_DEMO_TOOLCHAIN_SYSTEMS_CACHE:INTERNAL={systems}\n",
    )
    libc, libgcc = f"{tree}/usr/lib/riscv64-linux-gnu/libc.a", f"{root}/usr/lib/gcc (14)/libgcc.a"
    write(
        f"{build}/swap-demo.map",
        f"Archive member included to satisfy reference by file (symbol)\n\n{libc}(printf.o)\n"
        f"                              CMakeFiles/main.o (printf)\n{libc}(write.o)\n{libgcc}(a.o)\n{libgcc}(b.o)\n"
        f"{libgcc}(a.o)                 CMakeFiles/main.o (abort)\n{libgcc}(c.o)\n\nMemory Configuration\n\nLOAD CMakeFiles/main.o\nLOAD {libc}\n"
        f"LOAD {libgcc}\nLOAD libextra.so\nLOAD linker stubs\n .text          0x0000000000010000\n",
    )
    return build, str(tree), str(root)


CONTROL = """Package: libc6-dev
Source: glibc (2.41-12)
Version: 2.41-12+deb13u6
Architecture: riscv64
Description: GNU C Library: Development Libraries and Header Files
 Contains the symlinks, headers, and object files.
"""
STATUS = """Package: libgcc-14-dev
Status: install ok installed
Architecture: riscv64
Source: gcc-14 (14.2.0-19)
Version: 14.2.0-19cross1
Maintainer: the fixture
Description: GCC support library (development files)
"""


def test_a_map_names_each_member_once_and_each_object_linked_whole(linked):
    build, tree, root = linked
    files = sorted(provenance.linked_files(str(build)))
    assert files == sorted(
        [
            ("2", f"{tree}/usr/lib/riscv64-linux-gnu/libc.a"),
            ("3", f"{root}/usr/lib/gcc (14)/libgcc.a"),
            ("-", f"{build}/CMakeFiles/main.o"),
        ]
    )


@pytest.mark.parametrize(
    "line, refused",
    [
        ("/nowhere/libnone.a(none.o)\n", "an archive member of a file not loaded: /nowhere/libnone.a"),
        ("LOAD CMakeFiles/gone.o\n", "loaded {build}/CMakeFiles/gone.o, which is not there any more"),
    ],
)
def test_a_map_that_cannot_be_read_is_refused(linked, line, refused):
    build = linked[0]
    with open(build / "swap-demo.map", "a") as link_map:
        link_map.write(line)
    with pytest.raises(Refusal, match=refused.format(build=build).replace("(", r"\(").replace(")", r"\)")):
        provenance.linked_files(str(build))


def test_the_table_traces_each_file_to_its_package_and_source(linked):
    build, tree, root = linked
    rows = [tuple(row) for row in provenance.derive_table(str(build))]
    gcc = "GPL-3.0-or-later WITH GCC-exception-3.1"
    assert rows == [
        ("library", "gcc-14", "14.2.0-19", gcc, "nothing", "libgcc-14-dev", "14.2.0-19cross1", "riscv64")
        + ("GCC support library (development files)", root, f"{root}/usr/share/doc/libgcc-14-dev/copyright")
        + ("libgcc.a", "3", "-", "-"),
        ("library", "glibc", "2.41-12", "LGPL-2.1-or-later", "source", "libc6-dev", "2.41-12+deb13u6", "riscv64")
        + ("GNU C Library: Development Libraries and Header Files", tree, f"{tree}/usr/share/doc/libc6-dev/copyright")
        + ("libc.a", "2", "LGPL-2.1", "glibc-source"),
        ("own", "swap-demo", "9.9.9", "MIT", "own") + ("-",) * 6 + ("main.o", "-", "-", "-"),
    ]


@pytest.mark.parametrize(
    "change, reason",
    [
        (
            ("var/lib/dpkg/info/libgcc-14-dev.list", "/usr/lib/other.a\n"),
            "no package of the Debian system {root} ships",
        ),
        (("var/lib/dpkg/status", STATUS.replace("gcc-14 (", "gcc-99 (")), "whose source, gcc-99 14.2.0-19, the table"),
    ],
)
def test_notices_left_incomplete_say_why_and_a_release_refuses_them(linked, change, reason):
    build, _, root = linked
    write(os.path.join(root, change[0]), change[1])
    notices = build / "NOTICES"
    provenance.derive(str(build), str(notices), "swap-demo-9.9.9-Linux-riscv64", "bin/swap-demo", "linux-riscv64")
    with open(build / provenance.INCOMPLETE) as incomplete:
        assert reason.format(root=root) in incomplete.read()
    assert "this build could not derive" in notices.read_text()
    assert not os.path.exists(build / provenance.TABLE)
    with pytest.raises(Refusal, match="notices of .* are incomplete"):
        provenance.check_tables(str(build))


def test_a_copyright_file_in_prose_that_no_reading_is_of_leaves_the_notices_incomplete(linked):
    build, tree, _ = linked
    write(f"{tree}/usr/share/doc/libc6-dev/copyright", GLIBC_PROSE + "A line that the reading has not read.\n")
    provenance.derive(str(build), str(build / "NOTICES"), "swap-demo-9.9.9-Linux-riscv64", "bin/swap-demo", "x")
    with open(build / provenance.INCOMPLETE) as incomplete:
        assert "copyright file of libc6-dev 2.41-12+deb13u6" in incomplete.read()


PROSE = """This is the Debian prepackaged version of a library.

* Most of it is under the LGPL, 2.1 or later.

* The odd part is under the following
  licence:

    Do as you will.

* The tests are under a licence of their own.
"""


def test_a_copyright_file_in_prose_gives_the_licences_of_its_reading(tmp_path, monkeypatch):
    copyright = tmp_path / "copyright"
    copyright.write_text(PROSE)
    heading = "* The odd part is under the following"
    reading = provenance.ProseReading("LGPL-2.1-or-later AND LicenseRef-lib-odd", {"LicenseRef-lib-odd": heading})
    monkeypatch.setitem(provenance.PROSE_READINGS, hashlib.sha256(PROSE.encode()).hexdigest(), reading)
    assert provenance.prose_licences(str(copyright)) == (
        "LGPL-2.1-or-later AND LicenseRef-lib-odd",
        {"LicenseRef-lib-odd": f"{heading}\n  licence:\n\n    Do as you will.\n"},
    )
    copyright.write_text(PROSE.replace("Do as", "Do all as"))
    assert provenance.prose_licences(str(copyright)) is None
    unread = PROSE.replace("* The odd part", "* An odd part")
    copyright.write_text(unread)
    monkeypatch.setitem(provenance.PROSE_READINGS, hashlib.sha256(unread.encode()).hexdigest(), reading)
    with pytest.raises(Refusal, match="no one section that begins '\\* The odd part"):
        provenance.prose_licences(str(copyright))


def test_the_notices_say_what_each_library_asks_and_carry_what_it_asks_for(linked):
    build, tree, _ = linked
    notices = build / "NOTICES"
    provenance.derive(str(build), str(notices), "swap-demo-9.9.9-Linux-riscv64", "bin/swap-demo", "linux-riscv64")
    text = notices.read_text()
    lines = text.split("\n")
    assert lines[:2] == ["What swap-demo-9.9.9-Linux-riscv64 holds of other projects' code", "=" * 72]
    for line in [
        "gcc-14 14.2.0-19: GPL-3.0-or-later WITH GCC-exception-3.1",
        "  from libgcc-14-dev 14.2.0-19cross1 (riscv64): libgcc.a (3 of its members)",
        "  its source: Debian's source package gcc-14 14.2.0-19, which its licence does not ask a copy to carry",
        "glibc 2.41-12: LGPL-2.1-or-later",
        "  from libc6-dev 2.41-12+deb13u6 (riscv64): libc.a (2 of its members)",
        "  its source: sources/glibc-source_2.41-12_all.deb of the release, beside this package",
        "    cmake --preset linux-riscv64 -DBUILD_TESTING=OFF -DSWAP_DEMO_NOTICES=OFF \\",
        "The copyright file of libc6-dev 2.41-12+deb13u6",
        "Copyright: the C library's fixture",
        "The licence LGPL-2.1, as /usr/share/common-licenses/LGPL-2.1 gives it",
    ]:
        assert line in lines
    assert "the runtime's fixture" not in text, "a licence that asks nothing has its copyright file copied"
    wrapped = text.split("\nRelinking")[0].split("\n")
    # Each wrapped line fits 76 columns besides the indent of its paragraph's continuation.
    assert all(
        len(line.removeprefix("    ")) <= 76 for line in wrapped if not line.startswith(("  from", "  its source"))
    )
    provenance.check_notices(provenance.check_tables(str(build))[str(build)], str(notices), "the program")
    notices.write_text(text.replace("libc.a (2 of its members)", "libc.a (1 of its members)"))
    with pytest.raises(Refusal, match=r"\n  from libc6-dev 2.41-12\+deb13u6 \(riscv64\): libc.a \(2 of its members\)$"):
        provenance.check_notices(provenance.check_tables(str(build))[str(build)], str(notices), "the program")


def test_windows_notices_end_every_line_in_cr_lf(linked):
    build = linked[0]
    notices = build / "NOTICES.txt"
    provenance.derive(
        str(build), str(notices), "swap-demo-9.9.9-Windows-x86", "swap-demo.exe", "windows-i686", "--crlf"
    )
    text = notices.read_bytes()
    assert text.endswith(b"\r\n") and text.count(b"\n") == text.count(b"\r\n") == text.count(b"\r")
    assert b"(LICENSE.txt, beside this file)" in text.replace(b"\r\n", b" ")


def test_a_table_holds_until_its_link_or_a_package_changes(linked):
    build, _, root = linked
    provenance.derive(str(build))
    provenance.check_tables(str(build))
    write(f"{root}/var/lib/dpkg/status", STATUS.replace("Version: 14.2.0-19cross1", "Version: 14.2.0-20cross1"))
    with pytest.raises(Refusal, match=r"\n  libgcc-14-dev:riscv64: 14.2.0-19cross1 then, 14.2.0-20cross1 now$"):
        provenance.check_tables(str(build))
    os.utime(build / provenance.MAP, ns=(os.stat(build / provenance.TABLE).st_mtime_ns + 1,) * 2)
    with pytest.raises(Refusal, match="older than its link"):
        provenance.check_tables(str(build))


@pytest.fixture
def this_machine(tmp_path, monkeypatch):
    """A dpkg database of this machine's own that holds libc6-dev, built from
    glibc, as the question of a cross package's native one reads it."""
    (tmp_path / "info").mkdir()
    (tmp_path / "status").write_text(
        "Package: libc6-dev\nStatus: install ok installed\nArchitecture: all\nSource: glibc (2.36-9)\n"
        "Version: 2.36-9+deb12u4\nMaintainer: a fixture\nDescription: a fixture\n"
    )
    monkeypatch.setenv("DPKG_ADMINDIR", str(tmp_path))


@pytest.mark.parametrize(
    "package, built_using, source",
    [
        ("libc6-dev", "", ("glibc", "2.36-9")),
        ("libc6-dev-armhf-cross", "glibc (= 2.36-8)", ("glibc", "2.36-8")),
        # Of several, the one that this machine's libc6-dev is built from.
        ("libc6-dev-armhf-cross", "linux (= 6.1.0), glibc (= 2.36-8)", ("glibc", "2.36-8")),
    ],
)
def test_the_code_a_package_holds_is_its_built_using_source(this_machine, package, built_using, source):
    assert provenance.code_source(package, "glibc", "2.36-9", built_using) == source


@pytest.mark.parametrize(
    "package, built_using, refused",
    [
        ("libc6-dev", "linux (= 6.1.0), glibc (= 2.36-8)", "no installed package says which"),
        ("libc6-dev-armhf-cross", "linux (= 6.1.0), gcc-12 (= 12.2.0-14)", "names no glibc, which libc6-dev"),
    ],
)
def test_several_sources_that_nothing_tells_apart_are_refused(this_machine, package, built_using, refused):
    with pytest.raises(Refusal, match=refused):
        provenance.code_source(package, "cross-toolchain-base", "66", built_using)


@pytest.mark.parametrize(
    "text, indent",
    [
        ("word " * 40, ""),
        ("a" * 80 + " then the rest, which fits", ""),
        ("  its licence asks for its copyright notices " + "and more words " * 12 + "   ", "    "),
        ("x" * 76, "  "),
    ],
)
def test_wrap_breaks_lines_as_fold_does(text, indent):
    folded = subprocess.run(["fold", "-s", "-w", "76"], input=text + "\n", capture_output=True, text=True).stdout
    lines = [line.rstrip(" ") for line in folded.split("\n")[:-1]]
    assert provenance.wrap(text, indent) == "".join(
        (indent if number else "") + line + "\n" for number, line in enumerate(lines)
    )


def test_what_each_tree_packs_is_read_as_cmake_reads_it(tmp_path):
    trees = []
    for name, generator in (("swap-demo-1.0-Linux-x86_64", "TGZ"), ('a "quoted" (name)', "ZIP")):
        tree = tmp_path / generator
        escaped = name.replace('"', '\\"')
        write(
            f"{tree}/CPackConfig.cmake",
            f'set(CPACK_GENERATOR "{generator}")\nset(CPACK_PACKAGE_FILE_NAME "{escaped}")\n',
        )
        write(f"{tree}/CMakeCache.txt", "CMAKE_PROJECT_VERSION:STATIC=1.0\nSWAP_DEMO_DEBIAN_PACKAGE:BOOL=OFF\n")
        trees.append(str(tree))
    assert provenance.tree_facts(trees) == {
        trees[0]: provenance.Tree("OFF", "swap-demo-1.0-Linux-x86_64", "TGZ", "1.0"),
        trees[1]: provenance.Tree("OFF", 'a "quoted" (name)', "ZIP", "1.0"),
    }


DEP5 = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: a runtime

Files: *
Copyright: the runtime's authors
License: ZPL-2.1

Files: crt/gdtoa/*
Copyright: Lucent
License: Lucent
 Permission to use, copy, modify, and distribute this software.

Files: crt/getopt.c
Copyright: NetBSD
License: BSD-2-clause-NetBSD and ISC

Files: crt/dual.c
Copyright: someone
License: Expat or GPL-2+

Files: tools/*
Copyright: the tools' authors
License: GPL-3+

Files: debian/*
Copyright: Debian
License: GPL-2+

License: BSD-2-clause-NetBSD
 Redistribution and use in source and binary forms are permitted.

License: ISC
 Permission to use, copy, modify, and/or distribute this software.
"""


def test_a_machine_readable_copyright_gives_its_runtimes_licences(tmp_path):
    copyright = tmp_path / "copyright"
    copyright.write_text(DEP5)
    expression, extracted = provenance.copyright_licences("rt", str(copyright), ("tools/*", "debian/*"))
    assert (
        expression
        == "ZPL-2.1 AND LicenseRef-rt-Lucent AND LicenseRef-rt-BSD-2-clause-NetBSD AND ISC AND (MIT OR GPL-2.0-or-later)"
    )
    assert extracted == {
        "LicenseRef-rt-Lucent": "Permission to use, copy, modify, and distribute this software.",
        "LicenseRef-rt-BSD-2-clause-NetBSD": "Redistribution and use in source and binary forms are permitted.",
    }
    copyright.write_text(DEP5.replace(" Redistribution and use in source and binary forms are permitted.\n", ""))
    with pytest.raises(Refusal, match="gives no text of LicenseRef-rt-BSD-2-clause-NetBSD"):
        provenance.copyright_licences("rt", str(copyright), ("tools/*", "debian/*"))
    copyright.write_text("This is the Debian prepackaged version of a runtime.\n\nIt is under the LGPL.\n")
    assert provenance.copyright_licences("rt", str(copyright), ()) is None


@pytest.mark.parametrize(
    "licence, expression",
    [
        ("GPL-2+ or Expat and ISC", "ZPL-2.1 AND (GPL-2.0-or-later OR (MIT AND ISC))"),
        ("Expat or GPL-2+, and ISC", "ZPL-2.1 AND (MIT OR GPL-2.0-or-later) AND ISC"),
        ("Expat and ISC, or GPL-2+", "ZPL-2.1 AND ((MIT AND ISC) OR GPL-2.0-or-later)"),
        ("BSD-3-clause and Expat", "ZPL-2.1 AND BSD-3-Clause AND MIT"),
    ],
)
def test_and_binds_more_tightly_than_or_and_a_comma_ends_a_part(tmp_path, licence, expression):
    copyright = tmp_path / "copyright"
    stanza = f"Files: crt/mixed.c\nCopyright: someone\nLicense: {licence}\n"
    copyright.write_text(DEP5.split("\n\nFiles: crt/gdtoa/*")[0] + "\n\n" + stanza)
    assert provenance.copyright_licences("rt", str(copyright), ())[0] == expression


def test_a_stanza_without_a_licence_is_refused(tmp_path):
    copyright = tmp_path / "copyright"
    copyright.write_text(
        DEP5.replace("Copyright: NetBSD\nLicense: BSD-2-clause-NetBSD and ISC\n", "Copyright: NetBSD\n")
    )
    with pytest.raises(Refusal, match="names no licence for crt/getopt.c"):
        provenance.copyright_licences("rt", str(copyright), ("tools/*", "debian/*"))


def test_no_tree_packs_nothing_and_starts_no_cmake():
    assert provenance.tree_facts([]) == {} and provenance.kernels() == []


def test_a_file_is_the_package_s_that_lists_it_with_or_without_usr(tmp_path, monkeypatch):
    write(
        f"{tmp_path}/status",
        STATUS.replace("libgcc-14-dev", "libold").replace("Architecture: riscv64", "Architecture: all"),
    )
    write(f"{tmp_path}/info/libold.list", "/lib/old/libold.a\n/usr/lib/new/libnew.a\n")
    monkeypatch.setenv("DPKG_ADMINDIR", str(tmp_path))
    # Listed before the merge of /usr, and after it, each sought as the link resolved it.
    owners = provenance.dpkg_owners("/", ["/usr/lib/old/libold.a", "/usr/lib/new/libnew.a"])
    assert owners == {"/usr/lib/old/libold.a": "libold", "/usr/lib/new/libnew.a": "libold"}
    with pytest.raises(provenance.Incomplete, match="no installed package ships /usr/lib/none.a, which the link took"):
        provenance.dpkg_owners("/", ["/usr/lib/new/libnew.a", "/usr/lib/none.a"])
    monkeypatch.setenv("DPKG_ADMINDIR", str(tmp_path / "nowhere"))
    with pytest.raises(Refusal, match="has no dpkg database"):
        provenance.dpkg_owners("/", ["/usr/lib/new/libnew.a"])
