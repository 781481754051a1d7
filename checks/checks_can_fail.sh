#!/usr/bin/env bash
# Shows that checks which could pass on nothing fail when what they check
# is wrong, each on a small fixture of its own:
#   - the .deb's check of an extended description (has_extended_description
#     in tests/lib.sh), on control fields with and without one;
#   - the verdict on a nested suite that checks/cross_build.sh gives from its
#     report (judge_statuses), on the real reports of small CTest suites: one
#     whose tests passed, one with a skip, one with a failure, one with no
#     test, and a report that is missing;
#   - the check of references to a document's sections
#     (checks/section_references.sh), on a repository of its own whose
#     references name a heading that its document has, across a comment's
#     line break too, one that it lacks, and a document that is not there;
#   - the check of a release's bill of materials
#     (checks/bill_of_materials.sh), on copies of the signed release that
#     the reproducibility check packs, each with one file changed: the
#     record naming another version of a library than the programs link,
#     SHA256SUMS giving a package another digest, the record dated
#     otherwise, the document relating an element it lacks, and declaring
#     a LicenseRef- that it does not define; and on that release with a
#     tree whose link map takes GoogleTest's archive, which the document
#     does not say its program links;
#   - the check of a program's notices against its link map
#     (notices_follow_link in tests/lib.sh), on a map that takes one member
#     of this machine's libc.a, with notices that follow it, that lack the
#     line of its package, and whose copy of its copyright file differs;
#   - the reproducibility check's diffoscope report, on two .debs whose
#     programs, built by a cross compiler of the table of targets, differ in
#     one byte: the report must show the instruction that differs, which
#     diffoscope can only do with an objdump that reads every machine's
#     programs (binutils-multiarch's), instead of a dump of bytes.
#
# usage: checks_can_fail.sh SOURCE_DIR RELEASE
#   RELEASE  the signed release that the reproducibility check packed
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR RELEASE" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) && release=$2 || exit 2
require ctest cmake

# Columns: whether the fields have an extended description, and the fields,
# with \n for a line feed.
description_cases=(
    "yes|Package: swap-demo\nDescription: shows two values swapped\n It writes four lines.\n .\n And ends.\n"
    "yes|Description: shows two values swapped\n It writes four lines.\nVersion: 1.0.0-2\n"
    "yes|Description: shows two values swapped\n  a verbatim line\n"
    "no|Package: swap-demo\nDescription: shows two values swapped\nVersion: 1.0.0-2\n"
    "no|Description: shows two values swapped\n"
    "no|Description: shows two values swapped\n .\n It writes four lines.\n"
    "no|Package: swap-demo\nVersion: 1.0.0-2\n"
)
for case in "${description_cases[@]}"; do
    expected=${case%%|*}
    fields=$(printf '%b' "${case#*|}")
    if has_extended_description <<<"$fields"; then found=yes; else found=no; fi
    [ "$found" = "$expected" ] ||
        fail "has_extended_description says $found, not $expected, of:"$'\n'"$fields"
done

# Columns: the exit status judge_statuses must give, a line its output must
# hold, and the suite's tests, as write_suite takes them, or "missing" for
# a report that was never written.
passes=(passes true)
skips=(skips bash -c 'echo "skipped: frobnicate is not installed (package frob)"; exit 77')
fails=(fails false)
judge_case() {  # judge_case NAME STATUS LINE TEST...
    local name=$1 expected=$2 line=$3 dir=$work/suites/$1 report statuses output status
    shift 3
    report=$dir/report.xml
    if [ "$1" = missing ]; then
        mkdir -p "$dir"
    elif [ "$1" = none ]; then
        mkdir -p "$dir" && : >"$dir/CTestTestfile.cmake"
    else
        write_suite "$dir" "$@" || exit 2
    fi
    [ "$1" = missing ] || ctest --test-dir "$dir" --output-junit "$report" >"$dir/ctest.log" 2>&1
    statuses=$(bash "$source_dir/tools/test-summary.sh" --statuses "$name=$report")
    output=$(judge_statuses "$name" <<<"$statuses")
    status=$?
    { [ "$status" -eq "$expected" ] && grep -qxF -- "$line" <<<"$output"; } ||
        fail "judge_statuses on the suite $name exited $status, not $expected, or did not say \"$line\":"$'\n'"$output"
}
judge_case passed 0 "passed: every test passed" "${passes[@]}"
judge_case skipped 77 "skipped: frobnicate is not installed (package frob)" "${passes[@]}" -- "${skips[@]}"
judge_case failed 1 "  failed/fails" "${passes[@]}" -- "${skips[@]}" -- "${fails[@]}"
judge_case empty 1 "empty: its report lists no test" none
judge_case missing 1 "  missing: no report was written: $work/suites/missing/report.xml" missing

