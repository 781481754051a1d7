#!/usr/bin/env bash
# Checks the packages a user downloads.
#
# With a build tree: packs it with CPack into a scratch directory and checks
# what the archive holds. It must hold exactly the files of its kind, sorted
# by name under one top directory: on Linux (TGZ) bin/PROGRAM and the manual
# page share/man/man1/swap-demo.1, which must render without a warning; on
# Windows (ZIP) PROGRAM and README.txt, with CR LF line ends. The program
# must carry no symbol table, no debugging sections and no path of the build,
# and a Windows program a version resource with the project's version.
#
# With --reproducible: runs ./package --no-tests twice, in two copies of the
# source at two paths, one after the other, the second with another umask
# and time zone and, where this runs as root, as another user. Each dist/
# must hold a SHA256SUMS that verifies and lists every package, every file
# in a package must be root's, and the two dist/ must be byte-identical.
#
# Exit status 77, which CTest reports as a skip, when a tool that a check
# needs is not installed; the other checks still run first.
#
# usage: package_contents.sh BUILD_DIR GENERATOR PROGRAM_FILE_NAME
#          GENERATOR          TGZ or ZIP
#          PROGRAM_FILE_NAME  swap-demo or swap-demo.exe
#        package_contents.sh --reproducible SOURCE_DIR
set -u
usage="usage: $0 BUILD_DIR GENERATOR PROGRAM_FILE_NAME | --reproducible SOURCE_DIR"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
fail() { echo "$*"; failed=1; }
missing_tools=()
finish() {
    [ "$failed" -eq 0 ] || exit 1
    if [ ${#missing_tools[@]} -gt 0 ]; then
        echo "skipped the checks that need: ${missing_tools[*]}"
        exit 77
    fi
    exit 0
}
have() { command -v "$1" >/dev/null || { missing_tools+=("$1 (package $2)"); return 1; }; }

# The names an archive lists, in its own order.
archive_listing() { (cd "$(dirname "$1")" && cmake -E tar tf "$1"); }

# Runs a command and fails with its report if it fails or writes anything.
quiet() {
    local what=$1 report
    shift
    report=$("$@" 2>&1 >/dev/null) && [ -z "$report" ] || fail "$what: ${report:-failed}"
}

check_manual_page() {
    local page=$1 rendered
    have groff groff-base && quiet "groff -man -ww -z $page" groff -man -ww -z "$page"
    if have man man-db; then
        quiet "man -l $page" man -l "$page"
        rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
        for text in 'EXIT STATUS' device_error close_error 'CR LF'; do
            grep -qF "$text" <<<"$rendered" || fail "manual page: says nothing of $text"
        done
    fi
}

check_readme() {
    local readme=$1
    # Each line, the last one too, must end in CR LF, and no CR stand alone.
    tr -d '\r' <"$readme" | sed 's/$/\r/' | cmp -s - "$readme" ||
        fail "README.txt: not every line ends in CR LF"
    for text in device_error close_error 'Exit status'; do
        grep -qF "$text" "$readme" || fail "README.txt: says nothing of $text"
    done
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
    symbols=$("$objdump" -t "$program") && sections=$("$objdump" -h "$program") ||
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

check_build_tree() {
    local build_dir generator=$2 program=$3
    build_dir=$(cd "$1" && pwd) || exit 2
    cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }

    cpack --config "$build_dir/CPackConfig.cmake" -G "$generator" -B "$work" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; exit 1; }
    local archive
    archive=$(find "$work" -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.zip' \) | head -n 1)
    [ -n "$archive" ] || { echo "cpack made no archive"; cat "$work/cpack.log"; exit 1; }
    local name top listing
    name=$(basename "$archive")
    top=${name%.tar.gz}
    top=${top%.zip}
    listing=$(archive_listing "$archive") || exit 1
    [ "$listing" = "$(LC_ALL=C sort <<<"$listing")" ] || fail "$name: not sorted by name:"$'\n'"$listing"

    local expected packed_program
    case $generator in
    TGZ) expected="bin/$program"$'\n'"share/man/man1/swap-demo.1" packed_program=bin/$program ;;
    ZIP) expected="README.txt"$'\n'"$program" packed_program=$program ;;
    *) echo "unknown generator: $generator" >&2; exit 2 ;;
    esac
    mkdir "$work/unpacked"
    (cd "$work/unpacked" && cmake -E tar xf "$archive") || exit 1
    local files
    files=$(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ "$files" = "$(sed "s|^|$top/|" <<<"$expected" | LC_ALL=C sort)" ] ||
        { fail "$name: holds other files than $(tr '\n' ' ' <<<"$expected")under $top/:"; echo "$files"; }

    # The sanitizers' reports name the source files by the paths they were
    # compiled from, so a sanitizer build cannot help holding them.
    local build_paths=("$(cache_value CMAKE_HOME_DIRECTORY)" "$build_dir")
    [ "$(cache_value SWAP_DEMO_SANITIZE)" = ON ] && build_paths=()
    local unpacked=$work/unpacked/$top
    check_program "$unpacked/$packed_program" "$(cache_value CMAKE_OBJDUMP)" "${build_paths[@]}"
    case $generator in
    TGZ) check_manual_page "$unpacked/share/man/man1/swap-demo.1" ;;
    ZIP)
        check_readme "$unpacked/README.txt"
        check_version_resource "$unpacked/$program" "$(cache_value CMAKE_RC_COMPILER)" \
            "$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")"
        ;;
    esac
    [ "$failed" -eq 0 ] && echo "$name holds $(tr '\n' ' ' <<<"$expected")as it should"
    finish
}

