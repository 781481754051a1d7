"""What a release adds beside its packages: the facts of a fixture release,
made of a .tar.gz, a .deb and a library's source, and the bill of materials
made of them, against what the fixture holds."""

import json
import os
import subprocess

import pytest

from swap_demo_release import provenance, release
from swap_demo_release.cli import Refusal

GLIBC = provenance.Library(
    "glibc", "2.36-9", "LGPL-2.1-or-later", "source", "sources/glibc-source_2.36-9_all.deb",
    {"libc6-dev 2.36-9 (amd64)": ["libc.a (3 of its members)"]},
)  # fmt: skip
GCC = provenance.Library(
    "gcc-12", "1:12.2.0-14+b1", "GPL-3.0-or-later WITH GCC-exception-3.1", "nothing", "-",
    {"libgcc-12-dev 12.2.0-14 (amd64)": ["libgcc.a (2 of its members)", "crtbegin.o"]},
)  # fmt: skip
ARCHIVE = "swap-demo-9.9.9-Linux-x86_64.tar.gz"
DEB = "swap-demo_9.9.9-1_amd64.deb"
DEPENDS = "libc6 (>= 2.34), libgcc-s1 (>= 3.0) | libgcc1"


def deb(folder, path, control):
    os.makedirs(f"{folder}/DEBIAN")
    with open(f"{folder}/DEBIAN/control", "w") as file:
        file.write(control)
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", folder, path], check=True, capture_output=True)


@pytest.fixture
def dist(tmp_path):
    """A release of a .tar.gz, a .deb, the source of the C library that the
    .tar.gz's program holds and the program's own source, beside the files
    the bill of materials does not list."""
    dist, work = tmp_path / "dist", tmp_path / "work"
    os.makedirs(dist / "sources")
    os.makedirs(work / "tgz" / "swap-demo-9.9.9-Linux-x86_64" / "bin")
    (work / "tgz" / "swap-demo-9.9.9-Linux-x86_64" / "bin" / "swap-demo").write_bytes(b"the static program")
    subprocess.run(["tar", "-czf", dist / ARCHIVE, "-C", work / "tgz", "."], check=True)
    os.makedirs(work / "deb" / "usr" / "bin")
    (work / "deb" / "usr" / "bin" / "swap-demo").write_bytes(b"the dynamic program")
    fields = "Maintainer: the fixture\nDescription: a fixture\n"
    deb(
        work / "deb",
        dist / DEB,
        f"Package: swap-demo\nVersion: 9.9.9-1\nArchitecture: amd64\nDepends: {DEPENDS}\n{fields}",
    )
    glibc = f"Package: glibc-source\nVersion: 2.36-9\nArchitecture: all\n{fields}"
    deb(work / "source", dist / "sources" / "glibc-source_2.36-9_all.deb", glibc)
    (dist / "swap-demo-9.9.9.tar.gz").write_bytes(b"the source")
    for unlisted in ("SHA256SUMS", "swap-demo.buildinfo", "swap-demo-9.9.8.spdx.json"):
        (dist / unlisted).write_text("not listed\n")
    os.makedirs(work / "scratch")
    return str(dist), str(work / "scratch")


def sha256(path):
    return subprocess.run(["sha256sum", path], capture_output=True, text=True, check=True).stdout.split()[0]


