"""The apt repository's index and Release, from apt-ftparchive's words as
it writes them."""

import pytest

from swap_demo_release import apt_repository

# Three entries as apt-ftparchive gives them, in the order it read the
# directory, one with a description of many lines.
INDEX = """Package: swap-demo
Architecture: riscv64
Version: 1.0.3-1
Description: shows two values swapped
 A program that shows two values
 .
 before and after.

Package: swap-demo
Architecture: amd64
Version: 1.0.3-1

Package: swap-demo
Architecture: arm64
Version: 1.0.3-1

"""


def test_entries_are_sorted_by_their_text_and_kept_whole():
    assert apt_repository.sorted_index(INDEX) == (
        "Package: swap-demo\nArchitecture: amd64\nVersion: 1.0.3-1\n\n"
        "Package: swap-demo\nArchitecture: arm64\nVersion: 1.0.3-1\n\n"
        "Package: swap-demo\nArchitecture: riscv64\nVersion: 1.0.3-1\n"
        "Description: shows two values swapped\n A program that shows two values\n .\n before and after.\n\n"
    )


def test_release_is_dated_by_the_epoch_in_utc_in_english():
    assert "-oAPT::FTPArchive::Release::Date=Mon, 04 Jan 2027 00:00:00 UTC" in apt_repository.release_fields(1799020800)
    assert "-oAPT::FTPArchive::Release::Suite=swap-demo" in apt_repository.release_fields(0)


@pytest.mark.parametrize(
    "epoch, debs, message",
    [
        ("", ["swap-demo_1.0.3-1_amd64.deb"], "SOURCE_DATE_EPOCH, the date of Release, is not set"),
        ("1799020800", [], "no .deb in {folder} to make a repository of"),
    ],
)
def test_refusals(epoch, debs, message, tmp_path, monkeypatch, capsys):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", epoch)
    for deb in debs:
        (tmp_path / deb).write_bytes(b"")
    assert apt_repository.main("machinery apt-repository", [str(tmp_path)]) == 1
    assert capsys.readouterr().err == f"machinery apt-repository: {message.format(folder=tmp_path)}\n"
    assert not (tmp_path / "Packages").exists()
