#!/usr/bin/env bash
# Checks the package a user downloads, as one build tree packs it: packs the
# tree with CPack into a scratch directory and checks what the archive
# holds. It must hold exactly the files of its kind, sorted by name: on Linux
# (TGZ), under one top directory, bin/PROGRAM, the licence, the notices and
# the manual page, which must render without a warning and name the
# notices; on Windows (ZIP), under one top directory, PROGRAM, README.txt,
# which names the notices, LICENSE.txt and NOTICES.txt, with CR LF line
# ends; the notices must name every library that the program's link took
# (packaging/swap_demo_release/provenance.py); in a Debian package (DEB), the program under /usr, its manual page compressed,
# its copyright and its Debian changelog, which lintian and hardening-check
# must pass, and whose Depends must ask for each library at a version, the C
# library at the newest version of its symbols that the program references.
# The program must carry no symbol table, no debugging sections
# and no path of the build, a Windows program a version resource with the
# project's version, and the packed program must give the complete run's
# output, each way the caller runs it: natively or under an emulator.
#
# Exit status 77, which CTest reports as a skip, when a tool that a check
# needs is not installed; the other checks still run first.
#
# usage: package_contents.sh [--time-limit SECONDS] [--runs-only] BUILD_DIR
#                            GENERATOR PROGRAM_FILE_NAME RUN...
#   --time-limit       how long each run of the packed program may take, as
#                      program_runs.sh takes it
#   --runs-only        only run the packed program, for a caller that checks
#                      what the package holds in another test
#   GENERATOR          TGZ, ZIP or DEB
#   PROGRAM_FILE_NAME  swap-demo or swap-demo.exe
#   RUN                --run [EMULATOR...]: one way to run the packed
#                      program; --no-run REASON for one that nothing here
#                      can
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
usage="usage: $0 [--time-limit SECONDS] [--runs-only] BUILD_DIR GENERATOR PROGRAM_FILE_NAME {--run [EMULATOR...]|--no-run REASON}..."

# The names an archive lists, in its own order.
archive_listing() { (cd "$(dirname "$1")" && cmake -E tar tf "$1"); }

# Runs a command and fails with its report if it fails or writes anything.
quiet() {
    local what=$1 report
    shift
    { report=$("$@" 2>&1 >/dev/null) && [ -z "$report" ]; } || fail "$what: ${report:-failed}"
}

check_manual_page() {
    local page=$1 licensing=$2 rendered
    # man renders the page with groff: without groff there is nothing to read.
    have groff groff-base || return 0
    quiet "groff -man -ww -z $page" groff -man -ww -z "$page"
    have man man-db || return 0
    quiet "man -l $page" man -l "$page"
    rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null | tr -s ' \n' '  ')
    for text in 'EXIT STATUS' device_error close_error 'CR LF' "$licensing"; do
        grep -qF "$text" <<<"$rendered" || fail "manual page: says nothing of $text"
    done
}

# Each line, the last one too, must end in CR LF, and no CR stand alone.
check_crlf() {
    # shellcheck disable=SC2094 # The file is only read, by tr and by cmp.
    tr -d '\r' <"$1" | sed 's/$/\r/' | cmp -s - "$1" || fail "$(basename "$1"): not every line ends in CR LF"
}

check_license() {
    { grep -q '^Copyright (c) [0-9]* The swap-demo authors' "$1" && grep -q 'Permission is hereby granted' "$1"; } ||
        fail "$(basename "$1"): not the MIT licence of the swap-demo authors"
}

check_readme() {
    local readme=$1
    for text in device_error close_error 'Exit status' NOTICES.txt; do
        grep -qF "$text" "$readme" || fail "README.txt: says nothing of $text"
    done
}

# The notices must name every library that the link of the tree's program
# took, at its version, as the release machinery checks it, and as the link
# map and dpkg alone say it (notices_follow_link).
check_notices() {  # check_notices BUILD_DIR NOTICES
    local report
    report=$("$(cache_value CMAKE_HOME_DIRECTORY)/packaging/machinery" provenance check-notices "$1" "$2" 2>&1) ||
        fail "$report"
    notices_follow_link "$1" "$2"
}

