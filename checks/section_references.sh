#!/usr/bin/env bash
# Holds every reference from a file of the project to a section of one of
# its documents, written as the document's name, a comma and the heading in
# double quotes (in prose, a comment or a message, across a line break too),
# to a heading of that document: a section that is renamed or removed must
# take its references along.
#
# usage: section_references.sh SOURCE_DIR
set -u -o pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1" || exit 2
require git git
require perl perl-base
# git names the project's files.
git rev-parse --git-dir >/dev/null 2>&1 || skip "$1 is not a git checkout, whose files git names"

# Each reference as FILE<tab>DOCUMENT<tab>HEADING: the lines of each file
# are joined, without the marks that begin a comment's line, and an escaped
# quotation mark counts as one.
# shellcheck disable=SC2016 # The $ names are perl's, not the shell's.
references=$(git ls-files -z | xargs -0 -r perl -0777 -ne '
    next if -B $ARGV;
    s/\\"/"/g;
    s/\n[ \t]*(?:#+|\/\/+|\*)?[ \t]*/ /g;
    while (/([A-Za-z0-9_.-]+\.md)`?,\s+"([^"]+)"/g) { print "$ARGV\t$1\t$2\n" }') || exit 1
[ -n "$references" ] || fail "no file refers to a section of a document, which this check then cannot show"
count=0
while IFS=$'\t' read -r file document heading; do
    [ -n "$file" ] || continue
    count=$((count + 1))
    # shellcheck disable=SC2016 # The $ is one of the characters that sed escapes below.
    if [ ! -f "$document" ]; then
        fail "$file refers to $document, \"$heading\", but there is no $document"
    elif ! grep -qxE "#{1,6} $(sed 's/[][\.*^$(){}+?|/]/\\&/g' <<<"$heading")" "$document"; then
        fail "$file refers to $document, \"$heading\", which is no heading of $document"
    fi
done <<<"$references"

[ "$failed" -eq 0 ] && echo "each of the $count references to a section of a document names one of its headings"
finish
