#!/usr/bin/env bash
# Shows that what a release says its programs hold follows from their links
# (packaging/swap_demo_release/provenance.py and release.py), on the release
# tree's program:
# - linked as it is, with one archive more that the toolchain ships
#   (libatomic.a, every member of it), the program is seen to hold that
#   archive's members, in the table and in the notices made from it, and
#   the notices of the program as it is, which lack them, fail the check of
#   the notices;
# - linked with that archive as a package of a toolchain's Debian 13
#   system ships it (a fixture system, under a path with a space, as a
#   cache under a home may be), the program is seen to hold that package's
#   members, as the system's own dpkg names the package, and the release's
#   check of the table holds it to the system: once the system's package
#   has another version, the check fails, naming both;
# - a release whose program holds a library whose source the archive no
#   longer has, as a fetch notes it, leaves that program out, naming its
#   package and the library's version; one whose source is not fetched
#   packs nothing and names the command that fetches it;
# - the set-up's fetch of the sources wants the C library's source at the
#   version that a static program links from the packages fetched for its
#   architecture, and not at the version fetched for this machine's own,
#   whose native programs link the installed C library instead;
# - a README whose table of kernels gives another kernel than the
#   program's ELF note fails the check of the kernels, naming the row.
#
# usage: provenance.sh SOURCE_DIR BUILD_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) && build_dir=$(cd "$2" && pwd) || exit 2
machinery=$source_dir/packaging/machinery
require ninja ninja-build
require dpkg-query dpkg
require readelf binutils
[ -f "$build_dir/swap-demo.provenance" ] || { echo "$build_dir holds no table of what its program holds"; exit 1; }
notices=$build_dir/NOTICES

# The program's link, as the tree's build runs it, in a tree of its own that
# holds what the table reads: the link's objects, its cache's version and
# the map that the link writes.
relinked=$work/relinked
link=$(program_link "$build_dir") || { echo "$link"; exit 1; }
mkdir -p "$relinked" && cp "$build_dir/CMakeCache.txt" "$relinked/" &&
    (cd "$build_dir" && find CMakeFiles -name '*.o' | tar -cf - -T -) | tar -xf - -C "$relinked" || exit 2
compiler=${link%% *}
extra=$("$compiler" -print-file-name=libatomic.a)
[ -f "$extra" ] || skip "$compiler ships no libatomic.a to link the program with"
(cd "$relinked" && eval "$link -Wl,--whole-archive $(printf '%q' "$extra") -Wl,--no-whole-archive") ||
    { echo "the program does not link with $extra"; exit 1; }
"$machinery" provenance derive "$relinked" || exit 1
owner=$(dpkg-query --search "$(realpath "$extra")" | sed 's/:.*//')
members=$(ar t "$extra" | wc -l)
seen=$(awk -F '\t' -v owner="$owner" '$6 == owner && $12 == "libatomic.a" { print $13 }' "$relinked/swap-demo.provenance")
[ "$seen" = "$members" ] ||
    fail "the program linked with $extra is not seen to hold its $members members of $owner: ${seen:-none}"
"$machinery" provenance notices "$relinked" "$work/NOTICES" swap-demo-test bin/swap-demo linux-test || exit 1
grep -q "^  from $owner .*libatomic\\.a ($members of its members)" "$work/NOTICES" ||
    fail "the notices of the program linked with $extra do not name it"
"$machinery" provenance check-notices "$relinked" "$notices" >"$work/check.log" 2>&1 &&
    fail "the notices of the program as it is pass for the program linked with $extra"
grep -q 'libatomic\.a' "$work/check.log" || { cat "$work/check.log"; fail "the failed check does not name libatomic.a"; }

