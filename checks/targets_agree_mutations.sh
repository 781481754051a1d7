#!/usr/bin/env bash
# Shows that targets_agree.sh holds the README's Downloads table to the
# files ./package makes, name for name: on a copy of the files it reads,
# it must pass as they stand, and fail on each mutation of that table below,
# naming the package missing and the name that no target makes. The
# mutations take their packages from the table of targets, so that they
# hold whatever rows it has and name no target themselves.
#
# usage: targets_agree_mutations.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$1
targets_agree=$(dirname "${BASH_SOURCE[0]}")/targets_agree.sh

# What targets_agree.sh reads: the table of targets and the toolchain files,
# the presets, the documents, and what gives the version.
copy=$work/source
mkdir -p "$copy/packaging/debian" &&
    cp -R "$source_dir/cmake" "$source_dir/CMakeLists.txt" "$source_dir/CMakePresets.json" \
        "$source_dir/README.md" "$source_dir/CONTRIBUTING.md" "$copy/" &&
    cp "$source_dir/packaging/debian/changelog" "$copy/packaging/debian/" || exit 2

bash "$targets_agree" "$copy" >"$work/as_is.log" 2>&1 ||
    { cat "$work/as_is.log"; fail "targets_agree.sh fails on the files as they stand"; finish; }

# Columns, separated by "|": the mutation; the package it works on, the
# first or the last of a kind that the table of targets gives; the sed
# command that makes it in the Downloads table; the name that must then be
# reported missing, and the one reported as no target's ("-" for none). In
# the last three, @package@ stands for that package's name, and @absent@ for
# the name it would have if its processor or Debian architecture were one
# that no target has. "record" works on the record of the build instead.
mutations=(
    'wrong Linux processor     | first .tar.gz | s/@package@/@absent@/             | @package@ | @absent@'
    'wrong Windows processor   | first .zip    | s/@package@/@absent@/             | @package@ | @absent@'
    'wrong Debian architecture | first .deb    | s/@package@/@absent@/             | @package@ | @absent@'
    'missing row               | last .tar.gz  | /@package@/d                      | @package@ | -'
    'extra row                 | last .tar.gz  | /@package@/{p;s/@package@/@absent@/} | -      | @absent@'
    'row twice                 | last .deb     | /@package@/p                      | -         | @package@'
    'no record of the build    | record        | /@package@/d                      | @package@ | -'
)

package_names=$(release_packages "$copy") || exit 2

# The package of a mutation: the first or the last (POSITION) of those whose
# names end in EXTENSION.
package_of() {  # package_of POSITION EXTENSION
    local name found=()
    for name in $package_names; do
        [[ $name == *"$2" ]] && found+=("$name")
    done
    [ ${#found[@]} -gt 0 ] || return 1
    if [ "$1" = first ]; then echo "${found[0]}"; else echo "${found[-1]}"; fi
}

# NAME, a package, with its processor or Debian architecture, at the end of
# its name, made one that no package of the table has: an x is added to it
# until none has, so that no row added to the table can make it.
absent() {  # absent NAME
    local name=$1
    while grep -qxF -- "$name" <<<"$package_names"; do
        [[ $name =~ ^(.*)(\.tar\.gz|\.zip|\.deb)$ ]] || return 1
        name=${BASH_REMATCH[1]}x${BASH_REMATCH[2]}
    done
    echo "$name"
}

# TEXT, a column of a mutation, with @package@ as NAME and @absent@ as
# $absent.
filled() {  # filled TEXT NAME
    local text=${1//@package@/"$2"}
    echo "${text//@absent@/"$absent"}"
}

# The names that the report gives after WORDS, on the line that holds them.
reported() {  # reported WORDS LOG
    sed -n "s/.*$1 //p" "$2"
}

for mutation in "${mutations[@]}"; do
    IFS='|' read -r name which edit missing extra <<<"$mutation"
    for column in name which edit missing extra; do
        read -r "${column?}" <<<"${!column}"
    done
    read -r position extension <<<"$which"
    if [ "$which" = record ]; then
        package=swap-demo.buildinfo absent=-
    elif ! package=$(package_of "$position" "$extension") || ! absent=$(absent "$package"); then
        fail "$name: the table of targets gives no package that is the $which"
        continue
    fi
    # In the sed command, the package's name as a pattern that matches it
    # alone.
    pattern=$(sed 's/[].[*^$\/]/\\&/g' <<<"$package") || exit 2
    edit=$(filled "$edit" "$pattern")
    missing=$(filled "$missing" "$package")
    extra=$(filled "$extra" "$package")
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
        extra) words='files that no target makes:' expected=$extra ;;
        esac
        reported_names=$(reported "$words" "$work/mutated.log")
        if [ "$expected" = - ]; then
            [ -z "$reported_names" ] || wrong+=("it reports as $kind: $reported_names")
        elif [ "$reported_names" != "$expected" ]; then
            wrong+=("it does not report $expected alone as $kind, but ${reported_names:-nothing}")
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
