#!/usr/bin/env bash
# Shows that a plain build never fails for want of a notice, and that a
# release never packs a program whose notices are not whole
# (packaging/swap_demo_release/provenance.py says why the two differ). Each
# of the three causes that may leave the notices incomplete, in a plain
# build of its own or in the derivation that the build runs after its link:
# - no dpkg-query on PATH: configure says so in one line, and the program
#   builds, runs and installs, without notices;
# - a file linked that no package ships (an object of the check's own,
#   which the link takes whole): the build says so in one line, and the
#   program builds, runs and installs, with notices that say what they lack;
# - a source that the table of licences does not know (GoogleTest's, in a
#   map that names libgtest.a): the derivation says so in one line and
#   succeeds, its notices say what they lack;
# and each tree so left is refused by the check that every release makes of
# its trees, naming the reason. Any other failure of the derivation (a map
# that names a member of an archive it never loaded) still fails it.
#
# usage: incomplete_notices.sh SOURCE_DIR BUILD_DIR
#   BUILD_DIR  a tree whose program has been built, whose cache serves the
#              map of the unknown source
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) && build_dir=$(cd "$2" && pwd) || exit 2
machinery=$source_dir/packaging/machinery
require cmake cmake
require dpkg-query dpkg
require c++ g++

# The line that says the notices are incomplete, and that ./package refuses
# to pack the program, in LOG: exactly one, naming WHAT.
says_once() {  # says_once LOG WHAT
    local lines
    lines=$(grep -c "^swap-demo: .*notices.*, but ./package refuses to pack it\$" "$1")
    [ "$lines" -eq 1 ] && grep "^swap-demo: " "$1" | grep -qF -- "$2" && return 0
    cat "$1"
    echo "not one line saying the notices are incomplete, naming $2, and that ./package refuses the program"
    return 1
}

# The release's check of a tree: it must refuse TREE, naming WHAT.
refused() {  # refused TREE WHAT
    "$machinery" provenance check-tables "$1" >"$work/current.log" 2>&1 &&
        { fail "the check of a release's trees accepts $1, whose notices are incomplete"; return; }
    grep -q "notices of .* are incomplete.*$2" "$work/current.log" ||
        { cat "$work/current.log"; fail "the refusal of $1 does not say that its notices are incomplete, naming $2"; }
}

# A plain build, as the README's, but for the tests, which only take time
# here, on one core, as the suite runs other checks beside this one; then
# the program's complete run and its install.
plain=$work/plain prefix=$work/prefix
build_and_install() {  # build_and_install LOG CMAKE_OPTION...
    local log=$1
    shift
    { cmake -S "$source_dir" -B "$plain" -DBUILD_TESTING=OFF "$@" >"$log" 2>&1 &&
        cmake --build "$plain" --parallel 1 >>"$log" 2>&1; } || { cat "$log"; echo "the plain build failed"; exit 1; }
    bash "$source_dir/tests/program_runs.sh" complete "$plain/swap-demo" >/dev/null ||
        fail "the program of the plain build ($*) does not give the complete run"
    { rm -rf "$prefix" && cmake --install "$plain" --prefix "$prefix" >/dev/null; } ||
        { echo "the plain build ($*) does not install"; exit 1; }
}

# No dpkg-query on PATH.
link_commands "$work/bin" && rm -f "$work/bin/dpkg-query" || exit 2
PATH=$work/bin build_and_install "$work/no-dpkg.log"
says_once "$work/no-dpkg.log" "needs dpkg-query" || failed=1
[ ! -e "$prefix/share/doc/swap-demo/NOTICES" ] || fail "a build without dpkg-query installs notices"
[ -x "$prefix/bin/swap-demo" ] || fail "a build without dpkg-query installs no program"
"$machinery" provenance check-tables "$plain" >"$work/current.log" 2>&1 && fail "a release's check accepts a tree built without dpkg-query"
grep -q "derives no notices of what its program holds: its configure found no dpkg-query" "$work/current.log" ||
    { cat "$work/current.log"; fail "the refusal of a tree built without dpkg-query does not say why"; }

# A file linked that no package ships. The same tree, configured anew with
# dpkg-query, is linked again.
echo 'int swap_demo_foreign_object;' | c++ -x c++ -c -o "$work/foreign.o" - || exit 2
# Named as the derivation names it, its path resolved.
foreign=$(realpath "$work/foreign.o") || exit 2
build_and_install "$work/foreign.log" -DCMAKE_EXE_LINKER_FLAGS="$foreign"
says_once "$work/foreign.log" "no installed package ships $foreign" || failed=1
notices=$prefix/share/doc/swap-demo/NOTICES
{ grep -q "could not derive" "$notices" 2>/dev/null && tr '\n' ' ' <"$notices" | grep -qF "ships $foreign"; } ||
    { cat "$notices"; fail "the installed notices of a program linked with $foreign do not say what they lack"; }
refused "$plain" "$foreign"

# A source that the table of licences does not know.
gtest=$(dpkg-query --listfiles libgtest-dev 2>/dev/null | grep '/libgtest\.a$' | head -n 1)
if [ -n "$gtest" ]; then
    unknown=$work/unknown
    mkdir -p "$unknown" && cp "$build_dir/CMakeCache.txt" "$unknown/" &&
        printf 'Archive member included to satisfy reference by file (symbol)\n\n%s(gtest-all.cc.o)\n\nLOAD %s\n' \
            "$gtest" "$gtest" >"$unknown/swap-demo.map" || exit 2
    "$machinery" provenance derive "$unknown" "$unknown/NOTICES" swap-demo-test bin/swap-demo linux-test \
        >"$work/unknown.log" 2>&1 ||
        { cat "$work/unknown.log"; fail "the derivation of a link that takes $gtest, of an unknown source, fails"; }
    says_once "$work/unknown.log" "whose source, googletest" || failed=1
    grep -q "could not derive" "$unknown/NOTICES" ||
        fail "the notices of a program that holds an unknown source do not say what they lack"
    [ ! -e "$unknown/swap-demo.provenance" ] || fail "the derivation of an unknown source leaves a table"
    refused "$unknown" googletest
else
    missing_tools+=("the check of an unknown source: GoogleTest's libgtest.a (package libgtest-dev)")
fi

# Any other failure of the derivation.
broken=$work/broken
mkdir -p "$broken" && cp "$build_dir/CMakeCache.txt" "$broken/" &&
    printf '%s\n' '/nowhere/libnone.a(none.o)' >"$broken/swap-demo.map" || exit 2
"$machinery" provenance derive "$broken" "$broken/NOTICES" swap-demo-test bin/swap-demo linux-test \
    >"$work/broken.log" 2>&1 && fail "the derivation of a map that names a member of an archive never loaded succeeds"
{ [ ! -e "$broken/NOTICES" ] && [ ! -e "$broken/swap-demo.provenance" ] && [ ! -e "$broken/swap-demo.provenance.new" ]; } ||
    fail "the failed derivation leaves notices or a table: $(ls "$broken")"

[ "$failed" -eq 0 ] && echo "each of the three causes leaves the notices incomplete, builds, installs and says so in" \
    "one line, and a release refuses the tree; any other failure of the derivation fails"
finish