check_version_resource() {
    local program=$1 windres=$2 version=$3 resource
    resource=$("$windres" -i "$program" -O rc 2>&1) || { fail "$program: no resources: $resource"; return; }
    for value in "\"ProductName\", \"swap-demo\"" "\"ProductVersion\", \"$version\"" \
        "\"FileVersion\", \"$version\"" '"FileDescription", "[^"]'; do
        grep -q "VALUE $value" <<<"$resource" || fail "$program: no version resource value $value"
    done
    grep -q "FILEVERSION ${version//./, }, 0\$" <<<"$resource" ||
        fail "$program: FILEVERSION is not $version"
}

check_program() {
    local program=$1 objdump=$2
    shift 2
    [ -x "$program" ] || fail "$program: not executable"
    local symbols sections path texts
    # The dynamic symbols that a dynamically linked program needs are not
    # its symbol table: objdump -t shows that one alone.
    { symbols=$("$objdump" -t "$program") && sections=$("$objdump" -h "$program"); } ||
        { fail "$program: $objdump cannot read it"; return; }
    grep -qx 'no symbols' <<<"$symbols" || fail "$program: has a symbol table"
    grep -q ' \.debug' <<<"$sections" && fail "$program: has debugging sections"
    # Windows keeps the strings of its resources in UTF-16. A path is sought
    # whole or as a directory, not as a part of some longer name.
    texts=$(strings -a "$program" && strings -a -el "$program")
    for path in "$@"; do
        grep -qF "$path/" <<<"$texts" || grep -qxF "$path" <<<"$texts" &&
            fail "$program: holds the build's path $path"
    done
}

# Checks a .deb as Debian's own tools see it: lintian must find no error and
# no warning, the program must have all of Debian's hardening, and the
# control fields must say what the package is and what it needs.
check_debian_package() {
    local deb=$1 unpacked=$2 version=$3 arch=$4 compile_commands=$5 objdump=$6
    local control
    control=$(dpkg-deb --field "$deb") || { fail "$deb: dpkg-deb cannot read it"; return; }
    grep -qx "Version: $version-[0-9]*" <<<"$control" || fail "$deb: not version $version: $control"
    grep -qx "Architecture: $arch" <<<"$control" || fail "$deb: not for $arch"
    local debian_version
    debian_version=$(sed -n 's/^Version: //p' <<<"$control")
    [ "$(basename "$deb")" = "swap-demo_${debian_version}_$arch.deb" ] ||
        fail "$deb: not named as Debian names a package, swap-demo_VERSION-REVISION_ARCH.deb"
    local depends
    depends=$(sed -n 's/^Depends: //p' <<<"$control")
    grep -q '\(^\|, \)libc6 (>= ' <<<"$depends" || fail "$deb: Depends names no versioned libc6: $depends"
    # A package of the machine it is for bears neither a cross compiler's
    # name nor an architecture qualifier.
    grep -qE -- '-cross([ ,]|$)|:' <<<"$depends" && fail "$deb: Depends names the cross compiler's packages: $depends"
    # Each library at a version: the least that has every symbol the
    # program uses, as the library package's symbols file says. A library
    # known by a shlibs file alone gives dpkg-shlibdeps the version it was
    # built from, or none.
    local unversioned
    unversioned=$(grep -v '^[a-z0-9][a-z0-9.+-]* (>= [^)]*)$' <<<"${depends//, /$'\n'}")
    [ -z "$unversioned" ] || fail "$deb: Depends asks for a library at no version: $unversioned"
    # The C library's symbols carry the version that brought them, which its
    # symbols file gives as the least version of libc6 that has them.
    local program=$unpacked/usr/bin/swap-demo dynamic_symbols newest_glibc libc6_floor
    if dynamic_symbols=$("$objdump" -T "$program"); then
        newest_glibc=$(grep -o 'GLIBC_[0-9][0-9.]*' <<<"$dynamic_symbols" | sed 's/^GLIBC_//' | sort -uV | tail -n 1)
        libc6_floor=$(grep -o '\(^\|, \)libc6 (>= [^)]*)' <<<"$depends" | sed 's/.*(>= //; s/)$//')
        { [ -n "$newest_glibc" ] && [ "$libc6_floor" = "$newest_glibc" ]; } ||
            fail "$deb: Depends asks for libc6 (>= ${libc6_floor:-nothing}), but the newest C library symbols" \
                "the program references are GLIBC_${newest_glibc:-none}: $depends"
    else
        fail "$program: $objdump -T cannot read it"
    fi
    has_extended_description <<<"$control" || fail "$deb: no extended description"
    grep -q '&[a-z]*;' <<<"$control" && fail "$deb: the control fields hold escaped characters"
    local copyright=$unpacked/usr/share/doc/swap-demo/copyright
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
        fail "$copyright: not in Debian's machine-readable format"
    grep -qx 'License: Expat' "$copyright" || fail "$copyright: names no Expat (MIT) licence"
    # lintian reads the manual page with man, which renders it with groff.
    if have lintian lintian && have man man-db && have groff groff-base; then
        # Info tags are shown but fail nothing. The packages are built by
        # root in CI, as they would be under fakeroot anyway.
        local as_root=()
        [ "$(id -u)" -eq 0 ] && as_root=(--allow-root)
        lintian "${as_root[@]}" --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 ||
            fail "lintian: $(cat "$work/lintian.log")"
        [ -s "$work/lintian.log" ] && { echo "lintian says:"; cat "$work/lintian.log"; }
    fi
    if have hardening-check devscripts; then
        # Debian 12's dpkg-buildflags asks for no control-flow protection
        # (-fcf-protection); every other protection it gives must be there.
        # hardening-check sees fortification only in calls of the checked
        # functions (__memcpy_chk, ...), which the compiler makes only of a
        # copy it cannot prove in bounds, and the program has none: as its
        # manual page says, it then reports a program built with
        # _FORTIFY_SOURCE as unfortified. The compile command shows it.
        hardening-check --nocfprotection --nofortify "$unpacked/usr/bin/swap-demo" >"$work/hardening.log" 2>&1 ||
            fail "hardening-check: $(cat "$work/hardening.log")"
    fi
    grep -q -- '-D_FORTIFY_SOURCE=[1-9]' "$compile_commands" ||
        fail "$deb: the program is not compiled with _FORTIFY_SOURCE ($compile_commands)"
}