# Each reference to a section, in a repository of the fixture's own. The
# documents' names are given apart from their headings, so that the check
# of this project's own references does not read them as this file's.
references=$work/references
notes=NOTES.md gone=GONE.md
reference() { printf '%s, "%s"' "$1" "$2"; }  # reference DOCUMENT HEADING
mkdir "$references" && git -C "$references" init -q &&
    printf '# Notes\n\n## What it holds\n' >"$references/$notes" &&
    echo "# See $(reference "$notes" "What it holds")." >"$references/named.sh" &&
    reference "$notes" "What it holds" | sed 's/, /,\n# /; s/^/# See /' >"$references/wrapped.sh" &&
    git -C "$references" add -A || exit 2
section_check() { bash "$source_dir/checks/section_references.sh" "$references" >"$work/references.log" 2>&1; }
section_check ||
    fail "the check of references passes not on two that name a heading: $(cat "$work/references.log")"
grep -q '^each of the 2 references' "$work/references.log" ||
    fail "the check of references does not count the two that name a heading: $(cat "$work/references.log")"
reference "$notes" "What it lacks" >"$references/lacking.txt" && reference "$gone" "Anything" >"$references/gone.txt" &&
    git -C "$references" add -A || exit 2
section_check && fail "the check of references passes a reference to a heading that the document lacks"
for line in "lacking.txt refers to $(reference "$notes" "What it lacks"), which is no heading of $notes" \
    "gone.txt refers to $(reference "$gone" "Anything"), but there is no $gone"; do
    grep -qxF -- "$line" "$work/references.log" ||
        fail "the check of references does not say \"$line\": $(cat "$work/references.log")"
done