# The same archive, as a package of a toolchain's Debian 13 system ships
# it: the system's root lies where the cache of those systems puts one,
# TRIPLET/ENTRY/root, and its dpkg knows the one package.
systems="$work/toolchain systems"
root="$systems/riscv64-linux-gnu/entry/root"
mkdir -p "$root/usr/lib/extra" "$root/var/lib/dpkg/info" "$root/usr/share/doc/libextra-dev" &&
    cp "$extra" "$root/usr/lib/extra/libatomic.a" &&
    echo /usr/lib/extra/libatomic.a >"$root/var/lib/dpkg/info/libextra-dev.list" &&
    echo "Copyright: the fixture's" >"$root/usr/share/doc/libextra-dev/copyright" &&
    printf '%s\n' "Package: libextra-dev" "Status: install ok installed" "Architecture: all" "Source: gcc-14 (14.2.0-19)" \
        "Version: 14.2.0-19cross1" "Maintainer: the fixture" "Description: a library of a fixture system" >"$root/var/lib/dpkg/status" || exit 2
from_system=$work/from-system
mkdir -p "$from_system" && cp -R "$relinked/CMakeCache.txt" "$relinked/CMakeFiles" "$from_system/" || exit 2
(cd "$from_system" && eval "$link -Wl,--whole-archive $(printf '%q' "$root/usr/lib/extra/libatomic.a") -Wl,--no-whole-archive") ||
    { echo "the program does not link with the system's libatomic.a"; exit 1; }
echo "SWAP_DEMO_TOOLCHAIN_SYSTEMS_CACHE:INTERNAL=$systems" >>"$from_system/CMakeCache.txt" || exit 2
"$machinery" provenance derive "$from_system" || exit 1
resolved_root=$(realpath "$root")
seen=$(awk -F '\t' -v root="$resolved_root" '$6 == "libextra-dev" && $10 == root && $12 == "libatomic.a" { print $2, $3, $13 }' \
    "$from_system/swap-demo.provenance")
[ "$seen" = "gcc-14 14.2.0-19 $members" ] ||
    fail "the program linked with the system's libatomic.a is not seen to hold its $members members of gcc-14 14.2.0-19," \
        "from the system's libextra-dev: ${seen:-none}"
"$machinery" provenance check-tables "$from_system" >"$work/current.log" 2>&1 ||
    fail "the table of the program linked with the system's package does not hold: $(cat "$work/current.log")"
sed -i 's/^Version: .*/Version: 14.2.0-20cross1/' "$root/var/lib/dpkg/status" || exit 2
"$machinery" provenance check-tables "$from_system" >"$work/changed.log" 2>&1 &&
    fail "the table holds after the system's libextra-dev has changed"
grep -qxF "  libextra-dev:all: 14.2.0-19cross1 then, 14.2.0-20cross1 now" "$work/changed.log" ||
    fail "the check of the table does not name the system's package that changed: $(cat "$work/changed.log")"

# A source that the release cannot carry, and one that is not fetched.
glibc=$(awk -F '\t' '$15 != "-" { print $15 "=" $3; exit }' "$build_dir/swap-demo.provenance")
if [ -n "$glibc" ]; then
    packed=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
    mkdir -p "$work/sources" &&
        echo "in none of the archive's suites asked" \
            >"$work/sources/${glibc%%=*}_${glibc#*=}.missing" || exit 2
    SWAP_DEMO_SOURCES=$work/sources "$machinery" release check-sources "$build_dir" \
        >"$work/withheld" 2>"$work/missing.log" ||
        { cat "$work/missing.log"; fail "the check of a release whose program holds $glibc, which the archive no longer has, failed"; }
    why="it holds glibc ${glibc#*=}, whose source ${glibc%%=*} ${glibc#*=} is in none"
    { [[ $(cat "$work/withheld") == "$build_dir"$'\t'"$packed.tar.gz"$'\t'"$why"* ]] &&
        grep -q "leaves out of the release these programs" "$work/missing.log" &&
        grep -qF "  $packed.tar.gz: $why" "$work/missing.log"; } ||
        { cat "$work/withheld" "$work/missing.log"; fail "the release does not leave out $packed.tar.gz, naming $glibc"; }
    SWAP_DEMO_SOURCES=$work/none "$machinery" release check-sources "$build_dir" >"$work/unfetched.log" 2>&1 &&
        fail "a release whose source $glibc is not fetched is not stopped"
    grep -q "machinery sources fetch $glibc" "$work/unfetched.log" ||
        { cat "$work/unfetched.log"; fail "the stopped release does not name the command that fetches $glibc"; }
