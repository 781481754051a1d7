#!/usr/bin/env bash
# Shows that ./package takes its options in any order, says what each does
# with --help, and refuses, with its usage and status 2, what does not go
# together; each case stops before anything is built, in a copy of the
# checkout, whose dist/ is empty:
# - --sign KEY and --no-tests in either order reach the check of the key,
#   which refuses a KEY that is no fingerprint, naming it;
# - --check RECORD and --keyring FILE in either order reach the record,
#   which an empty one stops;
# - --help names every option and ends with status 0;
# - a --keyring without --check, --check with --sign or --no-tests, --pack
#   without its trees or with --no-tests, an option that takes a word and
#   has none, and an unknown word are refused.
#
# usage: package_options.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
require git git
require_listed "$source_dir" release sign
copy=$work/source
copy_checkout "$source_dir" "$copy" && scratch_commit "$copy" && : >"$work/empty.buildinfo" || exit 2

# Runs ./package with the words given; sets status and said (standard error).
run() {
    (cd "$copy" && ./package "$@") >"$work/out" 2>"$work/err"
    status=$? said=$(cat "$work/err")
}

# Columns, separated by "|": the options, the status and a text that
# standard error must hold.
cases=(
    "--no-tests --sign 1234|1|1234 is not a key's fingerprint"
    "--sign 1234 --no-tests|1|1234 is not a key's fingerprint"
    "--check $work/empty.buildinfo --keyring $work/keys.gpg|1|$work/empty.buildinfo is empty"
    "--keyring $work/keys.gpg --check $work/empty.buildinfo|1|$work/empty.buildinfo is empty"
    "--keyring $work/keys.gpg|2|usage: ./package "
    "--check $work/empty.buildinfo --sign 1234|2|usage: ./package "
    "--no-tests --check $work/empty.buildinfo|2|usage: ./package "
    "--pack $work/dist|2|usage: ./package "
    "--pack $work/dist $work/tree --no-tests|2|usage: ./package "
    "--sign|2|usage: ./package "
    "--no-tests extra|2|usage: ./package "
)
for case in "${cases[@]}"; do
    IFS='|' read -r options expected_status text <<<"$case"
    read -ra words <<<"$options"
    run "${words[@]}"
    { [ "$status" -eq "$expected_status" ] && [[ $said == *"$text"* ]]; } ||
        fail "./package $options ended with status $status, not $expected_status with \"$text\": $said"
done

run --help
{ [ "$status" -eq 0 ] && [ -z "$said" ]; } || fail "./package --help ended with status $status: $said"
for option in --sign --uncommitted --no-tests --pack --check --keyring --help; do
    grep -q "^  $option\b" "$work/out" || fail "./package --help does not say what $option does"
done
[ -z "$(ls -A "$copy/dist" 2>/dev/null)" ] || fail "a case made something in dist/: $(ls -A "$copy/dist")"

[ "$failed" -eq 0 ] && echo "./package takes its options in any order, says what each does, and refuses what does not go together"
finish
