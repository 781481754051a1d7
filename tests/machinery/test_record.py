"""The record of a release's build: the closure of a fixture dpkg database,
a record written of a fixture release against the digests that coreutils
give, and what --check says of a record that differs from this machine and
from its rebuild."""

import os
import subprocess

import pytest

from swap_demo_release import record
from swap_demo_release.cli import Refusal, Verdict
from swap_demo_release.private_apt import this_architecture

NATIVE = this_architecture()
FOREIGN = "s390x" if NATIVE != "s390x" else "armhf"


def status(*packages):
    """A dpkg status file of installed packages, each given as (NAME, ARCH,
    FIELDS...)."""
    paragraphs = []
    for name, arch, *fields in packages:
        state = "install ok installed" if "not-installed" not in fields else "deinstall ok config-files"
        lines = [
            f"Package: {name}",
            f"Status: {state}",
            f"Architecture: {arch}",
            "Version: 1.0",
            "Maintainer: a fixture",
        ]
        lines += [field for field in fields if field != "not-installed"] + ["Description: a fixture"]
        paragraphs.append("\n".join(lines) + "\n")
    return "\n".join(paragraphs)


@pytest.fixture
def database(tmp_path, monkeypatch):
    (tmp_path / "info").mkdir()
    (tmp_path / "status").write_text(
        status(
            ("compiler", NATIVE, "Depends: libfoo | libbar, helper:any, tool:native"),
            ("libfoo", NATIVE, "Pre-Depends: libc", "Depends: virtual-thing (>= 2)"),
            ("libbar", NATIVE),
            ("libc", NATIVE, "Multi-Arch: same"),
            ("libc", FOREIGN, "Multi-Arch: same"),
            ("nlib", NATIVE, "Multi-Arch: same"),
            ("nlib", FOREIGN, "Multi-Arch: same"),
            ("provider", "all", "Provides: virtual-thing"),
            ("helper", FOREIGN, "Multi-Arch: allowed", "Depends: libc, nlib:native"),
            ("tool", FOREIGN, "Multi-Arch: foreign"),
            ("lint", NATIVE, "Depends: unrelated"),
            ("unrelated", NATIVE),
            ("gone", NATIVE, "not-installed"),
        )
    )
    monkeypatch.setenv("DPKG_ADMINDIR", str(tmp_path))


def test_the_closure_follows_every_alternative_and_provider_of_its_architecture(database):
    found = record.build_closure(["compiler", "gone"], ["lint"])
    assert sorted(found) == sorted(
        [
            "compiler (= 1.0)",
            "libfoo (= 1.0)",
            "libbar (= 1.0)",
            "libc (= 1.0)",
            f"libc:{FOREIGN} (= 1.0)",  # as the foreign helper depends on it
            "nlib (= 1.0)",  # of the native architecture alone, as asked
            "provider (= 1.0)",
            f"helper:{FOREIGN} (= 1.0)",
            f"tool:{FOREIGN} (= 1.0)",  # Multi-Arch: foreign satisfies any architecture
            "lint (= 1.0)",  # alone: what it depends on is not taken
        ]
    )


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)


def deb(folder, path, name, arch, version="9.9.9-1"):
    write(
        f"{folder}/DEBIAN/control",
        f"Package: {name}\nVersion: {version}\nArchitecture: {arch}\nMaintainer: a fixture\nDescription: a fixture\n",
    )
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", folder, path], check=True, capture_output=True)


LIBRARIES = '{"packages": [{"name": "glibc", "versionInfo": "2.36-9", "primaryPackagePurpose": "LIBRARY"}]}'


@pytest.fixture
def dist(tmp_path):
    dist = tmp_path / "dist"
    os.makedirs(dist / "sources")
    for arch in ("i386", "amd64"):
        deb(tmp_path / arch, dist / f"swap-demo_9.9.9-1_{arch}.deb", "swap-demo", arch)
    write(f"{dist}/swap-demo-9.9.9-Linux-x86_64.tar.gz", "a program\n")
    write(f"{dist}/swap-demo-9.9.9.spdx.json", LIBRARIES)
    deb(tmp_path / "source", dist / "sources" / "glibc-source_2.36-9_all.deb", "glibc-source", "all")
    write(f"{dist}/Packages", "the apt repository\n")
    return str(dist)


PACKED = [
    "swap-demo_9.9.9-1_i386.deb",
    "swap-demo-9.9.9-Linux-x86_64.tar.gz",
    "sources/glibc-source_2.36-9_all.deb",
    "swap-demo-9.9.9.spdx.json",
    "swap-demo_9.9.9-1_amd64.deb",
]
FIELDS = "Build-Origin: Debian\nX-Source-Commit: c0ffee\n"