else
    fail "$build_dir's program holds no library whose source a release carries"
fi

# The README's table of kernels.
kernel=$("$machinery" provenance kernels "$build_dir") || exit 1
if [ -n "$kernel" ]; then
    # shellcheck disable=SC2001 # The version is found by a regular expression, which no expansion takes.
    wrong=$(sed 's/| [0-9.]* |$/| 0.0.1 |/' <<<"$kernel")
    sed "s/^$(sed 's/[]|.*^$\/[]/\\&/g' <<<"$kernel")\$/$(sed 's/[|&\/]/\\&/g' <<<"$wrong")/" "$source_dir/README.md" \
        >"$work/README.md" || exit 2
    cmp -s "$work/README.md" "$source_dir/README.md" && fail "README.md has no row $kernel to change"
    "$machinery" provenance check-kernels "$work/README.md" "$build_dir" >"$work/kernels.log" 2>&1 &&
        fail "a README whose table gives $wrong passes the check of the kernels"
    grep -qxF "$kernel" "$work/kernels.log" || { cat "$work/kernels.log"; fail "the failed check does not give $kernel"; }
fi

# Which sources the set-up fetches, from a cache of the packages fetched for
# two architectures, each entry holding the packages of the real one by
# name, with a libc6-dev of a version that nothing else here holds: the
# first architecture whose static programs link it, and this machine's own,
# whose native programs link its installed libc6-dev instead.
targets=$source_dir/cmake/targets.cmake
all_linking=$(cmake -P "$targets" fetched-libc-architectures) || exit 2
linking=$(head -n 1 <<<"$all_linking")
not_linking=$(dpkg --print-architecture)
grep -qxF -- "$not_linking" <<<"$all_linking" &&
    fail "the static programs of this machine's own architecture, $not_linking, are said to link the C library fetched for it"
[ -n "$linking" ] || fail "no target's static programs link the C library fetched for its architecture"
packages_cache=$work/architecture-packages
for arch in $linking $not_linking; do
    fetched=$("$machinery" architecture-packages trees "$arch" 2>&1) || skip "$fetched"
    entry=$packages_cache/$arch/entry
    mkdir -p "$entry" && ln -s entry "$packages_cache/$arch/current" || exit 2
    for tree in $fetched; do
        name=${tree##*/} name=${name%%_*} source=$name
        [ "$name" = libc6-dev ] && source=glibc
        mkdir -p "$entry/${name}_9.9/DEBIAN" && : >"$entry/${name}_9.9.deb" &&
            printf 'Package: %s\nSource: %s\nVersion: 9.9-%s\n' "$name" "$source" "$arch" \
                >"$entry/${name}_9.9/DEBIAN/control" || exit 2
    done
    libc=$entry/libc6-dev_9.9
    [ -d "$libc" ] || { echo "the packages fetched for $arch hold no libc6-dev"; exit 1; }
    mkdir -p "$libc/usr/lib" && : >"$libc/usr/lib/libc.a" || exit 2
done
wanted=$(SWAP_DEMO_ARCHITECTURE_PACKAGES=$packages_cache "$machinery" sources wanted) || exit 1
grep -qxF "glibc-source=9.9-$linking" <<<"$wanted" ||
    fail "the fetch of the sources does not want glibc 9.9-$linking, which the static programs of $linking link: ${wanted//$'\n'/ }"
! grep -qxF "glibc-source=9.9-$not_linking" <<<"$wanted" ||
    fail "the fetch of the sources wants glibc 9.9-$not_linking, which no program of $not_linking links: ${wanted//$'\n'/ }"

[ "$failed" -eq 0 ] && echo "a link's one archive more is seen and noticed, a program whose" \
    "source cannot be carried is left out, one not fetched stops the release, the README's kernels are held to the ELF note, and the fetch" \
    "wants the C library's source that the static programs link and not one fetched beside it that none links"
finish
