#!/usr/bin/env bash
# Which C library a statically linked program holds, read from its own
# link: the map that the linker writes of every file it loads, which each
# link of the program writes anew beside it (packaging/notices.cmake), so
# that no second link is needed to learn what the first took. Its start files
# (crt1.o, crti.o, crtn.o) and libc.a must come from where the toolchain
# file chose to take the C library from, and so must the C headers its
# sources included (features.h, which every C header includes):
#   --fetched ARCH  the libc6-dev that the machinery's architecture-packages fetched
#                   for ARCH, at the version it lists: each file lies in
#                   that package's tree of the cache's current entry, whose
#                   DEBIAN/control names libc6-dev and ARCH, and none in the
#                   directory of the compiler's own C library;
#   --compiler      the compiler's own: each is the file that the compiler
#                   finds itself.
#
# usage: linked_libc.sh BUILD_DIR COMPILER (--fetched ARCH | --compiler)
#   BUILD_DIR  a tree built by Ninja, whose swap-demo is linked statically,
#              with a map of its link
#   COMPILER   the tree's C++ compiler
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
usage="usage: $0 BUILD_DIR COMPILER (--fetched ARCH | --compiler)"
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
build_dir=$1 compiler=$2 mode=$3 arch=
case "$#:$mode" in
4:--fetched) arch=$4 ;;
3:--compiler) ;;
*) echo "$usage" >&2; exit 2 ;;
esac
machinery=$(realpath -- "$(dirname "${BASH_SOURCE[0]}")/../packaging/machinery") || exit 2
require ninja ninja-build
cd "$build_dir" || exit 2

# Sets tree to the package's tree, as the machinery's architecture-packages unpacks it, that
# holds FILE, and package to the package it holds, as "PACKAGE VERSION
# ARCHITECTURE", both empty for a file of no such tree. Each tree's package,
# which the cache keeps beside it, is read by dpkg-deb once: the check runs
# in every static tree.
declare -A tree_packages
find_tree() {  # find_tree FILE
    tree=${1%/*} package=''
    while [ -n "$tree" ] && [ ! -f "$tree/DEBIAN/control" ]; do
        tree=${tree%/*}
    done
    [ -n "$tree" ] || return 0
    # shellcheck disable=SC2016 # The ${...} are dpkg-deb's fields.
    [ -n "${tree_packages[$tree]-}" ] ||
        tree_packages[$tree]=$(dpkg-deb --show --showformat='${Package} ${Version} ${Architecture}' "$tree.deb")
    package=${tree_packages[$tree]}
}

own_libc=$(realpath -- "$("$compiler" -print-file-name=libc.a)") || exit 2
[ -f "$own_libc" ] || { echo "$compiler finds no libc.a of its own"; exit 1; }
if [ "$mode" = --fetched ]; then
    # Where the packages are not fetched, as in a cache other than the one
    # the tree was configured with, there is nothing to hold the link to.
    trees=$("$machinery" architecture-packages trees "$arch" 2>"$work/not_fetched") || skip "$(cat "$work/not_fetched")"
    libc_tree=$(grep '/libc6-dev_[^/]*$' <<<"$trees") || { echo "no libc6-dev is fetched for $arch"; exit 1; }
    # architecture-packages lists each package's version as its tree's control file
    # gives it.
    find_tree "$libc_tree/DEBIAN"
    read -r _ version _ <<<"$package"
    expected="libc6-dev $version $arch"
    features=$libc_tree/usr/include/features.h
    what="libc6-dev $version, fetched for $arch"
else
    # shellcheck disable=SC1003,SC2020 # tr reads \\ as one backslash: it and a space alike become a line feed.
    features=$(echo '#include <features.h>' | "$compiler" -x c++ -E -M - | tr ' \\' '\n\n' | grep '/features\.h$')
    what="the compiler's own C library, $own_libc"
fi

# The files that the link loaded stand each on a line of the map of its
# own, after "LOAD "; those of the build tree, named relative to it, are
# the program's own objects.
[ -f swap-demo.map ] || { echo "$build_dir has no map of swap-demo's link: build the tree"; exit 1; }
mapfile -t taken < <(sed -n 's|^LOAD \(/.*\)$|\1|p' swap-demo.map | xargs -r -d '\n' realpath -- | LC_ALL=C sort -u)

for name in crt1.o crti.o crtn.o libc.a; do
    found=no
    for file in "${taken[@]}"; do
        [[ $file == */"$name" ]] || continue
        found=yes
        if [ "$mode" = --fetched ]; then
            find_tree "$file"
            { [ "$tree" = "$libc_tree" ] && [ "$package" = "$expected" ]; } ||
                fail "$file is not of $expected, fetched for $arch"
        else
            own=$(realpath -- "$("$compiler" -print-file-name="$name")") || exit 2
            [ "$file" = "$own" ] || fail "$file is not the compiler's own $name, $own"
        fi
    done
    [ $found = yes ] || fail "the link took no $name"
done
if [ "$mode" = --fetched ]; then
    for file in "${taken[@]}"; do
        [ "${file%/*}" != "${own_libc%/*}" ] || fail "$file is of the compiler's own C library"
    done
fi

# The headers the program's objects were compiled with, as Ninja recorded
# them, of the objects that its link names.
link=$(program_link .) || { echo "$link"; exit 1; }
mapfile -t objects < <(tr ' ' '\n' <<<"$link" | grep '^CMakeFiles/.*\.o$')
[ ${#objects[@]} -gt 0 ] || { echo "swap-demo's link names no object: $link"; exit 1; }
included=$(ninja -t deps "${objects[@]}" | sed -n 's/^ *\(\/.*\/features\.h\)$/\1/p' | xargs -r realpath -- |
    LC_ALL=C sort -u)
expected_features=$(realpath -- "$features") || exit 2
[ "$included" = "$expected_features" ] ||
    fail "swap-demo's sources included the C headers of ${included:-none} instead of $expected_features"

if [ "$failed" -eq 0 ]; then
    echo "swap-demo holds $what; the files its link took:"
    for file in "${taken[@]}"; do
        find_tree "$file"
        if [ -n "$tree" ]; then
            echo "  $package: ${file#"$tree"}"
        else
            echo "  $file"
        fi
    done
fi
finish
