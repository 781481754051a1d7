"""The apt repository's index and Release, from apt-ftparchive's words as
it writes them."""

import os

import pytest

from swap_demo_release import apt_repository

# Entries as apt-ftparchive gives them, in the order it read the directory:
# one with a description of many lines, a field with spaces at its end and
# two after its colon, and a name that is not ASCII. Their bytes must stay.
INDEX = (
    b"Package: swap-demo\nArchitecture: riscv64\nVersion: 1.0.3-1\n"
    b"Description: shows two values swapped  \n A program that shows two values\n .\n before and after.\n\n"
    b"Package: swap-demo\nArchitecture: amd64\nMaintainer:  The swap-demo authors \xc3\xa9 <a@example.org>\n\n\n"
    b"Package: swap-demo\nArchitecture: arm64\nVersion: 1.0.3-1\n\n"
)


def test_entries_are_sorted_by_their_text_and_kept_byte_for_byte():
    assert apt_repository.sorted_index(INDEX) == (
        b"Package: swap-demo\nArchitecture: amd64\nMaintainer:  The swap-demo authors \xc3\xa9 <a@example.org>\n\n"
        b"Package: swap-demo\nArchitecture: arm64\nVersion: 1.0.3-1\n\n"
        b"Package: swap-demo\nArchitecture: riscv64\nVersion: 1.0.3-1\n"
        b"Description: shows two values swapped  \n A program that shows two values\n .\n before and after.\n\n",
        3,
    )


def test_release_is_dated_by_the_epoch_in_utc():
    assert "-oAPT::FTPArchive::Release::Date=Mon, 04 Jan 2027 00:00:00 UTC" in apt_repository.release_fields(
        "1799020800"
    )


def run_in(folder, monkeypatch, epoch="1799020800", debs=("swap-demo_1.0.3-1_amd64.deb",)):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", epoch)
    for deb in debs:
        (folder / deb).write_bytes(b"")
    return apt_repository.main("machinery apt-repository", [str(folder)])


@pytest.mark.parametrize(
    "epoch, debs, message",
    [
        ("", ["swap-demo_1.0.3-1_amd64.deb"], "SOURCE_DATE_EPOCH, the date of Release, is not set"),
        (
            "1.5",
            ["swap-demo_1.0.3-1_amd64.deb"],
            "SOURCE_DATE_EPOCH, the date of Release, is not a count of seconds: 1.5",
        ),
        ("1799020800", [], "no .deb in {folder} to make a repository of"),
    ],
)
def test_refusals(epoch, debs, message, tmp_path, monkeypatch, capsys):
    folder = tmp_path / "a [release]"
    folder.mkdir()
    assert run_in(folder, monkeypatch, epoch, debs) == 1
    assert capsys.readouterr().err == f"machinery apt-repository: {message.format(folder=folder)}\n"
    assert not (folder / "Packages").exists()


def test_a_failing_apt_ftparchive_is_one_line_after_its_words(tmp_path, monkeypatch, capsys):
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "apt-ftparchive").write_text(
        "#!/bin/sh\necho 'E: cannot read swap-demo_1.0.3-1_amd64.deb' >&2\nexit 100\n"
    )
    (tools / "apt-ftparchive").chmod(0o755)
    monkeypatch.setenv("PATH", f"{tools}{os.pathsep}{os.environ['PATH']}")
    assert run_in(tmp_path, monkeypatch) == 1
    assert capsys.readouterr().err == (
        "  E: cannot read swap-demo_1.0.3-1_amd64.deb\nmachinery apt-repository: apt-ftparchive failed with status 100\n"
    )
