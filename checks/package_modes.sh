#!/usr/bin/env bash
# Shows what ./package makes of its tests and of the record of its build, on
# a release of this machine's own target alone, so that it builds two trees
# instead of every target's: a copy of the source whose table of targets
# keeps that target's row, which gives its .tar.gz and its .deb.
# - The copy holds changes not committed (the cut table, and a file that
#   git neither tracks nor ignores): ./package must refuse to pack it,
#   naming both, before it builds anything, and refuse to sign it even as
#   a trial (--sign --uncommitted).
# - --uncommitted --no-tests must say that its packages are untested and
#   that the release is unsigned, pack as its source archive the files as
#   the checkout holds them, the changed and the untracked one among them,
#   say in its bill of materials that it is a trial, and write beside them
#   the record of the build,
#   which SHA256SUMS lists: it names the copy's commit, the changes not
#   committed (the cut table) and the compiler's package at its version,
#   and no path of the copy; it says that no test ran, gives every field
#   that Debian's form requires, each package's MD5, SHA-1 and SHA-256
#   digests, and names each installed package whose tool the trees' tests
#   run; and the bill of materials, which bill_of_materials.sh reads back.
#   That release, in dist/, is the last release of every run below that
#   makes none, which must leave it byte for byte as it was, with nothing
#   beside it.
# - With hardening-check taken off PATH, the .deb's package test cannot
#   check the packed program's hardening and skips: ./package must pack
#   nothing, end with status 1, list that test with its reason and the
#   apt-get install line, and name it among the tests that stopped it. The
#   build is another user's than root's, as the .deb's package.install skips
#   there: that test must be named among those it packs without, not among
#   those that stopped it.
# - Then, with the cut table committed, ./package must refuse to pack into
#   a folder that holds what it does not make, the checkout itself, and
#   remove nothing there; a run whose packing fails, into the folder of an
#   earlier release, must leave that release as it was, one that TERM
#   stops while it packs must make no release, neither leaves the folder
#   it gathers in, DIST.partial, and what a run killed outright left there
#   must be gone before the next run gathers anything. Two fake trees,
#   whose packing fails at once or waits to be let go, stand for a tree
#   that fails to pack. A run that a signal stops as it builds (TERM), runs
#   the tests (INT), packs (HUP) or signs (TERM), and one whose signing
#   fails, must leave the release in dist/ as it was; and after a run
#   killed between the two renames that replace a release, the next must
#   put the last release back, or remove it where the new one had taken
#   its place, saying which.
# - --check, given that record with the compiler's version and the .deb's
#   digest changed, lying in dist/ with the release it came with and a
#   copy of that release downloaded into the checkout's top, must count
#   none of them as a change to the source, name that package and both
#   versions before it builds anything, and the Debian 13 system and its
#   package that the record names and no target here builds with, then
#   name the C library whose version the record gives otherwise, say that
#   the .tar.gz is byte-identical and the .deb differs, end with status 1,
#   and leave dist/ as it was. Given the record at the top, its fields named as 1.0.1 named
#   them, beside a file of the source not committed, it must count that
#   file as a change, and refuse to rebuild into its own folder once that
#   holds what it does not make.
#
# usage: package_modes.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
require cmake cmake
require strace strace

target=$(cmake -P "$source_dir/cmake/targets.cmake" native-preset) &&
    presets=$(cmake -P "$source_dir/cmake/targets.cmake" package-presets) || exit 1
debian_preset=deb-$(dpkg --print-architecture) || exit 2
{ grep -qx "$target" <<<"$presets" && grep -qx "$debian_preset" <<<"$presets"; } ||
    { echo "the table of targets has no $target with a .deb, $debian_preset, for this machine"; exit 1; }
read -r compiler compiler_package < <(cmake -P "$source_dir/cmake/targets.cmake" compiler "$target")
# What builds and packs the two trees, as tools/packages.txt lists it, and
# hardening-check, which is taken off PATH below.
tools=$(bash "$source_dir/tools/packages.sh" tools release) || exit 1
for tool in "$compiler:$compiler_package" $(tr ' ' : <<<"$tools") hardening-check:devscripts; do
    have "${tool%%:*}" "${tool#*:}"
