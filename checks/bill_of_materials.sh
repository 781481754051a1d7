#!/usr/bin/env bash
# Reads a release's bill of materials back, as a scanner would, and holds it
# to the release beside it:
# - it is an SPDX 2.3 document whose element identifiers are each given once
#   and whose every relationship joins two elements that it holds;
# - it lists every file of SHA256SUMS but the record, itself, the apt
#   repository's indices and the release key, each once, with the digest
#   SHA256SUMS gives, and no file that SHA256SUMS lacks;
# - each program of a .tar.gz or .zip links a library, each library that a
#   program links is one that the record's X-Static-Built-Using names at the
#   same version, and each one named there is linked by a program;
# - the program of each TREE given links, by the document, the source
#   packages and versions that its link map and the Debian packages' own
#   control files give: each archive whose members the map lists and each
#   object file it loaded, but the tree's own, as the package that ships it
#   says it was built (its Built-Using where it has one), asked of dpkg for
#   an installed package or a toolchain's Debian 13 system's, and of
#   dpkg-deb for a package that the cache of each architecture's packages
#   holds beside its unpacked tree;
# - each .deb depends on each package its Depends names;
# - each licence it declares is an SPDX expression of identifiers and of
#   LicenseRef- names that it defines, each once, with a text;
# - it is dated by the record's SOURCE_DATE_EPOCH and named for its commit.
# The callers make a release: package_modes.sh's and the reproducibility
# check's.
#
# usage: bill_of_materials.sh DIST [TREE...]
#   TREE  a build tree whose program DIST packs in a .tar.gz or .zip
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -ge 1 ] || { echo "usage: $0 DIST [TREE...]" >&2; exit 2; }
dist=$1
trees=("${@:2}")
require jq jq

document=$(cd "$dist" && ls ./*.spdx.json 2>/dev/null)
{ [ -n "$document" ] && [ "$(wc -l <<<"$document")" -eq 1 ]; } || { echo "$dist holds no one .spdx.json"; exit 1; }
document=$dist/${document#./}
record=$dist/swap-demo.buildinfo
jq -e . "$document" >/dev/null || { echo "$document is not JSON"; exit 1; }

# One jq question of the document, its answers one a line.
ask() { jq -r "$@" "$document"; }

[ "$(ask '.spdxVersion + " " + .dataLicense + " " + .SPDXID')" = "SPDX-2.3 CC0-1.0 SPDXRef-DOCUMENT" ] ||
    fail "$document is not an SPDX 2.3 document"
twice=$(ask '[.SPDXID, .packages[].SPDXID] | group_by(.)[] | select(length > 1)[0]')
[ -z "$twice" ] || fail "element identifiers given more than once: $twice"
# shellcheck disable=SC2016 # The $ names are jq's variables, not the shell's.
dangling=$(ask '[.SPDXID, .packages[].SPDXID] as $ids | .relationships[] |
    select((.spdxElementId | IN($ids[]) | not) or (.relatedSpdxElement | IN($ids[]) | not)) |
    "\(.spdxElementId) \(.relationshipType) \(.relatedSpdxElement)"')
[ -z "$dangling" ] || fail "relationships to elements that the document lacks:"$'\n'"$dangling"

# The files: each that the document describes, with its digest, as
# SHA256SUMS lists it: every file but the record, the document itself and
# what ./package adds after them.
listed=$(awk 'NR == FNR { later[$0]; next } !($2 in later) && $2 !~ /\.spdx\.json$/' \
    <(echo swap-demo.buildinfo; release_published_files signed) "$dist/SHA256SUMS" | LC_ALL=C sort)
# shellcheck disable=SC2016 # The $ names are jq's variables, not the shell's.
described=$(ask '.SPDXID as $document | [.relationships[] | select(.spdxElementId == $document and
        .relationshipType == "DESCRIBES") | .relatedSpdxElement] as $described | .packages[] |
    select(.SPDXID | IN($described[])) |
    "\(.checksums[] | select(.algorithm == "SHA256") | .checksumValue)  \(.packageFileName)"' | LC_ALL=C sort)
{ [ -n "$listed" ] && [ "$described" = "$listed" ]; } ||
    fail "the files that $document describes are not SHA256SUMS' files:"$'\n'"$(diff <(echo "$described") - <<<"$listed")"

# The libraries, against the record.
recorded=$(record_field "$record" X-Static-Built-Using | sed 's/, /\n/g' | LC_ALL=C sort)
# shellcheck disable=SC2016 # The $ names are jq's variables, not the shell's.
linked=$(ask '([.packages[] | {key: .SPDXID, value: .}] | from_entries) as $by_id | .relationships[] |
    select(.relationshipType == "STATIC_LINK") | $by_id[.relatedSpdxElement] | "\(.name) (= \(.versionInfo))"' |
    LC_ALL=C sort -u)
{ [ -n "$recorded" ] && [ "$linked" = "$recorded" ]; } ||
    fail "the libraries that the programs link are not those of the record's X-Static-Built-Using:"$'\n'"$(diff <(echo "$linked") - <<<"$recorded")"
# shellcheck disable=SC2016 # The $ names are jq's variables, not the shell's.
unlinked=$(ask '[.relationships[] | select(.relationshipType == "STATIC_LINK") | .spdxElementId] as $linking |
    [.relationships[] | select(.relationshipType == "CONTAINS") | select(.spdxElementId | test("\\.(tar\\.gz|zip)$")) |
        .relatedSpdxElement][] | select(IN($linking[]) | not)')
[ -z "$unlinked" ] || fail "programs of a .tar.gz or .zip that link no library: $unlinked"

# The libraries of each tree's program, from its link map: "SOURCE (=
# VERSION)" of the code of each file its link took, one a line.
linked_sources() {  # linked_sources TREE
    local linked root package version built_using
    # A step that fails in a pipeline below fails the whole.
    local -
    set -o pipefail
    linked=$(linked_packages "$1") || { echo "$linked"; return 1; }
    while IFS=$'\t' read -r root package; do
        # shellcheck disable=SC2016 # dpkg's fields.
        package_fields "$root" "$package" '${source:Package}\t${source:Version}\t${Built-Using}\n' || return 1
    done <<<"$linked" | while IFS=$'\t' read -r package version built_using; do
        if [ -z "$built_using" ]; then
            echo "$package (= $version)"
        elif [[ $built_using != *,* ]]; then
            echo "$built_using"
        else
            echo "a package built from $package names several sources in its Built-Using, $built_using"
            return 1
        fi
    done | LC_ALL=C sort -u
}
for tree in "${trees[@]}"; do
    packs=$(cmake -P "$(dirname "${BASH_SOURCE[0]}")/../packaging/package_file.cmake" "$tree/CPackConfig.cmake" 2>&1) ||
        { echo "$tree packs nothing that CMake can read: $packs"; exit 1; }
    case ${packs#*$'\t'} in
    TGZ) packed=${packs%%$'\t'*}.tar.gz ;;
    ZIP) packed=${packs%%$'\t'*}.zip ;;
    *) echo "$tree packs no .tar.gz or .zip: $packs"; exit 1 ;;
    esac
    from_map=$(linked_sources "$tree") || { fail "$from_map"; continue; }
    # shellcheck disable=SC2016 # The $ names are jq's.
    held=$(ask --arg file "$packed" '([.packages[] | {key: .SPDXID, value: .}] | from_entries) as $by_id |
        (.packages[] | select(.packageFileName == $file and .primaryPackagePurpose != "APPLICATION") | .SPDXID) as $archive |
        (.relationships[] | select(.spdxElementId == $archive and .relationshipType == "CONTAINS") | .relatedSpdxElement) as $program |
        .relationships[] | select(.spdxElementId == $program and .relationshipType == "STATIC_LINK") |
        $by_id[.relatedSpdxElement] | "\(.name) (= \(.versionInfo))"' | LC_ALL=C sort -u)
    { [ -n "$from_map" ] && [ "$held" = "$from_map" ]; } ||
        fail "the libraries that $document says $packed's program links are not those of $tree's link map:"$'\n'"$(diff <(echo "$held") - <<<"$from_map")"
done

# Each .deb's Depends: what the document says that each file depends on,
# "FILE<tab>NAME", asked once for all of them.
# shellcheck disable=SC2016 # The $ names are jq's variables, not the shell's.
depends_on=$(ask '([.packages[] | {key: .SPDXID, value: .}] | from_entries) as $by_id | .relationships[] |
    select(.relationshipType == "DEPENDS_ON") | "\($by_id[.spdxElementId].packageFileName)\t\($by_id[.relatedSpdxElement].name)"')
for deb in "$dist"/*.deb; do
    [ -f "$deb" ] || continue
    name=${deb##*/}
    wanted=$(dpkg-deb --field "$deb" Depends | sed 's/, */\n/g; s/ *| */\n/g' | sed 's/[ :].*//' | LC_ALL=C sort -u)
    depended=$(awk -F '\t' -v name="$name" '$1 == name { print $2 }' <<<"$depends_on" | LC_ALL=C sort -u)
    [ "$depended" = "$wanted" ] || fail "$name depends in $document on ${depended:-nothing}, not on its Depends: $wanted"
