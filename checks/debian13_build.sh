#!/usr/bin/env bash
# Builds and tests this source on Debian 13, as a user of it would, in a
# minimal Debian 13 system of its own that mmdebstrap makes with g++, clang,
# CMake, Ninja, GoogleTest and python3-debian (with which the build derives
# the notices) from Debian 13, from a clean copy of the checkout (the
# changes not committed included):
# - the README's first command, as the README gives it, builds and runs the
#   program, which writes the complete run's 91 bytes last, and the build
#   says nothing of notices left incomplete;
# - the notices that build derived name gcc-14 and glibc, at the versions
#   that the system's packages give, with their licences;
# - the native tree's own tests (unit tests, every program run and the
#   fault table, the install and the package) pass with warnings as errors,
#   built by g++ and by clang, as this machine's target's preset and the
#   clang preset build them, none of them skipped.
#
# The system is made once, with a network to Debian's archive, and kept as a
# tarball (tests/lib.sh, cached_debian_system), named by what makes it, so
# that a run needs no network; each run unpacks it afresh, in a second. It
# runs in a mount namespace of its own, with a /proc of its own, which the
# shell's process substitution needs, so that nothing of it outlives the run.
#
# usage: debian13_build.sh SOURCE_DIR JOBS
#   JOBS  how many jobs each build and test run takes: the suite runs other
#         checks beside this one
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR JOBS" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) jobs=$2 || exit 2
require unshare util-linux
require git git

# Make's, for the README's command, which takes CMake's default generator.
packages=(g++ clang cmake ninja-build make libgtest-dev strace groff-base man-db python3-debian)
cached_debian_system "trixie-build-$(dpkg --print-architecture)-$(IFS=-; echo "${packages[*]}").tar" \
    "trixie-build-*.tar" "the Debian 13 system" --variant=apt --include="$(IFS=,; echo "${packages[*]}")" trixie
root=$work/root
mkdir "$root" && tar -xf "$debian_system" -C "$root" || exit 1
copy_checkout "$source_dir" "$root/swap-demo" || { echo "cannot copy $source_dir into the Debian 13 system"; exit 1; }

# The README's command that builds and runs the program: the first command
# of its set-up.
readme_command=$(awk '/^## Set-up on a fresh machine$/ { found = 1 } found && /^    / { print substr($0, 5); exit }' \
    "$source_dir/README.md")
[[ $readme_command == cmake* ]] || { echo "README.md's set-up gives no command that builds the program"; exit 1; }

# Runs the script on standard input in the Debian 13 system, in the copy of
# the checkout, with what it needs of the host in the environment.
in_debian13() {
    # shellcheck disable=SC2016 # The $ arguments are the inner bash's, not this shell's.
    unshare --mount --propagation private -- \
        bash -c 'mount -t proc proc "$1/proc" && exec chroot "$1" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root \
            LC_ALL=C.UTF-8 JOBS="$2" README_COMMAND="$3" /bin/bash -s' \
        in_debian13 "$root" "$jobs" "$readme_command"
}

# The README's build, then this machine's target's preset built by g++ and
# the clang preset, each tree's tests writing a report that is judged here.
# The native tree's tests but those that run a program emulated, as
# run-tests runs them; the project's checks are the release preset's alone.
in_debian13 >"$work/debian13.log" 2>&1 <<'EOF'
set -u
cd /swap-demo || exit 2
bash -c "$README_COMMAND" >/readme.log 2>&1 || { cat /readme.log; echo "the README's command failed"; exit 1; }
dpkg-query --show --showformat='${source:Package} ${source:Version}\n' libgcc-14-dev libc6-dev >/versions || exit 1
for preset in "linux-$(uname -m)" clang; do
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --parallel "$JOBS" >/dev/null &&
        ctest --preset "$preset" --parallel "$JOBS" --label-exclude '^(project|emulated)$' \
            --output-junit "/swap-demo/build-$preset/report.xml" || { echo "the $preset suite failed"; exit 1; }
    echo "suite $preset build-$preset/report.xml"
done
EOF
status=$?
if [ "$status" -ne 0 ]; then
    cat "$work/debian13.log"
    echo "building and testing in the Debian 13 system failed"
    exit 1
fi

# The README's command: the program's complete run is the last it writes,
# formed independently of the program (tests/program_runs.sh forms it the
# same way).
printf -v complete ' before swap:  a     b\n%11d%11d\n after swap:  a     b\n%11d%11d\n' 42 -7 -7 42
{ [ "$(tail -c "${#complete}" "$root/readme.log")" == "${complete%$'\n'}" ] && [ ${#complete} -eq 91 ]; } ||
    { cat "$root/readme.log"; fail "the README's command does not end with the complete run's 91 bytes"; }
# What the build says of notices it could not derive whole begins so.
! grep -q "^swap-demo: " "$root/readme.log" ||
    fail "the README's build on Debian 13 says its notices lack something: $(grep "^swap-demo: " "$root/readme.log")"

# The notices name each library at its package's version, with its
# licences: GCC's, whose copyright file is prose, as the table gives it;
# glibc's as Debian 13's machine-readable copyright file gives them, the
# LGPL first and, among the others, the Inner Net licence of getaddrinfo.c,
# which SPDX has no identifier for.
notices=$root/swap-demo/build/NOTICES
while read -r source version; do
    case $source in
    gcc-14) licence="GPL-3.0-or-later WITH GCC-exception-3.1" ;;
    glibc) licence="LGPL-2.1-or-later AND * AND LicenseRef-glibc-Inner-Net AND *" ;;
    *) fail "the Debian 13 system's libgcc-14-dev or libc6-dev is built from $source, not gcc-14 or glibc"; continue ;;
    esac
    heading=$(grep -m 1 "^$source $version: " "$notices")
    # shellcheck disable=SC2053 # The licence is a pattern.
    [[ ${heading#"$source $version: "} == $licence ]] ||
        fail "the notices of the Debian 13 build do not name $source $version under $licence: ${heading:-no heading}"
done <"$root/versions"
grep -q '^The licence LGPL-2.1, as /usr/share/common-licenses/LGPL-2.1 gives it$' "$notices" ||
    fail "the notices of the Debian 13 build do not carry the LGPL's text"

# Each suite passed, and none of its tests skipped: in this system every
# tool they use is installed, so a skip is a package missing from it.
while read -r _ preset report; do
    bash "$source_dir/tools/test-summary.sh" --statuses "debian13-$preset=$root/swap-demo/$report" >"$work/statuses" ||
        { fail "the Debian 13 $preset suite's report cannot be read"; continue; }
    judge_statuses "Debian 13's $preset suite" <"$work/statuses" || failed=1
done < <(grep '^suite ' "$work/debian13.log")
[ "$(grep -c '^suite ' "$work/debian13.log")" -eq 2 ] || fail "the Debian 13 system did not run both suites"

[ "$failed" -eq 0 ] && echo "on Debian 13, the README's command builds and runs the program with whole notices," \
    "and the native tree's tests pass with warnings as errors under g++ and clang"
finish
