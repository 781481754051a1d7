"""./package's reading of the checkout and of the folder it would replace:
a fixture git repository's changes, with a release downloaded into it, and
folders that hold what ./package makes and what it does not."""

import os
import subprocess

import pytest

from swap_demo_release import package
from swap_demo_release.cli import Refusal


def git(repository, *arguments):
    identity = ["-c", "user.name=fixture", "-c", "user.email=fixture@invalid"]
    subprocess.run(["git", *identity, "-C", str(repository), *arguments], check=True, capture_output=True)


def write(path, text="text\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)


@pytest.fixture
def checkout(tmp_path, monkeypatch):
    """A committed checkout, which is the working directory, as it is
    ./package's once it has read its options."""
    repository = tmp_path / "checkout"
    for name in ("CMakeLists.txt", "src/main.cpp", "old name.txt"):
        write(repository / name)
    git(repository, "init", "-q")
    git(repository, "add", "-A")
    git(repository, "commit", "-q", "-m", "fixture")
    monkeypatch.chdir(repository)
    return repository


def test_a_committed_checkout_holds_no_change(checkout):
    source = package.source_of(None)
    assert len(source.commit) == 40 and not source.uncommitted


def test_changes_are_named_as_git_names_them_but_for_a_release_downloaded_into_the_checkout(checkout):
    write(checkout / "src/main.cpp", "changed\n")
    git(checkout, "mv", "old name.txt", "new\nname.txt")
    write(checkout / "notes/ünïcode.txt")
    # A release downloaded into the checkout's top, and one beside a record
    # given to --check in a folder of its own, with its sources/.
    for folder in ("", "download/"):
        for name in ("swap-demo.buildinfo", "SHA256SUMS", "swap-demo-1.1.0-Linux-x86_64.tar.gz", "sources/a.deb"):
            write(checkout / f"{folder}{name}")
    write(checkout / "download/notes.txt")
    source = package.source_of(os.path.realpath("download/swap-demo.buildinfo"))
    assert sorted(source.changed) == ["new\nname.txt", "src/main.cpp"]
    assert sorted(source.untracked) == ["download/notes.txt", "notes/ünïcode.txt"]
    # Without --check, the record beside which the release lies is none:
    # that folder's files are changes.
    assert "download/SHA256SUMS" in package.source_of(None).untracked


def test_a_trial_source_holds_the_tracked_and_untracked_files_as_the_checkout_does(checkout):
    write(checkout / "notes/new.txt")
    os.remove(checkout / "CMakeLists.txt")
    source = package.source_of(None)
    assert package.trial_source_files(source) == b"notes/new.txt\0old name.txt\0src/main.cpp\0"


def release_folder(folder, names):
    for name in names:
        if name.endswith("/"):
            write(folder / name / "a.deb")
        else:
            write(folder / name)
    return str(folder)


def test_a_folder_of_what_package_makes_may_be_replaced(tmp_path):
    names = ["swap-demo_1.1.0-1_amd64.deb", "swap-demo-1.1.0.spdx.json", "sources/", "InRelease", "SHA256SUMS"]
    package.refuse_foreign_folder(release_folder(tmp_path / "dist", names))
    package.refuse_foreign_folder(str(tmp_path / "none"))


@pytest.mark.parametrize(
    "names, listed",
    [
        (["SHA256SUMS", "notes.txt"], ["notes.txt"]),
        # A folder whose name is a file's pattern, and a file named as the
        # folder of sources is.
        (["swap-demo-1.1.0.zip/", "sources"], ["sources", "swap-demo-1.1.0.zip"]),
        ([f"{number:02}.txt" for number in range(12)], [f"{number:02}.txt" for number in range(10)] + ["and 2 more"]),
    ],
)
def test_a_folder_that_holds_anything_else_is_refused_naming_it(tmp_path, names, listed):
    folder = release_folder(tmp_path / "dist", names)
    with pytest.raises(Refusal) as refused:
        package.refuse_foreign_folder(folder)
    said = str(refused.value).split("\n")
    assert (
        said[0]
        == f"packs nothing and removes nothing: {folder} holds what ./package does not make, which packing there would remove:"
    )
    assert said[1:-1] == [f"  {name}" for name in listed]
    assert said[-1].startswith("A release is made only in a folder that does not exist or holds only what")


def test_a_link_is_not_what_package_makes(tmp_path):
    os.mkdir(tmp_path / "dist")
    os.symlink("/etc/hostname", tmp_path / "dist" / "SHA256SUMS")
    os.symlink(tmp_path / "dist", tmp_path / "link")
    with pytest.raises(Refusal, match="SHA256SUMS"):
        package.refuse_foreign_folder(str(tmp_path / "dist"))
    with pytest.raises(Refusal, match="is not a folder that ./package makes"):
        package.refuse_foreign_folder(str(tmp_path / "link"))