done

# The licences, as SPDX 2.3 allows them: each term of an expression an
# identifier of letters, digits, ".", "+" and "-", or a LicenseRef- name of
# letters, digits, "." and "-" that hasExtractedLicensingInfos defines with
# a text; each LicenseRef- defined once.
terms=$(ask '.packages[].licenseDeclared | gsub("[()]"; " ") | split(" ")[] |
    select(length > 0 and . != "AND" and . != "OR" and . != "WITH")' | LC_ALL=C sort -u)
defined=$(ask '.hasExtractedLicensingInfos // [] | .[] | select((.extractedText // "") | length > 0) | .licenseId' |
    LC_ALL=C sort)
[ -z "$(uniq -d <<<"$defined")" ] || fail "LicenseRef- names defined more than once: $(uniq -d <<<"$defined")"
while IFS= read -r term; do
    if [[ $term == LicenseRef-* ]]; then
        { [[ $term =~ ^LicenseRef-[A-Za-z0-9.-]+$ ]] && grep -qxF -- "$term" <<<"$defined"; } ||
            fail "$document declares $term, which it does not define with a text, or which SPDX does not allow"
    elif ! [[ $term =~ ^[A-Za-z0-9][A-Za-z0-9.+-]*$ ]]; then
        fail "$document declares a licence that is no SPDX identifier: $term"
    fi
done <<<"$terms"

# Its date and its commit, the record's.
epoch=$(record_field "$record" Environment | sed -n 's/^SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p')
commit=$(record_field "$record" X-Source-Commit)
[ "$(ask .creationInfo.created)" = "$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)" ] ||
    fail "$document is not dated by the record's SOURCE_DATE_EPOCH, $epoch"
[[ $(ask .documentNamespace) == *"-$commit" ]] || fail "$document's namespace is not its commit's, $commit"

[ "$failed" -eq 0 ] && echo "$document lists every file of the release with its digest, and each library at the record's version"
finish