# The release's bill of materials, in copies of the release whose files are
# links to its own, but for the one changed, which is a file of its own.
bill=$work/bill
[ -f "$release/SHA256SUMS" ] || fail "no release in $release to change: package.reproducible packs it"
document=$(cd "$release" 2>/dev/null && ls swap-demo-*.spdx.json 2>/dev/null)
bill_case() {  # bill_case WHAT MESSAGE FILE SED_SCRIPT
    rm -rf "$bill" && cp -al "$release" "$bill" && sed "$4" "$release/$3" >"$work/changed" &&
        rm "$bill/$3" && mv "$work/changed" "$bill/$3" || exit 2
    cmp -s "$release/$3" "$bill/$3" && { fail "the case of $1 changes nothing in $3"; return; }
    if bash "$source_dir/checks/bill_of_materials.sh" "$bill" >"$work/bill.log" 2>&1; then
        fail "the check of the bill of materials passes a release whose $1"
    elif ! grep -qF -- "$2" "$work/bill.log"; then
        fail "the check of the bill of materials, of a release whose $1, does not say \"$2\": $(cat "$work/bill.log")"
    fi
}
if [ -n "$document" ]; then
    bash "$source_dir/checks/bill_of_materials.sh" "$release" >"$work/bill.log" 2>&1 ||
        fail "the check of the bill of materials fails on the release as it is: $(cat "$work/bill.log")"
    bill_case "record names another glibc than the programs link" "are not those of the record's X-Static-Built-Using" \
        swap-demo.buildinfo 's/^\(X-Static-Built-Using: .*glibc (= \)[^)]*/\10-other/'
    bill_case "SHA256SUMS gives a package another digest" "are not SHA256SUMS' files" SHA256SUMS \
        "1s/^[0-9a-f]\\{64\\}/$(printf '0%.0s' {1..63})1/"
    bill_case "record is dated otherwise" "is not dated by the record's SOURCE_DATE_EPOCH" swap-demo.buildinfo \
        's/^ SOURCE_DATE_EPOCH="[0-9]*"$/ SOURCE_DATE_EPOCH="1"/'
    bill_case "bill of materials relates an element that it lacks" "relationships to elements that the document lacks" \
        "$document" '0,/"relatedSpdxElement": "[^"]*"/s//"relatedSpdxElement": "SPDXRef-missing"/'
    bill_case "bill of materials declares a LicenseRef- it does not define" "which it does not define with a text" \
        "$document" 's/"licenseId": "LicenseRef-mingw-w64-Lucent"/"licenseId": "LicenseRef-mingw-w64-undefined"/'
    # A tree that packs a .tar.gz of the release, whose link map says that
    # its program took GoogleTest's archive, which the document does not say.
    gtest=$(dpkg-query --listfiles libgtest-dev 2>/dev/null | grep '/libgtest\.a$' | head -n 1)
    packed=$(find "$release" -maxdepth 1 -name 'swap-demo-*-Linux-*.tar.gz' -printf '%f\n' | LC_ALL=C sort | head -n 1)
    if [ -n "$gtest" ] && [ -n "$packed" ]; then
        tree=$work/tree
        mkdir -p "$tree" &&
            printf 'set(CPACK_GENERATOR "TGZ")\nset(CPACK_PACKAGE_FILE_NAME "%s")\n' "${packed%.tar.gz}" >"$tree/CPackConfig.cmake" &&
            printf 'Archive member included to satisfy reference by file (symbol)\n\n%s(gtest-all.cc.o)\n\nLOAD %s\n' \
                "$gtest" "$gtest" >"$tree/swap-demo.map" || exit 2
        bash "$source_dir/checks/bill_of_materials.sh" "$release" "$tree" >"$work/bill.log" 2>&1 &&
            fail "the check of the bill of materials passes a tree whose link map takes $gtest, which the document does not name"
        grep -qF "are not those of $tree's link map" "$work/bill.log" ||
            fail "the check of the bill of materials, of a link map that takes $gtest, does not say so: $(cat "$work/bill.log")"
    else
        missing_tools+=("the check of the libraries against a link map: GoogleTest's libgtest.a (package libgtest-dev)")
    fi
else
    fail "the release in $release holds no bill of materials"
fi

# The notices against a link map (notices_follow_link), of a tree whose map
# takes one member of this machine's libc.a: notices that name its package
# and carry its copyright file, then ones without the package's line, and
# ones whose copy of the copyright file differs in a word.
libc_a=$(dpkg-query --listfiles libc6-dev 2>/dev/null | grep '/libc\.a$' | head -n 1)
if [ -n "$libc_a" ]; then
    tree=$work/notices-tree
    # shellcheck disable=SC2016 # dpkg-query's fields.
    libc6_dev=$(dpkg-query --show --showformat='libc6-dev ${Version} (${Architecture})' libc6-dev) &&
        mkdir -p "$tree" &&
        printf 'Archive member included to satisfy reference by file (symbol)\n\n%s(printf.o)\n\nLOAD %s\n' \
            "$libc_a" "$libc_a" >"$tree/swap-demo.map" &&
        { printf 'glibc: its licences\n  from %s: libc.a (1 of its members)\n\nThe copyright file of %s\n%s\n\n' \
            "$libc6_dev" "${libc6_dev% (*}" "$(printf -- '-%.0s' {1..72})" && cat /usr/share/doc/libc6-dev/copyright; } \
            >"$work/NOTICES" || exit 2
    # Columns: what is wrong with the notices, the sed script that makes it
    # so, and what the check must say.
    notices_cases=(
        "nothing||"
        "no line names the package|/^  from libc6-dev /d|names no libc6-dev"
        "the copyright file's copy differs in a word|0,/Library/s//Libary/|does not carry the copyright file of libc6-dev"
    )
    # What notices_follow_link says, and then whether it failed, with a count
    # of failures of its own, not this script's.
    notices_verdict() { local failed=0; notices_follow_link "$@"; echo "failed=$failed"; }
    for case in "${notices_cases[@]}"; do
        IFS='|' read -r what script said <<<"$case"
        sed "$script" "$work/NOTICES" >"$work/notices-case" || exit 2
        found=$(notices_verdict "$tree" "$work/notices-case")
        if [ -z "$said" ]; then
            [ "$found" = "failed=0" ] || fail "notices_follow_link fails notices that follow the link: $found"
        elif [[ $found == *failed=0* || $found != *"$said"* ]]; then
            fail "notices_follow_link, of notices in which $what, does not say \"$said\": $found"
        fi
    done
