#!/usr/bin/env bash
# Shows that targets_agree.sh holds the README's Downloads table to the
# files ./package makes, name for name: on a copy of the files it reads, it
# must pass as they stand, and fail on each mutation of that table below,
# naming the file missing and the name that no target makes.
#
# usage: targets_agree_mutations.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$1
targets_agree=$(dirname "${BASH_SOURCE[0]}")/targets_agree.sh

# What targets_agree.sh reads: the table of targets and the toolchain files,
# the generated presets, the documents, and what gives the version.
copy=$work/source
mkdir -p "$copy/packaging/debian" &&
    cp -R "$source_dir/cmake" "$source_dir/CMakeLists.txt" "$source_dir/README.md" \
        "$source_dir/CONTRIBUTING.md" "$copy/" &&
    cp "$source_dir/packaging/debian/changelog" "$copy/packaging/debian/" || exit 2

bash "$targets_agree" "$copy" >"$work/as_is.log" 2>&1 ||
    { cat "$work/as_is.log"; fail "targets_agree.sh fails on the files as they stand"; finish; }

# Columns, separated by "|": the mutation; the sed command that makes it in
# the Downloads table; the end of the file name that must then be reported
# missing, and of the one reported as no target's ("-" for none).
mutations=(
    'wrong Linux processor     | s/-Linux-armv7l\.tar\.gz/-Linux-armhf.tar.gz/    | -Linux-armv7l.tar.gz  | -Linux-armhf.tar.gz'
    'wrong Windows processor   | s/-Windows-x86\.zip/-Windows-i686.zip/          | -Windows-x86.zip      | -Windows-i686.zip'
    'wrong Debian architecture | s/_arm64\.deb/_aarch64.deb/                      | _arm64.deb            | _aarch64.deb'
    'missing row               | /-Linux-s390x\.tar\.gz/d                        | -Linux-s390x.tar.gz   | -'
    'extra row                 | /-Linux-s390x\.tar\.gz/{p;s/s390x/riscv64/g}    | -                     | -Linux-riscv64.tar.gz'
    'row twice                 | /_i386\.deb/p                                   | -                     | _i386.deb'
    'no record of the build    | /\.buildinfo`/d                                  | .buildinfo            | -'
)

# The names that the report gives after WORDS, on the line that holds them.
reported() {  # reported WORDS LOG
    sed -n "s/.*$1 //p" "$2"
}

for mutation in "${mutations[@]}"; do
    IFS='|' read -r name edit missing extra <<<"$mutation"
    for column in name edit missing extra; do
        read -r "${column?}" <<<"${!column}"
    done
    sed "/^## Downloads\$/,/^## /{$edit}" "$source_dir/README.md" >"$copy/README.md" || exit 2
    if cmp -s "$source_dir/README.md" "$copy/README.md"; then
        fail "$name: the mutation changes nothing in README.md's Downloads table"
        continue
    fi
    bash "$targets_agree" "$copy" >"$work/mutated.log" 2>&1
    status=$?
    wrong=()
    [ "$status" -eq 1 ] || wrong+=("it ended with status $status, not 1")
    grep -q "README.md's Downloads table" "$work/mutated.log" ||
        wrong+=("it does not say that README.md's Downloads table is wrong")
    for kind in missing extra; do
        case $kind in
        missing) words='no file' expected=$missing ;;
        extra) words='no target makes:' expected=$extra ;;
        esac
        names=$(reported "$words" "$work/mutated.log")
        if [ "$expected" = - ]; then
            [ -z "$names" ] || wrong+=("it reports as $kind: $names")
        elif ! [[ $names =~ ^swap-demo[^\ ]*"$expected"$ ]]; then
            wrong+=("it does not report swap-demo*$expected alone as $kind, but ${names:-nothing}")
        fi
    done
    if [ ${#wrong[@]} -gt 0 ]; then
        fail "$name: targets_agree.sh does not catch it as it should:"
        printf '  %s\n' "${wrong[@]}"
        echo "targets_agree.sh said:"
        cat "$work/mutated.log"
    fi
done

[ "$failed" -eq 0 ] && echo "targets_agree.sh passes the files as they stand and fails," \
    "naming the package, on each of ${#mutations[@]} mutations of README.md's Downloads table"
finish
