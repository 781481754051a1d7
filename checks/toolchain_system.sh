#!/usr/bin/env bash
# Shows how a preset that builds with the cross toolchain of a Debian 13 system
# (packaging/swap_demo_release/toolchain_system.py) behaves, for each such
# system that the table of targets names:
# - with no system made, the system's script names the command that makes
#   it, the preset's check of its tools skips naming it too, and
#   configuring the preset stops with it; the preset of the target's .deb,
#   which keeps this machine's cross compiler, configures all the same and
#   takes that compiler;
# - the table names the preset's compiler by its name, whatever the
#   cache's path holds (a space here), followed by the system's triplet;
# - a copy of the system under a path with a space builds a C++ program
#   with its own scripts, which runs under the target's emulator and
#   writes what it should, and a cache whose path holds a comma, which the
#   compiler would take apart, is refused;
# - a tree configured with one entry of the cache, whose current entry then
#   moves to another, as a fetch of moved versions does, is not configured
#   again with that one's compiler and headers but stops, saying to
#   configure it afresh.
#
# usage: toolchain_system.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
require cmake cmake
require ninja ninja-build
script=("$source_dir/packaging/machinery" toolchain-system)
targets=$source_dir/cmake/targets.cmake
triplets=$(cmake -P "$targets" toolchain-systems) || exit 2
[ -n "$triplets" ] || skip "no target of cmake/targets.cmake builds with a Debian 13 system's toolchain"

# Whether the last line of FILE ends naming the command that makes the
# system of TRIPLET in the cache of the environment, as it can be pasted:
# its words, as the shell takes them apart, are those expected.
names_fetch() {  # names_fetch FILE TRIPLET
    local said named=() expected
    said=$(grep ' by: ' "$1" | tail -n 1) || return 1
    eval "named=(${said##* by: })" 2>/dev/null || return 1
    expected=("SWAP_DEMO_TOOLCHAIN_SYSTEMS=$SWAP_DEMO_TOOLCHAIN_SYSTEMS" "${script[@]}" fetch "$2")
    [ "$(printf '%s\037' "${named[@]}")" = "$(printf '%s\037' "${expected[@]}")" ]
}

