"""The caches of Debian's packages: what they name, find and refuse, from
small entries made here as a fetch makes them."""

import os
import signal
import tempfile

import pytest

from swap_demo_release import architecture_packages, cli, private_apt, sources, toolchain_system


def test_the_fetch_command_names_the_cache_the_caller_chose(monkeypatch):
    monkeypatch.setenv("SWAP_DEMO_SOURCES", "/a cache/with 'quotes'")
    command = private_apt.fetch_command("SWAP_DEMO_SOURCES", "sources", "glibc-source=2.41-12+deb13u6")
    assert command == (
        "SWAP_DEMO_SOURCES='/a cache/with '\"'\"'quotes'\"'\"'' "
        f"{private_apt.MACHINERY} sources fetch glibc-source=2.41-12+deb13u6"
    )
    monkeypatch.delenv("SWAP_DEMO_SOURCES")
    assert private_apt.fetch_command("SWAP_DEMO_SOURCES", "sources").startswith(private_apt.MACHINERY)


def test_point_current_keeps_the_new_entry_alone(tmp_path):
    for entry in ("libc6=1", "libc6=2", ".fetch.x"):
        (tmp_path / entry).mkdir()
    os.symlink("libc6=1", tmp_path / "current")
    os.symlink("libc6=0", tmp_path / ".current")
    private_apt.point_current(str(tmp_path), "libc6=2")
    assert os.readlink(tmp_path / "current") == "libc6=2"
    assert sorted(os.listdir(tmp_path)) == [".fetch.x", "current", "libc6=2"]


def test_an_entry_appears_whole_or_not_at_all(tmp_path):
    with private_apt.new_entry(str(tmp_path), "libc6=1") as staging:
        (tmp_path / staging / "libc6_1.deb").write_bytes(b"")
        assert os.listdir(tmp_path) == [os.path.basename(staging)]
    assert os.listdir(tmp_path) == ["libc6=1"] and os.listdir(tmp_path / "libc6=1") == ["libc6_1.deb"]
    with pytest.raises(cli.Refusal):
        with private_apt.new_entry(str(tmp_path), "libc6=2"):
            raise cli.Refusal("apt did not download each of libc6")
    assert os.listdir(tmp_path) == ["libc6=1"]


POLICY = """libc6:
  Installed: (none)
  Candidate: 2.41-12+deb13u6
  Version table:
     2.41-12+deb13u6 500
"""
MADISON = """glibc-source | 2.36-9+deb12u15 | http://deb.debian.org/debian bookworm/main all Packages
glibc-source | 2.36-9+deb12u14 | http://deb.debian.org/debian-security bookworm-security/main all Packages
"""


@pytest.mark.parametrize(
    "parse, text, parsed",
    [
        (private_apt.candidate_in, POLICY, "2.41-12+deb13u6"),
        (private_apt.candidate_in, POLICY.replace("2.41-12+deb13u6 500", "").replace("2.41-12+deb13u6", "(none)"), ""),
        (private_apt.candidate_in, "", ""),
        (private_apt.versions_in, MADISON, ["2.36-9+deb12u15", "2.36-9+deb12u14"]),
        (private_apt.versions_in, "N: Unable to locate package glibc-source\n", []),
    ],
)
def test_what_apt_cache_says(parse, text, parsed):
    assert parse(text) == parsed


def test_a_suite_takes_the_place_of_this_release_in_each_of_its_suites():
    sources = "Suites: bookworm bookworm-updates\nURIs: http://deb.debian.org/debian-bookworm-mirror\n"
    assert private_apt.in_suite(sources, "bookworm", "stable") == (
        "Suites: stable stable-updates\nURIs: http://deb.debian.org/debian-stable-mirror\n"
    )


INRELEASE = """-----BEGIN PGP SIGNED MESSAGE-----
Hash: SHA512

Origin: Debian
Suite: stable
Codename: trixie
Architectures: all amd64 arm64 riscv64
Components: main
-----BEGIN PGP SIGNATURE-----

iQIzBAEBCgAdFiEE
-----END PGP SIGNATURE-----
"""


@pytest.mark.parametrize("arch, codename", [("riscv64", "trixie"), ("mipsel", "")])
def test_the_suite_holding_an_architecture_is_read_from_its_signed_release(arch, codename, tmp_path):
    apt = private_apt.PrivateApt(str(tmp_path), "amd64")
    (tmp_path / "apt" / "lists" / "deb.debian.org_debian_dists_stable_InRelease").write_text(INRELEASE)
    assert apt.suite_holding("stable", arch) == codename


