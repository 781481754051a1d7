"""The caches of Debian's packages: what they name, find and refuse, from
small entries made here as a fetch makes them."""

import os

import pytest

from swap_demo_release import cli, private_apt, sources, symbols, toolchain_system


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
    private_apt.point_current(str(tmp_path), "libc6=2")
    assert os.readlink(tmp_path / "current") == "libc6=2"
    assert sorted(os.listdir(tmp_path)) == [".fetch.x", "current", "libc6=2"]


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
    monkeypatch.setenv("SWAP_DEMO_DEBIAN_SYMBOLS", str(tmp_path))
    names = [f"{package}_1.0-{index}_arm64" for index, package in enumerate(symbols.PACKAGES)]
    fetched_entry(tmp_path, "arm64", names[:-1])
    assert symbols.main("machinery symbols", ["list", "arm64"]) == 1
    err = capsys.readouterr().err
    assert f"Debian's arm64 packages {symbols.PACKAGES[-1]} are not in {tmp_path}" in err
    assert err.endswith(f"by: SWAP_DEMO_DEBIAN_SYMBOLS={tmp_path} {private_apt.MACHINERY} symbols fetch arm64\n")
    last = names[-1]
    (tmp_path / "arm64" / "libc6=1" / last / "DEBIAN").mkdir(parents=True)
    (tmp_path / "arm64" / "libc6=1" / f"{last}.deb").write_bytes(b"")
    (tmp_path / "arm64" / "libc6=1" / last / "DEBIAN" / "control").write_text(
        f"Package: {symbols.PACKAGES[-1]}\nVersion: 1.0-9\nDescription: the last\n"
    )
    assert symbols.main("machinery symbols", ["list", "arm64"]) == 0
    listed = capsys.readouterr().out.splitlines()
    assert sorted(listed) == sorted(
        [f"{package} 1.0-{index}" for index, package in enumerate(symbols.PACKAGES[:-1])]
        + [f"{symbols.PACKAGES[-1]} 1.0-9"]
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


def test_the_scripts_start_each_tool_of_the_system_with_its_own_loader(tmp_path):
    triplet = "riscv64-linux-gnu"
    programs = [f"/usr/bin/{triplet}-{tool}-{toolchain_system.GCC}" for tool in toolchain_system.COMPILERS]
    programs += [f"/usr/bin/{triplet}-{tool}" + (".bfd" if tool == "ld" else "") for tool in toolchain_system.UTILITIES]
    entry = system_entry(tmp_path, programs)
    toolchain_system.write_scripts(str(entry), triplet, "/lib64/ld-linux-x86-64.so.2", "/usr/lib/x86_64-linux-gnu")
    compiler = (entry / "bin" / f"{triplet}-g++").read_text()
    assert compiler.endswith(
        'exec "$loader" --inhibit-cache --library-path "$libraries" "$system/usr/bin/riscv64-linux-gnu-g++-14"'
        ' -wrapper "$loader,--inhibit-cache,--library-path,$libraries" -B "$bin/../linker/" "$@"\n'
    )
    assert "loader=$system/lib64/ld-linux-x86-64.so.2\n" in compiler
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
        ("/a:b", ["cache"], 1, "holds a comma or a colon"),
        ("/empty", ["bin", "riscv64"], 2, "not a triplet: riscv64"),
        ("/empty", ["describe", "riscv64-linux-gnu"], 1, "cross toolchain is not in /empty"),
    ],
)
def test_the_systems_refusals(cache, arguments, status, said, monkeypatch, capsys):
    monkeypatch.setenv("SWAP_DEMO_TOOLCHAIN_SYSTEMS", cache)
    assert toolchain_system.main("machinery toolchain-system", arguments) == status
    assert said in capsys.readouterr().err