check_reproducible() {
    local source_dir=$1
    have i686-w64-mingw32-g++-posix g++-mingw-w64-i686 || finish
    have fakeroot fakeroot || finish
    git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 || { echo "skipped: $source_dir is not a git checkout"; exit 77; }
    # ./package takes the dates from the commit, as it does for a user.
    unset SOURCE_DATE_EPOCH

    # A clone of the commit with the changes not yet committed laid over it,
    # so that what is tested is the source as it stands; each copy's files
    # are dated when it is made.
    copy_source() {
        git clone --quiet "$source_dir" "$1" &&
            (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
                tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
            tar -xmf - -C "$1" &&
            (cd "$source_dir" && git ls-files -z --deleted) | (cd "$1" && xargs -0 rm -f --)
    }
    local first=$work/first/swap-demo second=$work/second/elsewhere/checkout
    copy_source "$first" || exit 1
    (cd "$first" && ./package --no-tests) >"$work/first.log" 2>&1 ||
        { cat "$work/first.log"; echo "./package failed in $first"; exit 1; }

    copy_source "$second" || exit 1
    local as_other_user=()
    if [ "$(id -u)" -eq 0 ]; then
        chmod 755 "$work"
        chown -R 65534:65534 "$work/second"
        as_other_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/second")
    else
        echo "not root: both runs are made by $(id -un)"
    fi
    (cd "$second" && umask 077 && TZ=XYZ-13 "${as_other_user[@]}" ./package --no-tests) >"$work/second.log" 2>&1 ||
        { cat "$work/second.log"; echo "./package failed in $second"; exit 1; }

    local dist packages
    for dist in "$first/dist" "$second/dist"; do
        (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "$dist/SHA256SUMS does not verify"
        packages=$(cd "$dist" && ls | grep -vx SHA256SUMS)
        [ "$packages" = "$(awk '{ print $2 }' "$dist/SHA256SUMS" | LC_ALL=C sort)" ] ||
            fail "$dist/SHA256SUMS does not list exactly the packages: $packages"
        grep -q '\.tar\.gz$' <<<"$packages" && grep -q '\.zip$' <<<"$packages" ||
            fail "$dist lacks a .tar.gz or a .zip: $packages"
    done
    local package owners
    for package in $(cd "$first/dist" && ls ./*.tar.gz ./*.zip); do
        owners=$(cd "$first/dist" && cmake -E tar tvf "$package" | awk '$3 !~ /^(root|0)$/ || $4 !~ /^(root|0)$/')
        [ -z "$owners" ] || fail "$package: files not root's: $owners"
    done
    diff -r "$first/dist" "$second/dist" || fail "two runs of ./package gave different packages"
    [ "$failed" -eq 0 ] && echo "two runs gave identical packages:" && cat "$first/dist/SHA256SUMS"
    finish
}

case ${1-} in
--reproducible) [ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
    check_reproducible "$2" ;;
*) [ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
    check_build_tree "$@" ;;
esac