@pytest.mark.parametrize(
    "built_from, built_using, held",
    [
        ("glibc 2.36-9", "", ["glibc 2.36-9"]),
        (
            "cross-toolchain-base 77",
            "binutils (= 2.44-3), glibc (= 2.41-11)",
            ["cross-toolchain-base 77", "binutils 2.44-3", "glibc 2.41-11"],
        ),
        ("gcc-14-cross 9", "gcc-14 (>= 14)", ["gcc-14-cross 9"]),
    ],
)
def test_a_package_holds_its_sources_and_those_it_was_built_using(built_from, built_using, held):
    assert list(sources.code_sources(built_from, built_using)) == held


@pytest.mark.parametrize("argument", ["glibc-source", "Glibc=1", "glibc-source=1.0/..", "a b=1"])
def test_a_wanted_source_must_name_a_package_and_version(argument, capsys):
    assert sources.main("machinery sources", ["find", argument]) == 2
    assert capsys.readouterr().err == f"machinery sources: not a Debian package and version: {argument}\n"


def test_find_says_what_the_cache_holds(tmp_path, monkeypatch, capsys):
    monkeypatch.setenv("SWAP_DEMO_SOURCES", str(tmp_path))
    (tmp_path / "glibc-source_2.41-12+deb13u6_all.deb").write_bytes(b"")
    (tmp_path / "glibc-source_2.36-8.missing").write_text("gone from the archive\n")
    wanted = ["glibc-source=2.41-12+deb13u6", "glibc-source=2.36-8", "glibc-source=1:2.42-1"]
    assert sources.main("machinery sources", ["find", *wanted]) == 0
    assert capsys.readouterr().out.splitlines() == [
        f"glibc-source=2.41-12+deb13u6\tfetched\t{tmp_path}/glibc-source_2.41-12+deb13u6_all.deb",
        "glibc-source=2.36-8\tmissing\tgone from the archive",
        f"glibc-source=1:2.42-1\tunfetched\tSWAP_DEMO_SOURCES={tmp_path} {private_apt.MACHINERY} sources fetch"
        " glibc-source=1:2.42-1",
    ]
    assert sources.cached_file("glibc-source", "1:2.42-1")[0].endswith("/glibc-source_1%3a2.42-1_all.deb")


def fetched_entry(cache, arch, names):
    """An entry of the symbols cache as a fetch leaves it: each package and
    its tree, whose control file names it."""
    entry = cache / arch / "libc6=1"
    for name in names:
        package, version = name.split("_")[:2]
        (entry / name / "DEBIAN").mkdir(parents=True)
        (entry / f"{name}.deb").write_bytes(b"")
        (entry / name / "DEBIAN" / "control").write_text(f"Package: {package}\nVersion: {version}\n")
    os.symlink("libc6=1", cache / arch / "current")


def test_symbols_lists_the_current_entry_or_says_how_to_fetch_it(tmp_path, monkeypatch, capsys):
    monkeypatch.setenv("SWAP_DEMO_ARCHITECTURE_PACKAGES", str(tmp_path))
    names = [f"{package}_1.0-{index}_arm64" for index, package in enumerate(architecture_packages.PACKAGES)]
    fetched_entry(tmp_path, "arm64", names[:-1])
    assert architecture_packages.main("machinery architecture-packages", ["list", "arm64"]) == 1
    err = capsys.readouterr().err
    assert f"Debian's arm64 packages {architecture_packages.PACKAGES[-1]} are not in {tmp_path}" in err
    assert err.endswith(
        f"by: SWAP_DEMO_ARCHITECTURE_PACKAGES={tmp_path} {private_apt.MACHINERY} architecture-packages fetch arm64\n"
    )
    last = names[-1]
    (tmp_path / "arm64" / "libc6=1" / last / "DEBIAN").mkdir(parents=True)
    (tmp_path / "arm64" / "libc6=1" / f"{last}.deb").write_bytes(b"")
    (tmp_path / "arm64" / "libc6=1" / last / "DEBIAN" / "control").write_text(
        f"Package: {architecture_packages.PACKAGES[-1]}\nVersion: 1.0-9\nDescription: the last\n"
    )
    assert architecture_packages.main("machinery architecture-packages", ["list", "arm64"]) == 0
    listed = capsys.readouterr().out.splitlines()
    assert sorted(listed) == sorted(
        [f"{package} 1.0-{index}" for index, package in enumerate(architecture_packages.PACKAGES[:-1])]
        + [f"{architecture_packages.PACKAGES[-1]} 1.0-9"]
    )


def system_entry(tmp_path, programs):
    entry = tmp_path / "entry"
    (entry / "root").mkdir(parents=True)
    for program in programs:
        path = entry / "root" / program.lstrip("/")
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("")
        path.chmod(0o755)
    return entry