def summed(tool, dist, files):
    said = subprocess.run([tool, *files], cwd=dist, capture_output=True, text=True, check=True).stdout
    return [line.split("  ", 1) for line in said.splitlines()]


def test_the_record_lists_each_file_by_its_digests(dist, monkeypatch):
    withheld = [("tree", "swap-demo-9.9.9-Linux-s390x.tar.gz", "it holds glibc 2.36-8")]
    record.write(dist, ["Packages"], withheld, PACKED, FIELDS)
    files = sorted(PACKED, key=str.encode)
    text = open(os.path.join(dist, record.RECORD)).read()
    head = "Format: 1.0\nSource: swap-demo\nBinary: swap-demo\nArchitecture: amd64 i386\nVersion: 9.9.9-1\n"
    assert text.startswith(head)
    for tool, kind in (("md5sum", "Md5"), ("sha1sum", "Sha1"), ("sha256sum", "Sha256")):
        sizes = [os.path.getsize(os.path.join(dist, file)) for file in files]
        listed = "".join(f"\n {digest} {size} {file}" for (digest, file), size in zip(summed(tool, dist, files), sizes))
        assert f"\nChecksums-{kind}:{listed}\n" in text
    assert text.endswith(
        "X-Static-Built-Using: glibc (= 2.36-9)\nX-Withheld:\n swap-demo-9.9.9-Linux-s390x.tar.gz: it holds glibc 2.36-8\n"
        + FIELDS
    )
    sums = open(os.path.join(dist, "SHA256SUMS")).read()
    expected = summed("sha256sum", dist, files + [record.RECORD, "Packages"])
    assert sums == "".join(f"{digest}  {file}\n" for digest, file in expected)


@pytest.mark.parametrize(
    "packed, refused",
    [
        (["swap-demo-9.9.9-Linux-x86_64.tar.gz", "sources/glibc-source_2.36-9_all.deb"], "no .deb was packed"),
        (PACKED + ["swap-demo_9.9.8-1_armhf.deb"], "not of one package and version: swap-demo 9.9.8-1 9.9.9-1"),
    ],
)
def test_a_release_whose_debs_do_not_name_it_is_refused(dist, tmp_path, packed, refused):
    deb(tmp_path / "older", os.path.join(dist, "swap-demo_9.9.8-1_armhf.deb"), "swap-demo", "armhf", "9.9.8-1")
    with pytest.raises(Refusal, match=refused):
        record.write(dist, [], [], packed, FIELDS)


RECORDED = """Format: 1.0
Checksums-Sha256:
 {same} 10 swap-demo-9.9.9-Linux-x86_64.tar.gz
 {other} 10 swap-demo_9.9.9-1_amd64.deb
 {other} 10 ../elsewhere.tar.gz
 {other} 10 sources/glibc-source_2.36-8_all.deb
Static-Built-Using: glibc (= 2.36-8), gcc-12 (= 12.2.0-14)
Build-Origin: Debian
Build-Architecture: amd64
Source-Commit: c0ffee
X-Source-Uncommitted-Changes: no
Installed-Build-Depends:
 cmake (= 3.25.1-1),
 g++-12 (= 12.2.0-14),
 jq (= 1.6-2.1)
X-Toolchain-System-riscv64-linux-gnu: Debian 13.0 (trixie)
 gcc-14 (= 14.2.0-19)
Environment:
 SOURCE_DATE_EPOCH="1790000000"
 TZ="UTC"
"""
HERE = """Build-Origin: Debian
Build-Architecture: amd64
X-Source-Commit: decade
X-Source-Uncommitted-Changes: no
Installed-Build-Depends:
 cmake (= 3.25.1-1),
 g++-12 (= 12.2.0-14+deb12u1),
 python3-debian (= 0.1.49)
"""


