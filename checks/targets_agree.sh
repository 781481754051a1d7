#!/usr/bin/env bash
# Holds what lists the targets to the table of targets, cmake/targets.cmake:
# the generated presets must be the table's as it stands; CONTRIBUTING.md's
# table of where the suite runs must have a row for every preset, saying
# that it runs natively or under its row's emulator; the README's Downloads
# table a row for every file ./package writes into a signed release's
# dist/, its `uname -m` table a row for each Linux target whose name is its
# processor's, and name each Linux .tar.gz, as its table of the oldest
# kernels does.
#
# usage: targets_agree.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1" || exit 2

cmake -P cmake/targets.cmake presets-json >"$work/presets.json" || exit 1
cmp -s "$work/presets.json" cmake/target-presets.json ||
    fail "cmake/target-presets.json is not the table's: run cmake -P cmake/targets.cmake write-presets"

# The first column of the rows of the first table under a document's
# heading, each a `name` in backticks.
first_cells() {  # first_cells FILE HEADING
    # shellcheck disable=SC2016 # The backticks are Markdown's, which sed matches.
    sed -n "/^## $2\$/,/^## /p" "$1" | awk '/^\|/ { in_table = 1; print; next } in_table { exit }' |
        sed -n 's/^| `\([^`]*\)`.*/\1/p' | LC_ALL=C sort
}

package_presets=$(cmake -P cmake/targets.cmake package-presets) || exit 1
suite_presets=$(cmake -P cmake/targets.cmake suite-presets) || exit 1
suites=$(printf '%s\n' "$suite_presets" "$package_presets" | LC_ALL=C sort)
presets_documented=$(first_cells CONTRIBUTING.md 'Where the suite runs')
[ "$presets_documented" = "$suites" ] ||
    fail "CONTRIBUTING.md's table of presets differs from the presets:"$'\n'"$(diff <(echo "$presets_documented") - <<<"$suites")"

mismatch=$(first_cells README.md Downloads | are_release_files . signed) ||
    fail "README.md's Downloads table does not list the files ./package makes: $mismatch"

# The cells of the first table under a heading of any level, each row's
# cells separated by tabs, without the header and the rule below it.
table_rows() {  # table_rows FILE HEADING
    awk -v heading="$2" '
        /^#+ / { in_section = substr($0, index($0, " ") + 1) == heading; next }
        in_section && /^\|/ { rows++; if (rows > 2) print; in_table = 1; next }
        in_table { exit }' "$1" | sed 's/^| *//; s/ *|$//; s/ *| */\t/g'
}

# How each preset runs, as its row of the table of targets says: natively,
# or under the row's emulator; a .deb's program, which is linked
# dynamically, with its libraries under the cross compiler's tree.
preset_rows=$(cmake -P cmake/targets.cmake preset-rows) || exit 1
declare -A row_of
while read -r preset row; do
    row_of[$preset]=$row
done <<<"$preset_rows"
while IFS=$'\t' read -r preset how _; do
    preset=${preset//\`/}
    [ -n "${row_of[$preset]-}" ] || continue
    read -r _ kind processor triplet emulator <<<"${row_of[$preset]}"
    if [ "$kind" = native ]; then
        expected="native"
        [[ $how == native* ]] && continue
    elif [[ $preset == deb-* ]]; then
        expected="$emulator \`-L /usr/$triplet\`"
        [ "$how" = "$expected" ] && continue
    else
        expected=$emulator
        [[ $how == "$emulator" || $how == "$emulator:"* ]] && continue
    fi
    fail "CONTRIBUTING.md says $preset runs \"$how\", not as its row says: $expected"
done < <(table_rows CONTRIBUTING.md 'Where the suite runs')

# Every Linux .tar.gz named in the `uname -m` table, and each Linux target
# named for its processor given as an answer there, but MIPS, whose
# processor in the table is no answer of `uname -m` (the table says why).
uname_rows=$(table_rows README.md 'Which file fits your machine')
# shellcheck disable=SC2016 # The backticks are Markdown's, which grep matches.
named=$(cut -f 3 <<<"$uname_rows" | grep -o '`Linux-[^`]*`' | tr -d '`' | LC_ALL=C sort -u)
tar_gzs=$(release_packages . | sed -n 's/^swap-demo-[^-]*-\(Linux-.*\)\.tar\.gz$/\1/p' | LC_ALL=C sort -u)
[ "$named" = "$tar_gzs" ] ||
    fail "README.md's uname -m table names other files than the Linux .tar.gz packages:"$'\n'"$(diff <(echo "$named") - <<<"$tar_gzs")"
# The table of the oldest kernels, a row for each Linux .tar.gz, whose
# kernels ./package holds to the programs' ELF notes.
kernels_named=$(table_rows README.md 'What each kind of file holds' | cut -f 1 | tr -d '`' | LC_ALL=C sort)
[ "$kernels_named" = "$tar_gzs" ] ||
    fail "README.md's table of the oldest kernels names other files than the Linux .tar.gz packages:"$'\n'"$(diff <(echo "$kernels_named") - <<<"$tar_gzs")"
answers=" $(cut -f 1 <<<"$uname_rows" | tr '\n' ' ') "
while read -r preset _ _ processor _; do
    [[ $preset == linux-* && $preset == "linux-$processor" && $processor != mips* ]] || continue
    [[ $answers == *"\`$processor\`"* ]] || fail "README.md's uname -m table gives no answer $processor, for $preset"
done <<<"$preset_rows"

[ "$failed" -eq 0 ] && echo "the presets, CONTRIBUTING.md and README.md list the targets of cmake/targets.cmake"
finish