check_build_tree() {
    local build_dir generator=$2 program=$3
    build_dir=$(cd "$1" && pwd) || exit 2
    shift 3
    cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
    local version
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")

    # Without these, nothing can be packed or unpacked, so no check can run.
    local tool
    for tool in cmake cpack; do require "$tool" cmake; done
    if [ "$generator" = DEB ]; then
        require dpkg-deb dpkg
        require dpkg-shlibdeps dpkg-dev
        require_symbols "$build_dir"
    fi

    cpack --config "$build_dir/CPackConfig.cmake" -G "$generator" -B "$work" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; exit 1; }
    local archive
    archive=$(find "$work" -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.zip' -o -name '*.deb' \) | head -n 1)
    [ -n "$archive" ] || { echo "cpack made no archive"; cat "$work/cpack.log"; exit 1; }
    local name top listing
    name=$(basename "$archive")

    # What each kind of package holds, under its top directory.
    local expected packed_program
    case $generator in
    TGZ)
        top=${name%.tar.gz}
        expected="bin/$program"$'\n'"share/doc/swap-demo/LICENSE"$'\n'"share/doc/swap-demo/NOTICES"
        expected+=$'\n'"share/man/man1/swap-demo.1"
        packed_program=bin/$program
        ;;
    ZIP)
        top=${name%.zip}
        expected="LICENSE.txt"$'\n'"NOTICES.txt"$'\n'"README.txt"$'\n'"$program" packed_program=$program
        ;;
    DEB)
        top=.
        expected="usr/bin/$program"$'\n'"usr/share/doc/swap-demo/changelog.Debian.gz"
        expected+=$'\n'"usr/share/doc/swap-demo/copyright"$'\n'"usr/share/lintian/overrides/swap-demo"
        expected+=$'\n'"usr/share/man/man1/swap-demo.1.gz"
        packed_program=usr/bin/$program
        ;;
    *) echo "unknown generator: $generator" >&2; exit 2 ;;
    esac

    mkdir "$work/unpacked"
    if [ "$generator" = DEB ]; then
        listing=$(dpkg-deb --fsys-tarfile "$archive" | tar -t) || exit 1
        dpkg-deb -x "$archive" "$work/unpacked" || exit 1
    else
        listing=$(archive_listing "$archive") || exit 1
        (cd "$work/unpacked" && cmake -E tar xf "$archive") || exit 1
    fi
    local unpacked=$work/unpacked/$top
    # What the package holds, unless another test checks it.
    if [ "$runs_only" = no ]; then
        [ "$listing" = "$(LC_ALL=C sort <<<"$listing")" ] || fail "$name: not sorted by name:"$'\n'"$listing"
        local files
        files=$(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
        [ "$files" = "$(sed "s|^|$top/|; s|^\./||" <<<"$expected" | LC_ALL=C sort)" ] ||
            { fail "$name: holds other files than $(tr '\n' ' ' <<<"$expected")under $top/:"; echo "$files"; }

        # The sanitizers' reports name the source files by the paths they
        # were compiled from, so a sanitizer build cannot help holding them.
        local build_paths=("$(cache_value CMAKE_HOME_DIRECTORY)" "$build_dir")
        [ "$(cache_value SWAP_DEMO_SANITIZE)" = ON ] && build_paths=()
        check_program "$unpacked/$packed_program" "$(cache_value CMAKE_OBJDUMP)" "${build_paths[@]}"
        case $generator in
        TGZ)
            check_manual_page "$unpacked/share/man/man1/swap-demo.1" share/doc/swap-demo/NOTICES
            check_license "$unpacked/share/doc/swap-demo/LICENSE"
            check_notices "$build_dir" "$unpacked/share/doc/swap-demo/NOTICES"
            ;;
        ZIP)
            check_crlf "$unpacked/README.txt"
            check_crlf "$unpacked/LICENSE.txt"
            check_crlf "$unpacked/NOTICES.txt"
            check_notices "$build_dir" "$unpacked/NOTICES.txt"
            check_readme "$unpacked/README.txt"
            check_license "$unpacked/LICENSE.txt"
            check_version_resource "$unpacked/$program" "$(cache_value CMAKE_RC_COMPILER)" "$version"
            ;;
        DEB)
            gzip -dc "$unpacked/usr/share/man/man1/swap-demo.1.gz" >"$work/swap-demo.1" || fail "manual page: not gzip"
            check_manual_page "$work/swap-demo.1" /usr/share/doc/swap-demo/copyright
            check_debian_package "$archive" "$unpacked" "$version" "$(cache_value SWAP_DEMO_DEBIAN_ARCH)" \
                "$build_dir/compile_commands.json" "$(cache_value CMAKE_OBJDUMP)"
            ;;
        esac
    fi

    # The packed program itself must give the complete run's output, each
    # way this machine can run it.
    local run_options=("${time_limit_options[@]}") emulator
    [ "$generator" = ZIP ] && run_options+=(--wine)
    [ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
    while [ $# -gt 0 ]; do
        case $1 in
        --run)
            shift
            emulator=()
            while [ $# -gt 0 ] && [ "$1" != --run ] && [ "$1" != --no-run ]; do
                emulator+=("$1")
                shift
            done
            bash "$(dirname "${BASH_SOURCE[0]}")/program_runs.sh" "${run_options[@]}" complete \
                "${emulator[@]}" "$unpacked/$packed_program" >"$work/run.log"
            case $? in
            0) cat "$work/run.log" ;;
            77) missing_tools+=("what runs the program: $(sed -n 's/^skipped: //p' "$work/run.log")") ;;
            *) cat "$work/run.log"
                fail "$name: its program does not give the complete run${emulator[*]:+ under ${emulator[*]}}" ;;
            esac
            ;;
        --no-run)
            [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
            missing_tools+=("what runs the program: $2")
            shift 2
            ;;
        *) echo "$usage" >&2; exit 2 ;;
        esac
    done
    if [ "$failed" -eq 0 ]; then
        if [ "$runs_only" = yes ]; then
            echo "$name: its program gives the complete run each way it was run"
        else
            echo "$name holds $(tr '\n' ' ' <<<"$expected")as it should"
        fi
    fi
    finish
}

time_limit_options=()
if [ "${1-}" = --time-limit ]; then
    [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
    time_limit_options=(--time-limit "$2")
    shift 2
fi
runs_only=no
if [ "${1-}" = --runs-only ]; then
    runs_only=yes
    shift
fi
[ $# -ge 4 ] || { echo "$usage" >&2; exit 2; }
check_build_tree "$@"