def test_check_says_what_differs_from_the_record_before_building(tmp_path, capsys):
    write(f"{tmp_path}/swap-demo.buildinfo", RECORDED)
    recorded = record.read_record(f"{tmp_path}/swap-demo.buildinfo")
    record.compare(recorded, HERE)
    assert capsys.readouterr().out == (
        "Before building, what this checkout and machine hold otherwise than the record:\n"
        "  X-Source-Commit: c0ffee in the record, decade here\n"
        "  the packages of this machine whose version here differs from the record's (3):\n"
        "    g++-12: 12.2.0-14 in the record, 12.2.0-14+deb12u1 here\n"
        "    jq: 1.6-2.1 in the record, not installed here\n"
        "    python3-debian: not in the record, 0.1.49 here\n"
        "  X-Toolchain-System-riscv64-linux-gnu: Debian 13.0 (trixie) in the record, none here\n"
        "  the packages of the system of riscv64-linux-gnu whose version here differs from the record's (1):\n"
        "    gcc-14: 14.2.0-19 in the record, not installed here\n"
    )
    assert record.epoch(recorded) == "1790000000"
    for environment in (' TZ="UTC"', ' SOURCE_DATE_EPOCH=""'):
        write(f"{tmp_path}/none.buildinfo", f"Format: 1.0\nEnvironment:\n{environment}\n")
        with pytest.raises(Refusal, match="gives no SOURCE_DATE_EPOCH"):
            record.epoch(record.read_record(f"{tmp_path}/none.buildinfo"))
    with open(f"{tmp_path}/binary.buildinfo", "wb") as binary:
        binary.write(b"Format: 1.0\n\xff\xfe\n")
    with pytest.raises(Refusal, match="is not a record"):
        record.read_record(f"{tmp_path}/binary.buildinfo")


def sha256(text):
    return subprocess.run(["sha256sum"], input=text, capture_output=True, text=True, check=True).stdout.split()[0]


def recorded_at(path):
    return record.read_record(path), path


def test_the_verdict_names_each_package_that_is_not_the_records(tmp_path, capsys):
    rebuilt = tmp_path / "rebuilt"
    write(f"{rebuilt}/swap-demo-9.9.9-Linux-x86_64.tar.gz", "same bytes")
    write(f"{rebuilt}/swap-demo_9.9.9-1_amd64.deb", "new bytes!")
    write(f"{tmp_path}/elsewhere.tar.gz", "other")
    made = f"Checksums-Sha256:\n {sha256('same bytes')} 10 swap-demo-9.9.9-Linux-x86_64.tar.gz\n {'0' * 64} 1 swap-demo.zip\n"
    write(f"{rebuilt}/{record.RECORD}", made + "X-Static-Built-Using: gcc-12 (= 12.2.0-14), glibc (= 2.36-9)\n")
    recorded = RECORDED.format(same=sha256("same bytes"), other=sha256("other"))
    write(f"{tmp_path}/swap-demo.buildinfo", recorded)
    with pytest.raises(Verdict):
        record.verdict(*recorded_at(f"{tmp_path}/swap-demo.buildinfo"), str(rebuilt))
    assert capsys.readouterr().out == (
        "The libraries that the rebuilt programs hold otherwise than the record's, with which no package that holds"
        " them can be byte-identical:\n"
        "  glibc 2.36-8: in the record, not held here\n"
        "  glibc 2.36-9: held here, not in the record\n"
        "Each package against the record:\n"
        "  swap-demo-9.9.9-Linux-x86_64.tar.gz: byte-identical\n"
        "  swap-demo_9.9.9-1_amd64.deb: differs\n"
        "  ../elsewhere.tar.gz: not made here\n"
        "  sources/glibc-source_2.36-8_all.deb: not made here\n"
        "  swap-demo.zip: made here, not in the record\n"
    )
    write(f"{rebuilt}/{record.RECORD}", "Checksums-Sha256:\n" + "X-Static-Built-Using: x (= 1)\n")
    one = f"Checksums-Sha256:\n {sha256('same bytes')} 10 swap-demo-9.9.9-Linux-x86_64.tar.gz\nStatic-Built-Using: x (= 1)\n"
    write(f"{tmp_path}/one.buildinfo", one)
    record.verdict(*recorded_at(f"{tmp_path}/one.buildinfo"), str(rebuilt))
    assert capsys.readouterr().out.endswith("  swap-demo-9.9.9-Linux-x86_64.tar.gz: byte-identical\n")
    write(f"{tmp_path}/short.buildinfo", "Checksums-Sha256:\n swap-demo.zip\nStatic-Built-Using: x (= 1)\n")
    with pytest.raises(Refusal, match="no digest, size and file: swap-demo.zip"):
        record.verdict(*recorded_at(f"{tmp_path}/short.buildinfo"), str(rebuilt))
    write(
        f"{tmp_path}/one.buildinfo",
        one.replace("\nStatic", f"\n {sha256('old bytes')} 9 swap-demo_9.9.9-1_amd64.deb\nStatic"),
    )
    with pytest.raises(Verdict):
        record.verdict(*recorded_at(f"{tmp_path}/one.buildinfo"), str(rebuilt))