done
[ ${#missing_tools[@]} -eq 0 ] || finish
# The .deb takes its Depends from Debian's packages of this machine's
# architecture, which must have been fetched; ./package reads a copy of
# them, which the user it runs as below can read, unlike a cache in root's
# home.
architecture_packages=("$source_dir/packaging/machinery" architecture-packages)
not_fetched=$("${architecture_packages[@]}" trees "${debian_preset#deb-}" 2>&1 >/dev/null) || skip "$not_fetched"
cache=$("${architecture_packages[@]}" cache) && mkdir "$work/architecture-packages" &&
    copy_cached "$cache/${debian_preset#deb-}" "$work/architecture-packages/${debian_preset#deb-}" || exit 1
export SWAP_DEMO_ARCHITECTURE_PACKAGES=$work/architecture-packages

copy=$work/source
copy_checkout "$source_dir" "$copy" || exit 1
# Every other row goes, but for the parenthesis that ends the last.
sed -i "/^ *\"[a-z0-9_-]* *|/{/^ *\"$target /!{s/.*\")\$/)/;t;d}}" "$copy/cmake/targets.cmake" &&
    cmake -P "$copy/cmake/targets.cmake" write-presets || exit 1
[ "$(cmake -P "$copy/cmake/targets.cmake" package-presets)" = "$target"$'\n'"$debian_preset" ] ||
    { echo "the table of targets cannot be cut to the row of $target alone"; exit 1; }

# As root, ./package runs as another user, who owns the copy, and reads a
# copy of the cache of the libraries' sources, which it could not reach.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    copy_cache "$source_dir" sources "$work/sources" || exit 1
    chown -R 65534:65534 "$copy" && chmod 755 "$work" || exit 1
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent SWAP_DEMO_SOURCES="$work/sources")
fi
run_package() {  # run_package LOG PATH ARGUMENT...
    local log=$1 path=$2
    shift 2
    (cd "$copy" && PATH=$path "${as_user[@]}" ./package "$@") >"$log" 2>&1
}
# What a folder holds, a line for each file: its path, kind, size and time,
# which a run that removes or writes anything there changes.
snapshot() {  # snapshot FOLDER
    find "$1" -printf '%P %y %s %T@\n' | LC_ALL=C sort
}
# What a release holds, as snapshot gives it, and each file's digest.
release_state() {  # release_state FOLDER
    snapshot "$1" && (cd "$1" && find . -type f -exec sha256sum -- {} + | LC_ALL=C sort)
}
# Fails unless nothing is left beside the release in FOLDER, in the folders
# where ./package gathers a release or moves the last one aside.
left_beside() {  # left_beside FOLDER WHAT
    local left
    for left in "$1.partial" "$1.previous"; do
        [ ! -e "$left" ] || fail "$2 left $left"
    done
}
# The lines of one field of a record of many lines, as they stand.
field_lines() {  # field_lines FIELD RECORD
    awk -v field="$1:" '$0 == field { in_field = 1; next } /^[^ ]/ { in_field = 0 } in_field' "$2"
}
# The lines that follow one that ends in WORDS, each indented by two spaces.
listed_after() {  # listed_after WORDS LOG
    sed -n "\\%$1\$%,/^[^ ]/{/^  /p}" "$2"
}

# The key that signs, in a GnuPG home that the run's user owns, its agent
# stopped so that that user's starts.
new_gnupg_home "$work/gnupg" && key=$(GNUPGHOME=$work/gnupg make_signing_key "the package modes' key") &&
    gpgconf --homedir "$work/gnupg" --kill all || exit 2
[ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$work/gnupg" || exit 2

# The copy holds changes not committed, the cut table and a file that git
# neither tracks nor ignores: ./package must refuse to pack it, naming both,
# before it builds anything, and refuse to sign it even as a trial.
# Its name is one that git quotes in a list of lines, and the file is its
# owner's alone, as a checkout under a strict umask makes it.
untracked='local notes é "not committed".txt'
echo 'a file of the source not committed' >"$copy/$untracked" && chmod 600 "$copy/$untracked" || exit 2
[ ${#as_user[@]} -eq 0 ] || chown 65534:65534 "$copy/$untracked" || exit 2
failed_before=$failed
run_package "$work/refused.log" "$PATH" --no-tests
status=$?
{ [ "$status" -eq 1 ] && grep -q 'packs nothing, as the checkout holds changes not committed' "$work/refused.log" &&
    grep -qx '  cmake/targets.cmake' "$work/refused.log" && grep -qxF "  $untracked" "$work/refused.log"; } ||
    fail "./package of a checkout with changes not committed does not refuse it, naming them (status $status)"
grep -q '^Preset CMake variables:' "$work/refused.log" && fail "./package built a checkout that it refused"
GNUPGHOME=$work/gnupg run_package "$work/refused-signed.log" "$PATH" --sign "$key" --uncommitted --no-tests
status=$?
{ [ "$status" -eq 1 ] && grep -q 'signs no release of a checkout whose changes are not committed' "$work/refused-signed.log"; } ||
    fail "./package --sign --uncommitted of a checkout with changes not committed does not refuse it (status $status)"
[ -e "$copy/dist" ] && fail "a refused run of ./package made $copy/dist"
[ "$failed" -eq "$failed_before" ] || cat "$work/refused.log" "$work/refused-signed.log"

# That checkout's trial release, whose source archive holds the files as
# the checkout holds them.
failed_before=$failed
run_package "$work/untested.log" "$PATH" --uncommitted --no-tests
status=$?
skip_unless_sources_fetched "$work/untested.log"
record=$copy/dist/swap-demo.buildinfo
if [ "$status" -ne 0 ]; then
    fail "./package --no-tests ended with status $status"
else
    grep -q 'these packages are untested' "$work/untested.log" ||
        fail "./package --no-tests does not say that its packages are untested"
    grep -q 'this release is unsigned' "$work/untested.log" ||
        fail "./package --no-tests without --sign does not say that the release is unsigned"
    # shellcheck disable=SC2012 # ls -p names the release's files as are_release_files reads them, a folder with its /.
    mismatch=$(ls -p "$copy/dist" | are_release_files "$copy") || fail "./package --no-tests made other files: $mismatch"
    { (cd "$copy/dist" && sha256sum --quiet -c SHA256SUMS) &&
        grep -q ' swap-demo\.buildinfo$' "$copy/dist/SHA256SUMS"; } ||
        fail "SHA256SUMS does not check the packages and the record"
    commit=$(git -c safe.directory='*' -C "$copy" rev-parse HEAD) || exit 1
    compiler_version=$(dpkg-query --show --showformat='${Version}' "$compiler_package") || exit 1
    for line in "X-Source-Commit: $commit" "X-Source-Uncommitted-Changes: yes"; do
        grep -qxF -- "$line" "$record" || fail "the record does not hold \"$line\""
    done
    line=" $compiler_package (= $compiler_version)"
    grep -qxF -e "$line," -e "$line" "$record" || fail "the record does not hold \"$line\""
    grep -qF -- "$copy" "$record" && fail "the record holds the copy's path, $copy"
    grep -qxF 'X-Tested: no' "$record" || fail "the record of ./package --no-tests does not say \"X-Tested: no\""
    for field in Format Source Binary Architecture Version Checksums-Md5 Checksums-Sha1 Checksums-Sha256 \
        Build-Architecture Installed-Build-Depends; do
        grep -q "^$field:" "$record" || fail "the record has no $field field, which deb-buildinfo(5) requires"
    done
    for file in $(release_packages "$copy"); do
        for digest in Md5 Sha1 Sha256; do
            line=" $("${digest,,}sum" <"$copy/dist/$file" | cut -d ' ' -f 1) $(stat -c %s "$copy/dist/$file") $file"
            field_lines "Checksums-$digest" "$record" | grep -qxF -- "$line" ||
                fail "the record's Checksums-$digest does not give \"$line\""
        done
    done
    for package in $(bash "$source_dir/tools/packages.sh" packages release-tests); do
        version=$(dpkg-query --show --showformat='${db:Status-Status} ${Version}' "$package" 2>/dev/null)
        [[ $version == "installed "* ]] || continue
        line=" $package (= ${version#installed })"
        grep -qxF -e "$line," -e "$line" "$record" ||
            fail "the record does not name $package, whose tool the trees' tests run: \"$line\""
    done
    # The trees that packed a .tar.gz or .zip, whose link maps the bill of
    # materials is held to.
    packing_trees=()
    for tree in "$copy"/build-package/{linux,windows}-*; do
        [ ! -f "$tree/CPackConfig.cmake" ] || packing_trees+=("$tree")
    done
    [ ${#packing_trees[@]} -gt 0 ] || fail "./package built no tree that packs a .tar.gz or .zip"
    bash "$source_dir/checks/bill_of_materials.sh" "$copy/dist" "${packing_trees[@]}" || failed=1
    version=$(sed -n 's/^Version: //p' "$record")
    mkdir "$work/trial-source" && tar -xzf "$copy/dist/swap-demo-${version%-*}.tar.gz" -C "$work/trial-source" || exit 1
    trial_source=$work/trial-source/swap-demo-${version%-*}
    { cmp -s "$trial_source/cmake/targets.cmake" "$copy/cmake/targets.cmake" && cmp -s "$trial_source/$untracked" "$copy/$untracked"; } ||
        fail "the trial release's source archive does not hold the checkout's changed and untracked files as it holds them"
    tar -tvzf "$copy/dist/swap-demo-${version%-*}.tar.gz" | grep -F -- "$untracked" | grep -q '^-rw-r--r-- 0/0 ' ||
        fail "the trial release's source archive does not give $untracked the mode and owner that git would: $(
            tar -tvzf "$copy/dist/swap-demo-${version%-*}.tar.gz" | grep -F -- "$untracked")"
    grep -q 'with changes not committed: a trial release' "$copy/dist/swap-demo-${version%-*}.spdx.json" ||
        fail "the trial release's bill of materials does not say that it is one"
fi
[ "$failed" -eq "$failed_before" ] || cat "$work/untested.log" "$record"
# What follows takes that release as one downloaded.
[ -f "$record" ] || finish
released=$(release_state "$copy/dist")

link_commands "$work/bin" && rm "$work/bin/hardening-check" || exit 2
run_package "$work/tested.log" "$work/bin" --uncommitted
status=$?
skipped_test=$debian_preset/package harmless_test=$debian_preset/package.install
[ "$status" -eq 1 ] || fail "./package without hardening-check ended with status $status, not 1"
[ "$(release_state "$copy/dist")" = "$released" ] ||
    fail "./package without hardening-check changed the release in $copy/dist"
left_beside "$copy/dist" "./package without hardening-check"
grep -q "^  $skipped_test: .*hardening-check (package devscripts)" "$work/tested.log" ||
    fail "./package without hardening-check does not list $skipped_test with its reason"
grep -q '^  apt-get install .*devscripts' "$work/tested.log" ||
    fail "./package without hardening-check gives no apt-get install line for devscripts"
stopped_by=$(listed_after 'packs nothing, as these tests of what it packs did not pass:' "$work/tested.log")
grep -qx "  $skipped_test" <<<"$stopped_by" || fail "./package does not say that $skipped_test stopped it"
grep -qx "  $harmless_test" <<<"$stopped_by" && fail "./package says that $harmless_test stopped it"
listed_after 'which check nothing that is packed (tests/CMakeLists.txt says why):' "$work/tested.log" |
    grep -qx "  $harmless_test" || fail "./package does not name $harmless_test among the tests it packs without"
[ "$failed" -eq 0 ] || cat "$work/tested.log"


# From here on the copy holds no change that is not committed, so that what
# ./package counts as one is what the checks below add. Its releases go
# where its user may write.
"${as_user[@]}" git -C "$copy" add -A &&
    "${as_user[@]}" git -C "$copy" -c user.name=check -c user.email=check@invalid commit -q \
        -m 'The table of this target alone' || exit 1
commit=$(git -c safe.directory='*' -C "$copy" rev-parse HEAD) || exit 1
releases=$work/releases
# A tree whose packing fails at once, and one whose packing writes down what
# the release it is gathered in holds when it begins, then waits to be let
# go before it fails. Their caches call them .deb trees, whose programs are
# linked dynamically and so carry no notices, which ./package would derive
# from their links before it packs anything.
mkdir "$releases" "$releases/fails" "$releases/waits" || exit 2
for fake in fails waits; do
    echo 'SWAP_DEMO_DEBIAN_PACKAGE:BOOL=ON' >"$releases/$fake/CMakeCache.txt" || exit 2
done
# shellcheck disable=SC2016 # The ${...} are CMake's, not the shell's.
printf 'message(FATAL_ERROR "this tree is made to fail")\n' >"$releases/fails/CPackConfig.cmake" &&
    printf '%s\n' "file(GLOB gathered RELATIVE \"$releases/stopped.partial\" \"$releases/stopped.partial/*\")" \
        'file(WRITE "${CMAKE_CURRENT_LIST_DIR}/packing" "${gathered}")' \
        'execute_process(COMMAND sh -c "until [ -e \"${CMAKE_CURRENT_LIST_DIR}/go\" ]; do sleep 0.1; done")' \
        'message(FATAL_ERROR "this tree is made to fail")' >"$releases/waits/CPackConfig.cmake" || exit 2
# The folder of an earlier release; and what a run killed outright left of
# another, half gathered, under a name that no tree packs.
mkdir "$releases/failed" "$releases/stopped.partial" || exit 2
for name in $(release_files "$copy"); do
    # A folder of the release, named with its "/", holds a file of its own.
    case $name in
    */) mkdir "$releases/failed/$name" && echo 'an earlier release' >"$releases/failed/$name/earlier" ;;
    *) echo 'an earlier release' >"$releases/failed/$name" ;;
    esac || exit 2
done
head -c 1000 /dev/urandom >"$releases/stopped.partial/swap-demo-0-Linux-x86_64.tar.gz" || exit 2
[ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$releases" || exit 2
tar_gz_tree=$copy/build-package/$target

failed_before=$failed
before=$(snapshot "$copy")
run_package "$work/into-checkout.log" "$PATH" --pack . "$tar_gz_tree"
status=$?
[ "$status" -eq 1 ] || fail "./package --pack . ended with status $status, not 1"
{ grep -qF "packs nothing and removes nothing: $copy holds what ./package does not make" "$work/into-checkout.log" &&
    grep -qx '  CMakeLists.txt' "$work/into-checkout.log"; } ||
    fail "./package --pack . does not say that the checkout holds what it does not make, CMakeLists.txt among it"
[ "$(snapshot "$copy")" = "$before" ] || fail "./package --pack . changed the checkout"
[ "$failed" -eq "$failed_before" ] || cat "$work/into-checkout.log"

# A run whose packing fails, into the folder of an earlier release; then
# one beside what the killed run left, which TERM stops while it packs.
failed_before=$failed
earlier=$(release_state "$releases/failed")
run_package "$work/fails.log" "$PATH" --pack "$releases/failed" "$tar_gz_tree" "$releases/fails"
status=$?
[ "$status" -eq 1 ] || fail "./package --pack of a tree that fails to pack ended with status $status, not 1"
grep -q 'this tree is made to fail' "$work/fails.log" || fail "./package --pack did not pack the tree that fails"
# Started so that its process is ./package's own, which TERM then reaches.
(cd "$copy" && exec "${as_user[@]}" ./package --pack "$releases/stopped" "$releases/waits") >"$work/stopped.log" 2>&1 &
package_pid=$!
# However long its start takes on a loaded machine: CTest's time limit ends
# a run that neither packs that tree nor ends.
until [ -e "$releases/waits/packing" ] || ! kill -0 "$package_pid" 2>/dev/null; do
    sleep 0.1
done
kill -TERM "$package_pid"
touch "$releases/waits/go"
wait "$package_pid"
status=$?
[ "$status" -eq 143 ] || fail "./package --pack that TERM stops while it packs ended with status $status, not 143"
if [ ! -f "$releases/waits/packing" ]; then
    fail "./package --pack never began to pack the tree that waits"
elif [ -s "$releases/waits/packing" ]; then
    fail "./package --pack gathered its release beside what a killed run left: $(cat "$releases/waits/packing")"
fi
[ "$(release_state "$releases/failed")" = "$earlier" ] ||
    fail "a run of ./package whose packing failed changed the earlier release in $releases/failed"
left_beside "$releases/failed" "a run of ./package whose packing failed"
left_beside "$releases/stopped" "a run of ./package that TERM stopped"
[ ! -e "$releases/stopped" ] || fail "a run of ./package that TERM stopped made $releases/stopped"
[ "$failed" -eq "$failed_before" ] || cat "$work/fails.log" "$work/stopped.log"

# A run stopped by a signal at each of its steps, or failing at its last,
# on the release in dist/, which must stay as it was with nothing left
# beside it. At each, a stand-in for the tool that the step runs, first on
# PATH, sends the signal to the run's process group, as a terminal's Ctrl-C
# does, or fails, at the step's own call (the one whose arguments hold a
# given one); every other call goes to the tool. The run starts a session of
# its own, under a setsid that waits for it, so that the signal reaches
# nothing of this script's.
cat >"$work/stand-in" <<'EOF'
#!/usr/bin/env bash
if [[ " $* " == *" $STAND_IN_AT "* ]]; then
    [ "$STAND_IN_DOES" != fail ] || { echo "the stand-in for $STAND_IN_FOR fails here" >&2; exit 1; }
    echo "the stand-in for $STAND_IN_FOR sends $STAND_IN_DOES here" >&2
    if [[ $STAND_IN_DOES == parent:* ]]; then
        kill -s "${STAND_IN_DOES#parent:}" "$PPID"
        exec "$STAND_IN_FOR" "$@"
    fi
    kill -s "$STAND_IN_DOES" 0
    sleep 60
    exit 1
fi
exec "$STAND_IN_FOR" "$@"
EOF
chmod 755 "$work/stand-in" || exit 2
# Runs ./package with ARGUMENTs, the stand-in taking TOOL's place at the
# call whose arguments hold AT, and doing DOES there.
run_with_stand_in() {  # run_with_stand_in LOG TOOL AT DOES ARGUMENT...
    local log=$1 tool=$2 at=$3 does=$4
    shift 4
    mkdir -p "$work/stand-ins/$tool" && ln -sf "$work/stand-in" "$work/stand-ins/$tool/$tool" || exit 2
    (cd "$copy" && GNUPGHOME=$work/gnupg STAND_IN_FOR=$(command -v "$tool") STAND_IN_AT=$at STAND_IN_DOES=$does \
        PATH=$work/stand-ins/$tool:$PATH setsid --fork --wait "${as_user[@]}" ./package "$@") >"$log" 2>&1 </dev/null
}
deb_tree=$copy/build-package/$debian_preset
# Columns: the tool, the argument of the step's call, what the stand-in
# does, and ./package's arguments.
stops=(
    "cmake|--build|TERM|--no-tests"
    "ctest|--no-tests=error|INT|"
    "cpack|--config|HUP|--pack dist $tar_gz_tree $deb_tree"
    "gpg|--digest-algo|TERM|--sign $key --pack dist $tar_gz_tree $deb_tree"
    "gpg|--digest-algo|fail|--sign $key --pack dist $tar_gz_tree $deb_tree"
)
failed_before=$failed
for stop in "${stops[@]}"; do
    IFS='|' read -r tool at does arguments <<<"$stop"
    read -ra arguments <<<"$arguments"
    run_with_stand_in "$work/stop.log" "$tool" "$at" "$does" "${arguments[@]}"
    status=$?
    what="./package ${arguments[*]}, which $does stopped at $tool $at,"
    if [ "$status" -eq 0 ]; then
        fail "$what ended with status 0"
    elif ! grep -q "^the stand-in for .*/$tool \(fails\|sends $does\) here\$" "$work/stop.log"; then
        fail "$what never reached that step"
    fi
    [ "$(release_state "$copy/dist")" = "$released" ] || fail "$what changed the release in dist/"
    left_beside "$copy/dist" "$what"
    [ "$failed" -eq "$failed_before" ] || { cat "$work/stop.log"; failed_before=$failed; }
done

# What a run killed outright between the two renames that replace the
# release leaves: the last release moved aside, dist/ not yet replaced, or
# both. The next run puts the last release back, or removes it where the
# new one had replaced it, saying which; its packing then fails at once.
failing_pack=(--pack dist "$releases/fails")
mv -T "$copy/dist" "$copy/dist.previous" || exit 2
run_package "$work/killed.log" "$PATH" "${failing_pack[@]}"
grep -qF "put $copy/dist.previous back in its place, $copy/dist" "$work/killed.log" ||
    fail "a run after one killed between the renames does not say that it put the last release back"
[ "$(release_state "$copy/dist")" = "$released" ] || fail "a run after one killed between the renames did not put the last release back as it was"
cp -a "$copy/dist" "$copy/dist.previous" || exit 2
run_package "$work/killed.log" "$PATH" "${failing_pack[@]}"
grep -qF "removed $copy/dist.previous, the release that a run killed as it replaced it had left beside $copy/dist" \
    "$work/killed.log" || fail "a run after one killed after the renames does not say that it removed the last release"
[ "$(release_state "$copy/dist")" = "$released" ] || fail "a run after one killed after the renames changed dist/"
left_beside "$copy/dist" "a run after one killed between the renames"
[ "$failed" -eq "$failed_before" ] || cat "$work/killed.log"

# A signal to ./package alone as its whole release takes the last one's
# place, at the rename of the folder it was gathered in, which strace sends
# it as that rename begins: the renames go on to their end, and then the
# signal stops the run, which says so, the new release in dist/ and nothing
# beside it.
failed_before=$failed
(cd "$copy" && GNUPGHOME=$work/gnupg "${as_user[@]}" strace -o /dev/null -P "$copy/dist.partial" \
    -e inject='/^rename(at2?)?$:signal=TERM' ./package --pack dist "$tar_gz_tree" "$deb_tree") \
    >"$work/replacing.log" 2>&1 </dev/null
status=$?
[ "$status" -ne 0 ] || fail "./package that TERM reached as its release took dist/'s place ended with status 0"
grep -q "holds the whole release; TERM, which came as it took the last one's place, stops the run now" "$work/replacing.log" ||
    fail "./package that TERM reached as its release took dist/'s place does not say so"
{ (cd "$copy/dist" && sha256sum --quiet -c SHA256SUMS) && [ "$(record_field "$copy/dist/swap-demo.buildinfo" X-Source-Uncommitted-Changes)" = no ]; } ||
    fail "dist/ does not hold the whole new release after TERM reached ./package as it took dist/'s place"
left_beside "$copy/dist" "./package that TERM reached as its release took dist/'s place"
[ "$failed" -eq "$failed_before" ] || cat "$work/replacing.log"

# The record as a release downloaded into dist/ would hold it, of this
# commit and with no change, but for the compiler's version, the .deb's
# digest, a second version of the C library that the programs hold and a
# Debian 13 system of a toolchain that no target here builds with; and a
# copy of that release downloaded into the checkout's top.
faked_system='X-Toolchain-System-riscv64-linux-gnu: Debian 13.0 (trixie)\n gcc-14 (= 0-faked)'
faked=$copy/dist/swap-demo.buildinfo
deb=$(cd "$copy/dist" && ls ./*.deb) && tar_gz=$(cd "$copy/dist" && ls ./*-Linux-*.tar.gz) || exit 1
deb=${deb#./} tar_gz=${tar_gz#./}
glibc_version=$(record_field "$record" X-Static-Built-Using | sed -n 's/.*glibc (= \([^)]*\)).*/\1/p')
[ -n "$glibc_version" ] || { echo "the record's X-Static-Built-Using names no glibc"; exit 1; }
sed -e "s/^ $compiler_package (= [^)]*)\\(,\\?\\)\$/ $compiler_package (= 0-faked)\\1/" \
    -e "s/^ [0-9a-f]* \\([0-9]* $deb\\)\$/ $(printf '0%.0s' {1..64}) \\1/" \
    -e "s/^\\(X-Static-Built-Using: .*\\)\$/\\1, glibc (= 0-faked)/" \
    -e "s/^X-Source-Commit: .*/X-Source-Commit: $commit/" \
    -e "s/^X-Source-Uncommitted-Changes: .*/X-Source-Uncommitted-Changes: no/" \
    -e "s/^Environment:\$/$faked_system\n&/" "$record" >"$work/faked.buildinfo" &&
    cp "$work/faked.buildinfo" "$faked" && cp -pR "$copy/dist/SHA256SUMS" "$copy/dist/$tar_gz" "$copy/dist/sources" "$copy/" ||
    exit 1
[ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$faked" "$copy/SHA256SUMS" "$copy/$tar_gz" "$copy/sources" || exit 1
downloaded=$(snapshot "$copy/dist")
run_package "$work/checked.log" "$PATH" --check dist/swap-demo.buildinfo
status=$?
[ "$status" -eq 1 ] || fail "./package --check of a record that the .deb differs from ended with status $status, not 1"
named=$(grep -nxF "    $compiler_package: 0-faked in the record, $compiler_version here" "$work/checked.log" |
    cut -d : -f 1)
building=$(grep -n '^Preset CMake variables:' "$work/checked.log" | head -n 1 | cut -d : -f 1)
{ [ -n "$named" ] && [ -n "$building" ] && [ "$named" -lt "$building" ]; } ||
    fail "./package --check does not name $compiler_package and both its versions before it builds"
for line in "  $tar_gz: byte-identical" "  $deb: differs" "  glibc 0-faked: in the record, not held here" \
    "  X-Toolchain-System-riscv64-linux-gnu: Debian 13.0 (trixie) in the record, none here" \
    "  the packages of the system of riscv64-linux-gnu whose version here differs from the record's (1):" \
    "    gcc-14: 0-faked in the record, not installed here"; do
    grep -qxF -- "$line" "$work/checked.log" || fail "./package --check does not say \"$line\""
done
# The record holds its glibc beside the faked one, as a release whose two
# kinds of program hold two versions of a library does: only the other is
# named.
grep -F "glibc $glibc_version" "$work/checked.log" &&
    fail "./package --check names glibc $glibc_version, which the record and the rebuild both hold"
grep -E '^  X-Source-(Commit|Uncommitted-Changes):' "$work/checked.log" &&
    fail "./package --check counts the release downloaded into the checkout as a change to the source"
[ "$(snapshot "$copy/dist")" = "$downloaded" ] || fail "./package --check changed the release in dist/"
[ "$failed" -eq 0 ] || cat "$work/checked.log"

# The record at the top, as 1.0.1 named its fields, without their "X-",
# beside a file of the source that is not committed; the folder that --check
# rebuilds in holds a file of another's, so that the run stops once it has
# compared the record, before it builds.
failed_before=$failed
rebuilt=$copy/build-package/rebuilt
sed 's/^X-//' "$work/faked.buildinfo" >"$copy/swap-demo.buildinfo" && echo '# not committed' >"$copy/local.cmake" &&
    echo 'not a release' >"$rebuilt/notes.txt" || exit 1
[ ${#as_user[@]} -eq 0 ] || chown 65534:65534 "$copy/swap-demo.buildinfo" "$copy/local.cmake" "$rebuilt/notes.txt" ||
    exit 1
before=$(snapshot "$rebuilt")
run_package "$work/refused.log" "$PATH" --check swap-demo.buildinfo
status=$?
[ "$status" -eq 1 ] || fail "./package --check into a folder of another's ended with status $status, not 1"
grep -qxF '  X-Source-Uncommitted-Changes: no in the record, yes here' "$work/refused.log" ||
    fail "./package --check of a record of 1.0.1 does not count a file not committed beside the record as a change"
{ grep -q "packs nothing and removes nothing: build-package/rebuilt holds" "$work/refused.log" &&
    grep -qx '  notes.txt' "$work/refused.log"; } ||
    fail "./package --check does not say that build-package/rebuilt holds notes.txt, which it does not make"
[ "$(snapshot "$rebuilt")" = "$before" ] || fail "./package --check changed build-package/rebuilt, which it refused"
[ "$failed" -eq "$failed_before" ] || cat "$work/refused.log"

[ "$failed" -eq 0 ] && echo "./package packs nothing when $skipped_test skips and packs without $harmless_test," \
    "says when it packs untested, records its build, replaces only what it made, leaves nothing half made," \
    "and --check names the package that differs and the .deb, and leaves the release it checks as it is"
finish