# The compiler's script, as a fetch writes it (the backslash ends a line of
# this file only).
COMPILER_SCRIPT = """#!/bin/sh
# Runs a program of the Debian 13 system beside this script's folder with its own loader and libraries.
bin=$(dirname "$(readlink -f "$0")")
system=$bin/../root
loader=$system/lib64/ld-linux-x86-64.so.2
libraries=$system/usr/lib/x86_64-linux-gnu
exec "$loader" --inhibit-cache --library-path "$libraries" "$system/usr/bin/riscv64-linux-gnu-g++-14" \
-wrapper "$loader,--inhibit-cache,--library-path,$libraries" -B "$bin/../linker/" "$@"
"""


def test_the_scripts_start_each_tool_of_the_system_with_its_own_loader(tmp_path):
    triplet = "riscv64-linux-gnu"
    programs = [f"/usr/bin/{triplet}-{tool}-{toolchain_system.GCC}" for tool in toolchain_system.COMPILERS]
    programs += [f"/usr/bin/{triplet}-{tool}" + (".bfd" if tool == "ld" else "") for tool in toolchain_system.UTILITIES]
    entry = system_entry(tmp_path, programs)
    toolchain_system.write_scripts(str(entry), triplet, "/lib64/ld-linux-x86-64.so.2", "/usr/lib/x86_64-linux-gnu")
    assert (entry / "bin" / f"{triplet}-g++").read_text() == COMPILER_SCRIPT
    assert (entry / "bin" / f"{triplet}-ld").read_text().endswith(f'"$system/usr/bin/{triplet}-ld.bfd" "$@"\n')
    assert os.readlink(entry / "linker" / "ld") == f"../bin/{triplet}-ld"
    assert sorted(os.listdir(entry / "bin")) == sorted(
        f"{triplet}-{tool}" for tool in (*toolchain_system.COMPILERS, *toolchain_system.UTILITIES)
    )


def test_a_system_without_a_tool_is_refused(tmp_path):
    entry = system_entry(tmp_path, [])
    with pytest.raises(cli.Refusal, match="the system has no /usr/bin/riscv64-linux-gnu-gcc-14"):
        toolchain_system.write_scripts(str(entry), "riscv64-linux-gnu", "/lib64/ld.so", "/usr/lib")


@pytest.mark.parametrize(
    "cache, arguments, status, said",
    [
        ("/a,b", ["bin", "riscv64-linux-gnu"], 1, "holds a comma or a colon"),
        ("/a:b", ["fetch", "riscv64-linux-gnu"], 1, "holds a comma or a colon"),
        ("/empty", ["bin", "riscv64"], 2, "not a triplet: riscv64"),
        ("/empty", ["describe", "riscv64-linux-gnu"], 1, "cross toolchain is not in /empty"),
    ],
)
def test_the_systems_refusals(cache, arguments, status, said, monkeypatch, capsys):
    monkeypatch.setenv("SWAP_DEMO_TOOLCHAIN_SYSTEMS", cache)
    assert toolchain_system.main("machinery toolchain-system", arguments) == status
    assert said in capsys.readouterr().err


@pytest.mark.parametrize(
    "text, codename",
    [
        ('PRETTY_NAME="Debian GNU/Linux 13 (trixie)"\nVERSION_CODENAME=trixie\n', "trixie"),
        ("VERSION_CODENAME='trixie'\n# a comment=x\n", "trixie"),
        ('VERSION_CODENAME="tri\\"xie"\n', 'tri"xie'),
    ],
)
def test_os_release_is_read_as_the_shell_reads_it(text, codename):
    assert toolchain_system.os_release(text)["VERSION_CODENAME"] == codename


def test_the_cache_command_names_any_path(monkeypatch, capsys):
    monkeypatch.setenv("SWAP_DEMO_TOOLCHAIN_SYSTEMS", "/a:b")
    assert toolchain_system.main("machinery toolchain-system", ["cache"]) == 0
    assert capsys.readouterr().out == "/a:b\n"


def test_a_signal_stops_a_command_removing_what_it_made(tmp_path, capsys):
    made = []

    def making():
        with tempfile.TemporaryDirectory(dir=tmp_path) as scratch:
            made.append(scratch)
            os.kill(os.getpid(), signal.SIGTERM)

    try:
        assert cli.run("machinery test", "", (making, 0, 0), []) == 128 + signal.SIGTERM
    finally:
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL if number != signal.SIGINT else signal.default_int_handler)
    assert made and not os.path.exists(made[0])
    assert capsys.readouterr().err == "machinery test: stopped by SIGTERM\n"