else
    missing_tools+=("the check of notices against a link map: this machine's libc.a (package libc6-dev)")
fi

# Two .debs whose programs differ in one byte, a program of a cross Linux
# target of the table, compared by diffoscope as checks/reproducible.sh runs
# it. One program serves for all: the objdump that disassembles one foreign
# machine's program is binutils-multiarch's, which reads every machine's,
# and each program costs diffoscope dozens of commands. It is the last of
# the table's: the first are this machine's kin (i686 beside x86_64), whose
# programs binutils' own objdump reads too, and so would prove nothing.
if have diffoscope diffoscope && have dpkg-deb dpkg; then
    native_preset=$(cmake -P "$source_dir/cmake/targets.cmake" native-preset) || exit 2
    mapfile -t presets < <(cmake -P "$source_dir/cmake/targets.cmake" package-presets | grep '^linux-' |
        grep -vx "$native_preset")
    compilers=$(cmake -P "$source_dir/cmake/targets.cmake" compiler "${presets[@]}") || exit 2
    mapfile -t compilers <<<"$compilers"
    # The last of them whose compiler is installed; without one, there is
    # no program to compare, for want of the last's.
    preset=
    for ((index = ${#presets[@]} - 1; index >= 0; index--)); do
        read -r compiler package <<<"${compilers[$index]}"
        command -v "$compiler" >/dev/null && { preset=${presets[$index]}; break; }
    done
    if [ -z "$preset" ]; then
        read -r compiler package <<<"${compilers[-1]}"
        have "$compiler" "$package"
        finish
    fi
    program=usr/bin/$preset
    for side in 1 2; do
        mkdir -p "$work/deb$side/DEBIAN" "$work/deb$side/usr/bin" "$work/side$side" "$work/source$side" || exit 2
        printf 'Package: swap-demo\nVersion: 1.0.0-2\nArchitecture: all\nMaintainer: nobody <nobody@example.org>\nDescription: a fixture\n A fixture.\n' \
            >"$work/deb$side/DEBIAN/control"
        # The one difference between the two sides' programs is the
        # constant that main returns, a byte of one instruction.
        echo "int main(void) { return $((40 + side)); }" >"$work/source$side/main.c" &&
            "$compiler" -x c -O2 -nostdlib -static -Wl,-e,main -Wl,--build-id=none \
                -o "$work/deb$side/$program" "$work/source$side/main.c" &&
            SOURCE_DATE_EPOCH=0 dpkg-deb --root-owner-group --build "$work/deb$side" "$work/side$side/swap-demo.deb" \
                >/dev/null || exit 2
    done
    differing=$(cmp -l "$work/deb1/$program" "$work/deb2/$program" | wc -l)
    [ "$differing" -eq 1 ] || fail "the two $preset programs differ in $differing bytes, not one"
    diffoscope --exclude-directory-metadata=recursive --max-diff-block-lines=64 "$work/side1" "$work/side2" \
        >"$work/diffoscope.out" 2>&1
    status=$?
    if [ "$status" -ne 1 ]; then
        fail "diffoscope exited $status on two .debs that differ, not 1:"$'\n'"$(cat "$work/diffoscope.out")"
    elif ! grep -q 'objdump.*--disassemble' "$work/diffoscope.out"; then
        fail "diffoscope shows the $preset programs' difference without disassembling them, for want of" \
            "an objdump that reads them (package binutils-multiarch); its report begins:" \
            $'\n'"$(head -n 24 "$work/diffoscope.out")"
    fi
fi

[ "$failed" -eq 0 ] && [ ${#missing_tools[@]} -eq 0 ] && echo "the extended-description check, the verdict on a nested suite, the" \
    "references to sections, the bill of materials, the notices against a link map and diffoscope's report of a" \
    "cross program each fail on their fixtures' faults"
finish