def test_the_facts_of_a_release_are_its_files_programs_libraries_and_depends(dist):
    folder, scratch = dist
    facts = release.release_facts(folder, scratch, "9.9.9", {ARCHIVE: [GLIBC, GCC]})
    digest = {
        name: sha256(os.path.join(folder, name))
        for name in (ARCHIVE, DEB, "swap-demo-9.9.9.tar.gz", "sources/" + SOURCE)
    }
    held = "MIT AND LGPL-2.1-or-later AND (GPL-3.0-or-later WITH GCC-exception-3.1)"
    assert facts == [
        ("file", "sources/" + SOURCE, digest["sources/" + SOURCE], "SOURCE", "2.36-9", "MIT"),
        ("file", ARCHIVE, digest[ARCHIVE], "ARCHIVE", "9.9.9", held),
        ("program", ARCHIVE, "swap-demo-9.9.9-Linux-x86_64/bin/swap-demo", hashed(b"the static program")),
        ("link", ARCHIVE, "glibc", "2.36-9", "LGPL-2.1-or-later", "libc6-dev 2.36-9 (amd64): libc.a (3 of its members)")
        + ("sources/" + SOURCE,),
        ("link", ARCHIVE, "gcc-12", "1:12.2.0-14+b1", "GPL-3.0-or-later WITH GCC-exception-3.1")
        + ("libgcc-12-dev 12.2.0-14 (amd64): libgcc.a (2 of its members), crtbegin.o", "-"),
        ("file", "swap-demo-9.9.9.tar.gz", digest["swap-demo-9.9.9.tar.gz"], "SOURCE", "9.9.9", "MIT"),
        ("file", DEB, digest[DEB], "INSTALL", "9.9.9-1", "MIT"),
        ("program", DEB, "usr/bin/swap-demo", hashed(b"the dynamic program")),
        ("depends", DEB, "libc6", "amd64", "libc6 (>= 2.34)"),
        ("depends", DEB, "libgcc-s1", "amd64", "libgcc-s1 (>= 3.0) | libgcc1"),
        ("depends", DEB, "libgcc1", "amd64", "libgcc-s1 (>= 3.0) | libgcc1"),
    ]


SOURCE = "glibc-source_2.36-9_all.deb"


def hashed(data):
    return subprocess.run(["sha256sum"], input=data, capture_output=True, check=True).stdout.split()[0].decode()


def test_a_package_with_no_one_program_is_refused(dist):
    folder, scratch = dist
    os.makedirs(os.path.join(scratch, ARCHIVE, "other", "bin"))
    with open(os.path.join(scratch, ARCHIVE, "other", "bin", "swap-demo"), "w") as second:
        second.write("a second program")
    subprocess.run(["tar", "-xzf", os.path.join(folder, ARCHIVE), "-C", os.path.join(scratch, ARCHIVE)], check=True)
    with pytest.raises(Refusal, match=f"{ARCHIVE} holds no one program"):
        release.release_facts(folder, scratch, "9.9.9", {})


