"""The .rpm packages: the %changelog made of a fixture Debian changelog, the
.repo file, and what holds a rebuilt .rpm to a signed one, on packages that
rpmbuild makes of a small spec and rpmsign signs with a key of the test's
own."""

import hashlib
import os
import shutil
import subprocess

import pytest

from swap_demo_release import record, rpm_packages
from swap_demo_release.cli import Refusal, Verdict

CHANGELOG = """swap-demo (2.0.0-1) unstable; urgency=medium

  * A change whose words
    run over two lines.
  * Another.

 -- A Maintainer <a@example.org>  Mon, 04 Jan 2027 18:00:00 +0000

swap-demo (1.0.0-2) unstable; urgency=medium

  * The first.

 -- A Maintainer <a@example.org>  Sat, 02 Jan 2027 09:30:00 +0100
"""


def test_the_changelog_is_written_as_rpm_writes_one(tmp_path):
    (tmp_path / "changelog").write_text(CHANGELOG)
    assert rpm_packages.changelog(str(tmp_path / "changelog")) == (
        "* Mon Jan 04 2027 A Maintainer <a@example.org> - 2.0.0-1\n"
        "- A change whose words\n"
        "  run over two lines.\n"
        "- Another.\n"
        "\n"
        "* Sat Jan 02 2027 A Maintainer <a@example.org> - 1.0.0-2\n"
        "- The first."
    )


needs_rpm = pytest.mark.skipif(
    not all(shutil.which(tool) for tool in ("rpmbuild", "rpmsign", "gpg")),
    reason="rpmbuild and rpmsign (package rpm) and gpg (package gnupg) are not installed",
)

SPEC = """Name: fixture
Version: 1.0
Release: {release}
Summary: a fixture
License: MIT
%global debug_package %{{nil}}
%global __os_install_post %{{nil}}
%description
A fixture.
%install
mkdir -p %{{buildroot}}/usr/share/fixture
echo {words} >%{{buildroot}}/usr/share/fixture/words
%files
/usr/share/fixture/words
"""


def built(tmp_path, name, release="1", words="same"):
    spec = tmp_path / f"{name}.spec"
    spec.write_text(SPEC.format(release=release, words=words))
    top = tmp_path / f"{name}-top"
    environment = {**os.environ, "SOURCE_DATE_EPOCH": "1790000000"}
    macros = [f"--define={macro} {value}" for macro, value in {**rpm_packages.BUILD_MACROS, "_topdir": top}.items()]
    subprocess.run(
        ["rpmbuild", "-bb", "--quiet", *macros, "--target", "x86_64", str(spec)],
        check=True,
        capture_output=True,
        env=environment,
    )
    path = tmp_path / f"{name}.rpm"
    shutil.copy(top / "RPMS" / "x86_64" / f"fixture-1.0-{release}.x86_64.rpm", path)
    return path


@pytest.fixture
def signed(tmp_path, monkeypatch):
    """A package, and a copy of it signed with an RSA key of the test's own."""
    home = tmp_path / "gnupg"
    home.mkdir(mode=0o700)
    monkeypatch.setenv("GNUPGHOME", str(home))
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1790000000")
    subprocess.run(
        [
            "gpg",
            "--batch",
            "--passphrase",
            "",
            "--quick-gen-key",
            "fixture <f@example.org>",
            "rsa2048",
            "sign",
            "never",
        ],
        check=True,
        capture_output=True,
    )
    listing = subprocess.run(
        ["gpg", "--batch", "--with-colons", "--list-keys"], check=True, capture_output=True, text=True
    )
    key = next(line.split(":")[9] for line in listing.stdout.splitlines() if line.startswith("fpr:"))
    unsigned = built(tmp_path, "unsigned")
    release = tmp_path / "release"
    release.mkdir()
    shutil.copy(unsigned, release / "fixture.rpm")
    rpm_packages.sign(key, str(release), ["fixture.rpm"])
    return unsigned, release / "fixture.rpm"


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


