#!/usr/bin/env bash
# Shows that a test script whose tool is missing reports itself skipped and
# names the Debian package that brings the tool: each case runs one script
# with a PATH that finds every command this machine has but that tool, and
# the script must end with status 77 and say on one line that it skipped for
# want of the tool, "(package PACKAGE)".
#
# usage: skips.sh SOURCE_DIR BUILD_DIR
#   BUILD_DIR  a native build tree whose program is built: a Debian
#              package's tree (a deb-* preset's) runs the cases that need
#              its .deb too, any other the rest
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
build_dir=$(cd "$2" && pwd) || exit 2

if grep -qx 'SWAP_DEMO_DEBIAN_PACKAGE:BOOL=ON' "$build_dir/CMakeCache.txt"; then
    tree=DEB
else
    tree=TGZ
fi

# Columns: the tree a case needs (any, or DEB for a Debian package's), the
# tool taken away, the package the skip must name, and the script, from the
# top of the source, with its arguments, where @source@, @build@ and @tree@
# stand for SOURCE_DIR, BUILD_DIR and the tree's package generator.
cases=(
    "any  strace           strace        tests/program_runs.sh write_fails_1 @build@/swap-demo"
    "any  valgrind         valgrind      tests/program_runs.sh complete valgrind --quiet @build@/swap-demo"
    "any  qemu-aarch64     qemu-user     tests/program_runs.sh complete qemu-aarch64 @build@/swap-demo"
    "any  clang-format     clang-format  checks/lint.sh format @source@ @build@"
    "any  clang-tidy       clang-tidy    checks/lint.sh tidy @source@ @build@"
    "any  black            black         checks/lint.sh black @source@"
    "any  pyflakes3        pyflakes3     checks/lint.sh pyflakes @source@"
    "any  shellcheck       shellcheck    checks/lint.sh shellcheck @source@"
    "any  cpack            cmake         tests/package_contents.sh @build@ @tree@ swap-demo --run"
    "any  groff            groff-base    tests/package_contents.sh @build@ @tree@ swap-demo --run"
    "any  man              man-db        tests/package_contents.sh @build@ @tree@ swap-demo --run"
    "DEB  dpkg-shlibdeps   dpkg-dev      tests/package_contents.sh @build@ @tree@ swap-demo --run"
    "DEB  lintian          lintian       tests/package_contents.sh @build@ @tree@ swap-demo --run"
    "any  dpkg-deb         dpkg          tests/deb_install.sh @build@ @source@/tests/program_runs.sh"
    "any  reprotest        reprotest     checks/reproducible.sh --rebuild @source@ @build@/reproducible"
    "any  mmdebstrap       mmdebstrap    checks/apt_install.sh @source@ @build@/reproducible/first"
    "any  mmdebstrap       mmdebstrap    checks/debian13_build.sh @source@ 1"
    "any  rpm              rpm           checks/closed_streams.sh @source@ linux-x86_64=@build@"
    "any  dpkg-query       dpkg          checks/incomplete_notices.sh @source@ @build@"
    "any  gpg              gnupg         checks/release_signature.sh @source@"
    "any  gpg              gnupg         checks/download_check.sh @source@"
    "any  dpkg-shlibdeps   dpkg-dev      tests/deb_install.sh @build@ @source@/tests/program_runs.sh"
    "any  man              man-db        tests/deb_install.sh @build@ @source@/tests/program_runs.sh"
    "any  cmake            cmake         tests/install_run.sh @build@ @source@/tests/program_runs.sh"
    "any  ninja            ninja-build   tests/linked_libc.sh @build@ g++ --compiler"
    "any  cmake            cmake         checks/without_googletest.sh @source@"
)

bin=$work/bin
hidden=$work/hidden
mkdir "$hidden" && link_commands "$bin" || exit 2

# Each case takes away one tool and expects the skip to name it, so every
# other tool of the table must be there; where one is not, that is the skip.
for case in "${cases[@]}"; do
    read -r needs tool package _ <<<"$case"
    if [ "$needs" = any ] || [ "$needs" = "$tree" ]; then
        have "$tool" "$package"
    fi
done
[ ${#missing_tools[@]} -eq 0 ] || finish

for case in "${cases[@]}"; do
    read -r needs tool package script arguments <<<"$case"
    arguments=${arguments//@source@/$source_dir}
    arguments=${arguments//@build@/$build_dir}
    arguments=${arguments//@tree@/$tree}
    read -ra arguments <<<"$arguments"
    what="$script ${arguments[*]} without $tool"
    if [ "$needs" != any ] && [ "$needs" != "$tree" ]; then
        echo "not in this tree: $what, which needs a $needs tree"
        continue
    fi

    [ -L "$bin/$tool" ] && mv "$bin/$tool" "$hidden/"
    PATH=$bin "$BASH" "$source_dir/$script" "${arguments[@]}" >"$work/output" 2>&1
    status=$?
    [ -L "$hidden/$tool" ] && mv "$hidden/$tool" "$bin/"

    if [ "$status" -ne 77 ]; then
        fail "$what: exit status $status, not 77 (a skip); it said:"
        cat "$work/output"
    elif ! grep '^skipped' "$work/output" | grep -wF -- "$tool" | grep -qF "(package $package)"; then
        fail "$what: skipped without saying that $tool, package $package, is missing; it said:"
        cat "$work/output"
    else
        echo "$what: $(grep '^skipped' "$work/output")"
    fi
done
finish