def test_the_bill_of_materials_says_what_each_package_holds(dist, monkeypatch):
    folder, scratch = dist
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1790000000")
    facts = release.release_facts(folder, scratch, "9.9.9", {ARCHIVE: [GLIBC, GCC]})
    extracted = {"LicenseRef-glibc-Berkeley": "Redistribution ..."}
    facts = [
        fact[:4] + ("LGPL-2.1-or-later AND LicenseRef-glibc-Berkeley",) + fact[5:] if fact[2:3] == ("glibc",) else fact
        for fact in facts
    ]
    document = release.spdx_document(facts, "9.9.9", "c0ffee", trial=False, extracted=extracted)
    assert document["creationInfo"]["created"] == "2026-09-21T14:13:20Z"
    assert document["documentNamespace"] == "https://spdx.org/spdxdocs/swap-demo-9.9.9-c0ffee"
    packages = {package["SPDXID"]: package for package in document["packages"]}
    assert list(packages) == sorted(packages) and len(packages) == len(document["packages"])
    source = packages["SPDXRef-File-sources-glibc-source-2.36-9-all.deb"]
    assert source["supplier"] == "Organization: Debian"
    # An SPDX identifier holds letters, digits, "." and "-" alone.
    assert (
        packages["SPDXRef-File-swap-demo-9.9.9-Linux-x86-64.tar.gz"]["supplier"]
        == "Organization: The swap-demo authors"
    )
    gcc = packages["SPDXRef-Library-gcc-12-1-12.2.0-14-b1"]
    assert gcc["externalRefs"][0]["referenceLocator"] == "pkg:deb/debian/gcc-12@1%3A12.2.0-14%2Bb1?arch=source"
    assert packages["SPDXRef-Debian-libgcc1-amd64"]["externalRefs"][0]["referenceLocator"] == (
        "pkg:deb/debian/libgcc1?arch=amd64"
    )
    relations = [
        (one["spdxElementId"], one["relationshipType"], one["relatedSpdxElement"]) for one in document["relationships"]
    ]
    assert relations == sorted(set(relations))
    program = "SPDXRef-Program-swap-demo-9.9.9-Linux-x86-64.tar.gz"
    assert (program, "STATIC_LINK", "SPDXRef-Library-glibc-2.36-9") in relations
    assert (program, "GENERATED_FROM", "SPDXRef-File-swap-demo-9.9.9.tar.gz") in relations
    assert (
        "SPDXRef-Library-glibc-2.36-9",
        "GENERATED_FROM",
        "SPDXRef-File-sources-glibc-source-2.36-9-all.deb",
    ) in relations
    assert ("SPDXRef-Library-gcc-12-1-12.2.0-14-b1", "GENERATED_FROM") not in [relation[:2] for relation in relations]
    depends = [one["comment"] for one in document["relationships"] if one["relationshipType"] == "DEPENDS_ON"]
    assert depends == ["Depends: libc6 (>= 2.34)"] + ["Depends: libgcc-s1 (>= 3.0) | libgcc1"] * 2
    assert document["hasExtractedLicensingInfos"] == [
        {"licenseId": "LicenseRef-glibc-Berkeley", "name": "glibc-Berkeley", "extractedText": "Redistribution ..."}
    ]
    assert source["licenseDeclared"] == "LGPL-2.1-or-later AND LicenseRef-glibc-Berkeley"
    trial = release.spdx_document(facts, "9.9.9", "c0ffee", trial=True, extracted=extracted)
    assert "a trial release" in trial["creationInfo"]["comment"]
    with pytest.raises(Refusal, match="without its text"):
        release.spdx_document(facts, "9.9.9", "c0ffee", trial=False, extracted={})


@pytest.mark.parametrize(
    "expression, allowed",
    [
        ("MIT", True),
        ("LGPL-2.1-or-later AND (BSD-2-Clause OR GPL-2.0-only)", True),
        ("GPL-3.0-or-later WITH GCC-exception-3.1", True),
        ("MIT AND LicenseRef-mingw-w64-public-domain", True),
        ("MIT AND LicenseRef-mingw-w64-Lucent", False),  # no text given
        ("MIT AND (ISC", False),
        ("MIT) AND (ISC", False),
        ("MIT AND public domain!", False),
        ("LicenseRef-mingw-w64-public_domain", False),
    ],
)
def test_only_expressions_that_spdx_allows_are_declared(expression, allowed):
    extracted = {"LicenseRef-mingw-w64-public-domain": "No copyright is claimed."}
    if allowed:
        release.check_expression(expression, extracted)
    else:
        with pytest.raises(Refusal):
            release.check_expression(expression, extracted)


def test_the_record_names_each_library_once(tmp_path):
    document = {"packages": [{"name": name, "versionInfo": version, "primaryPackagePurpose": purpose} for name, version, purpose in (
        ("glibc", "2.36-9", "LIBRARY"), ("gcc-12", "12.2.0-14", "LIBRARY"), ("glibc", "2.36-9", "LIBRARY"),
        ("swap-demo", "9.9.9", "APPLICATION"))]}  # fmt: skip
    (tmp_path / "swap-demo-9.9.9.spdx.json").write_text(json.dumps(document))
    assert release.static_built_using(str(tmp_path)) == "gcc-12 (= 12.2.0-14), glibc (= 2.36-9)"
    (tmp_path / "swap-demo-9.9.8.spdx.json").write_text(json.dumps(document))
    with pytest.raises(Refusal, match="no one bill of materials"):
        release.static_built_using(str(tmp_path))