@needs_rpm
def test_a_signed_rpm_is_its_unsigned_rebuild_but_for_its_signature(tmp_path, signed):
    unsigned, release_rpm = signed
    assert sha256(unsigned) != sha256(release_rpm)
    assert rpm_packages.same_but_signature(str(release_rpm), str(unsigned))
    assert not rpm_packages.same_but_signature(str(release_rpm), str(built(tmp_path, "other", words="other")))
    broken = tmp_path / "broken.rpm"
    data = bytearray(unsigned.read_bytes())
    data[-10] ^= 0xFF
    broken.write_bytes(bytes(data))
    with pytest.raises(Refusal, match="is not whole"):
        rpm_packages.same_but_signature(str(release_rpm), str(broken))


BILL = '{{"packages": [{{"checksumValue": "{digest}", "packageFileName": "fixture.rpm"}}]}}\n'


@needs_rpm
def test_check_holds_a_rebuilt_rpm_and_the_bill_to_the_signed_release_beside_the_record(tmp_path, signed, capsys):
    unsigned, release_rpm = signed
    release = release_rpm.parent
    (release / "fixture.spdx.json").write_text(BILL.format(digest=sha256(release_rpm)))
    record_path = release / record.RECORD
    listed = [release_rpm, release / "fixture.spdx.json"]
    record_path.write_text(
        "Checksums-Sha256:\n"
        + "".join(f" {sha256(file)} {file.stat().st_size} {file.name}\n" for file in listed)
        + "X-Static-Built-Using: x (= 1)\n"
    )
    rebuilt = tmp_path / "rebuilt"
    rebuilt.mkdir()
    (rebuilt / record.RECORD).write_text("Checksums-Sha256:\nX-Static-Built-Using: x (= 1)\n")

    def verdict(rpm, bill_digest=None):
        """Whether --check finds the rebuild of RPM, and a bill giving it as
        BILL_DIGEST, the release's but for its signatures, or not the
        release's at all, and what it says of each file."""
        shutil.copy(rpm, rebuilt / "fixture.rpm")
        (rebuilt / "fixture.spdx.json").write_text(BILL.format(digest=bill_digest or sha256(rpm)))
        try:
            holds = record.verdict(record.read_record(str(record_path)), str(record_path), str(rebuilt))
        except Verdict:
            holds = "not the release"
        return holds, capsys.readouterr().out.split("Each package against the record:\n")[1]

    assert verdict(unsigned) == (
        True,
        "  fixture.rpm: byte-identical but for the release's signature\n"
        "  fixture.spdx.json: byte-identical but for the digests of the .rpm packages, which the release signed\n",
    )
    later = built(tmp_path, "later", release="2")
    assert verdict(later) == ("not the release", "  fixture.rpm: differs\n  fixture.spdx.json: differs\n")
    assert verdict(unsigned, "0" * 64) == (
        "not the release",
        "  fixture.rpm: byte-identical but for the release's signature\n  fixture.spdx.json: differs\n",
    )


def test_the_repo_file_has_dnf_and_zypper_check_every_signature(tmp_path, monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1790000000")
    monkeypatch.setattr(
        subprocess, "run", lambda *arguments, **options: subprocess.CompletedProcess(arguments, 0, "", "")
    )
    (tmp_path / "swap-demo-1.0-1.x86_64.rpm").write_bytes(b"")
    (tmp_path / "repodata").mkdir()
    (tmp_path / "repodata" / "repomd.xml").write_text("")
    assert rpm_packages.repository(str(tmp_path)) == ["repodata/repomd.xml", rpm_packages.REPO_FILE]
    lines = (tmp_path / rpm_packages.REPO_FILE).read_text().splitlines()
    assert {"gpgcheck=1", "repo_gpgcheck=1", "pkg_gpgcheck=1", f"gpgkey=file://{rpm_packages.KEY_PATH}"} <= set(lines)
    assert f"baseurl={rpm_packages.ADDRESS}" in lines