# The presets of each triplet: the target's own, which builds with the
# system, and its .deb's, which does not.
rows=$(cmake -P "$targets" preset-rows) || exit 2
empty="$work/no systems"
mkdir -p "$empty" || exit 2
for triplet in $triplets; do
    not_made=$("${script[@]}" bin "$triplet" 2>&1 >/dev/null) || skip "$not_made"
    presets=$(awk -v triplet="$triplet" '$5 == triplet { print $1 }' <<<"$rows")
    system_preset=$(grep -v '^deb-' <<<"$presets")
    deb_preset=$(grep '^deb-' <<<"$presets")
    { [ -n "$system_preset" ] && [ -n "$deb_preset" ]; } ||
        { echo "the table has no target and .deb presets of $triplet: $presets"; exit 1; }
    line=$(cmake -P "$targets" compiler "$system_preset") || exit 2
    [[ $line == *" system $triplet" ]] || { echo "$system_preset builds with no Debian 13 system: $line"; exit 1; }

    # No system made.
    export SWAP_DEMO_TOOLCHAIN_SYSTEMS=$empty
    "${script[@]}" bin "$triplet" >"$work/bin.out" 2>"$work/bin.err" &&
        fail "the toolchain system's bin $triplet names a system in an empty cache: $(cat "$work/bin.out")"
    names_fetch "$work/bin.err" "$triplet" ||
        fail "the toolchain system's bin, with no system made, does not name the command that makes it: $(cat "$work/bin.err")"
    bash "$source_dir/tests/preset_tools.sh" "$source_dir" "$system_preset" >"$work/tools.log" 2>&1
    status=$?
    { [ "$status" -eq 77 ] && grep -q "^skipped: " "$work/tools.log" && names_fetch "$work/tools.log" "$triplet"; } ||
        fail "the tools of $system_preset, with no system made, do not skip naming the command that makes it" \
            "(status $status): $(cat "$work/tools.log")"
    (cd "$source_dir" && cmake --preset "$system_preset" -B "$work/$system_preset") >"$work/configure.log" 2>&1 &&
        fail "$system_preset configures with no system made"
    names_fetch "$work/configure.log" "$triplet" ||
        fail "configuring $system_preset with no system made does not name the command that makes it: $(tail -n 5 "$work/configure.log")"
    if (cd "$source_dir" && cmake --preset "$deb_preset" -B "$work/$deb_preset") >"$work/deb.log" 2>&1; then
        # The compiler that CMake found and checked, as it keeps it.
        compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$work/$deb_preset"/CMakeFiles/*/CMakeCXXCompiler.cmake)
        [ "$compiler" = "$(command -v "$triplet-g++")" ] ||
            fail "$deb_preset takes $compiler, not this machine's $(command -v "$triplet-g++")"
    else
        fail "$deb_preset does not configure with no system made: $(tail -n 5 "$work/deb.log")"
    fi

    # The compiler's name, from a cache whose path holds a space.
    line=$(SWAP_DEMO_TOOLCHAIN_SYSTEMS="$work/a cache" cmake -P "$targets" compiler "$system_preset") || exit 2
    read -r -a fields <<<"$line"
    { [ "${#fields[@]}" -eq 4 ] && [ "${fields[0]}" = "$triplet-g++" ] && [ "${fields[2]} ${fields[3]}" = "system $triplet" ]; } ||
        fail "the table names $system_preset's compiler, in a cache whose path holds a space, as \"$line\""
    unset SWAP_DEMO_TOOLCHAIN_SYSTEMS

    # A copy of the system under a path with a space, as copy_cached makes
    # one, builds and runs a program.
    copy="$work/copied cache"
    mkdir -p "$copy" && copy_cached "$("${script[@]}" cache)/$triplet" "$copy/$triplet" || exit 2
    bin=$(SWAP_DEMO_TOOLCHAIN_SYSTEMS=$copy "${script[@]}" bin "$triplet") || exit 1
    [[ $bin == "$copy/"* ]] || fail "the copy's bin/ is $bin, outside the copy"
    printf '#include <iostream>\nint main() { std::cout << "built by the copy\\n"; }\n' >"$work/trial.cpp"
    if "$bin/$triplet-g++" -static -o "$work/trial" "$work/trial.cpp" >"$work/trial.log" 2>&1; then
        emulator=$(awk -v preset="$system_preset" '$1 == preset { print $6 }' <<<"$rows")
        if have "$emulator" qemu-user; then
            [ "$("$emulator" "$work/trial")" = "built by the copy" ] ||
                fail "the program that the copy of the $triplet system built does not run under $emulator"
        fi
    else
        fail "the copy of the $triplet system under a path with a space builds no program: $(tail -n 5 "$work/trial.log")"
    fi
    # The copy's entry moves, under the tree configured with it.
    (cd "$source_dir" && SWAP_DEMO_TOOLCHAIN_SYSTEMS=$copy cmake --preset "$system_preset" -B "$work/moving") \
        >"$work/moving.log" 2>&1 || fail "$system_preset does not configure with the copy: $(tail -n 5 "$work/moving.log")"
    entry=$(readlink "$copy/$triplet/current") &&
        cp -al "$copy/$triplet/$entry" "$copy/$triplet/$entry-moved" && ln -sfn "$entry-moved" "$copy/$triplet/current" || exit 2
    (cd "$source_dir" && SWAP_DEMO_TOOLCHAIN_SYSTEMS=$copy cmake "$work/moving") >"$work/moved.log" 2>&1 &&
        fail "the tree configured with $entry configures again after the entry moved"
    grep -q "configure it afresh" "$work/moved.log" ||
        fail "the tree whose entry moved does not say to configure it afresh: $(tail -n 5 "$work/moved.log")"
    mkdir -p "$work/a,b" && copy_cached "$copy/$triplet" "$work/a,b/$triplet" || exit 2
    SWAP_DEMO_TOOLCHAIN_SYSTEMS=$work/a,b "${script[@]}" bin "$triplet" >"$work/comma.log" 2>&1 &&
        fail "the toolchain system's cache serves a cache whose path holds a comma"
    grep -q "holds a comma or a colon" "$work/comma.log" ||
        fail "the toolchain system does not say why it refuses a cache whose path holds a comma: $(cat "$work/comma.log")"
done

[ "$failed" -eq 0 ] && echo "each Debian 13 system's preset says how to make the system, its .deb's preset keeps" \
    "this machine's compiler, and a copy of the system builds a program that runs"
finish
