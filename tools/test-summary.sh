#!/usr/bin/env bash
# Sums up the suites that one run of run-tests ran, from the JUnit reports
# their ctest runs wrote: every test that did not run, with the reason it
# gave, then one apt-get line naming every package those reasons name; the
# slowest tests, with their times; and last, the whole run's totals. A test
# whose output names a nested report ("nested report: FILE", as a suite.*
# test's does) stands for the tests of that report: they are listed and
# counted in its place, each under the outer test's name.
#
# CTest hides what a skipped test printed, and a skip says why only there:
# this is where a contributor sees what a run did not check.
#
# Exit status: 1 when a test or a step failed, 0 otherwise.
#
# usage: test-summary.sh [--slowest N | --statuses] [--skips-fail]
#                        [--failed STEP] [--not-run SUITE REASON]...
#                        [SUITE=REPORT...]
#   --slowest N  how many of the slowest tests to name; 0 names none
#   --statuses   instead of the summary, each test as its name, its status
#                (run, fail or notrun) and the reason it gave for not
#                running or the report's absence, separated by tabs, one a
#                line, for a script that decides by them, as ./package and
#                checks/cross_build.sh do
#   --skips-fail count each test that did not run as failed, with its reason,
#                after the list of what did not run and what it needs: for a
#                run on a machine that has every tool, as CI's is
#   --failed     a step of the run that failed, such as a build, which the
#                totals count as a failure
#   --not-run    a whole suite that did not run, and why
#   SUITE        the suite's name, which each of its tests is listed under
set -u
usage="usage: $0 [--slowest N | --statuses] [--skips-fail] [--failed STEP] [--not-run SUITE REASON]... [SUITE=REPORT...]"
slowest=10 statuses=no skips_fail=no
# Every test's record, nested ones in place of the tests that name them,
# and the records of the suites' own tests, whose times the slowest are.
records=$(mktemp) && top_records=$(mktemp) || exit 2
trap 'rm -f "$records" "$top_records"' EXIT
while [ $# -gt 0 ]; do
    case $1 in
    --slowest)
        [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
        slowest=$2
        shift 2
        ;;
    --statuses)
        statuses=yes
        shift
        ;;
    --skips-fail)
        skips_fail=yes
        shift
        ;;
    --failed)
        [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
        printf '%s\037fail\0370\037\037\n' "$2" >>"$records"
        shift 2
        ;;
    --not-run)
        [ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
        printf '%s\037notrun\0370\037\037%s\n' "$2" "$3" >>"$records"
        shift 3
        ;;
    *) break ;;
    esac
done

# Each test case of a report as one line of fields separated by the ASCII
# unit separator, which no field holds and which, unlike a tab, read does
# not fold when a field is empty: its name under the suite's, its status
# (run, fail or notrun), its time in seconds, the nested report it names if
# any, and the reasons its output gives for a skip, joined by "; ". The
# reasons are the lines that start "skipped", as every test script of this
# project writes them (tests/lib.sh).
read_report() {  # read_report SUITE REPORT
    awk -v suite="$1" '
        function unescape(text) {
            gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
            gsub(/&apos;/, "'\''", text); gsub(/&amp;/, "\\&", text)
            return text
        }
        function attribute(line, name,    found) {
            if (!match(line, " " name "=\"[^\"]*\"")) return ""
            found = substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
            return unescape(found)
        }
        /^[\t ]*<testcase / {
            name = attribute($0, "name"); status = attribute($0, "status")
            time = attribute($0, "time"); nested = ""; reasons = ""; message = ""
            in_case = 1
            next
        }
        in_case && /^[\t ]*<skipped / { message = attribute($0, "message") }
        in_case && /^[\t ]*<\/testcase>/ {
            if (status == "notrun" && reasons == "")
                reasons = message == "SKIP_RETURN_CODE=77" || message == "" ? "it gave no reason" : message
            printf "%s/%s\037%s\037%s\037%s\037%s\n", suite, name, status, time, nested, reasons
            in_case = 0
            next
        }
        in_case {
            line = $0
            sub(/^[\t ]*<system-out>/, "", line)
            sub(/<\/system-out>$/, "", line)
            line = unescape(line)
            if (line ~ /^nested report: /) nested = substr(line, 16)
            else if (line ~ /^skipped[a-z ]*: /) {
                sub(/^skipped: /, "", line)
                reasons = reasons (reasons == "" ? "" : "; ") line
            }
        }
    ' "$2"
}

# Adds the records on standard input to the records, a nested report's in
# place of the test that names it, where that test got as far as writing it.
add_records() {
    local name status time nested reasons
    while IFS=$'\037' read -r name status time nested reasons; do
        if [ -n "$nested" ] && [ -f "$nested" ]; then
            read_report "$name" "$nested" | add_records
        else
            printf '%s\037%s\037%s\037\037%s\n' "$name" "$status" "$time" "$reasons" >>"$records"
        fi
    done
}

for suite_report in "$@"; do
    suite=${suite_report%%=*} report=${suite_report#*=}
    [ "$suite" != "$suite_report" ] || { echo "$usage" >&2; exit 2; }
    if [ -f "$report" ]; then
        read_report "$suite" "$report" >>"$top_records"
    else
        printf '%s\037fail\0370\037\037no report was written: %s\n' "$suite" "$report" >>"$records"
    fi
done
add_records <"$top_records"

if [ "$statuses" = yes ]; then
    awk -F'\037' '{ print $1 "\t" $2 "\t" $5 }' "$records"
    exit 0
fi

echo
# A test that did not run is one whose status is neither run nor fail:
# notrun, or disabled.
not_run=$(awk -F'\037' '$2 != "run" && $2 != "fail" { print "  " $1 ": " $5 }' "$records")
if [ -n "$not_run" ]; then
    echo "Not run, each with the reason it gave:"
    echo "$not_run"
    # "(package P)" or "(packages P, Q, R)", as the reasons name them.
    packages=$(awk -F'\037' '$2 != "run" && $2 != "fail" { print $5 }' "$records" |
        grep -o '(packages\? [^)]*)' | sed 's/^(packages\? //; s/)$//; s/, /\n/g' | LC_ALL=C sort -u | tr '\n' ' ')
    if [ -n "$packages" ]; then
        echo "What they need:"
        echo "  apt-get install ${packages% }"
        case " $packages" in
        *:i386\ *) echo "  (a package named :i386 needs 'dpkg --add-architecture i386' and 'apt-get update' first)" ;;
        esac
    fi
else
    echo "No test was skipped."
fi

if [ "$slowest" -gt 0 ] && [ -s "$top_records" ]; then
    echo "Slowest tests:"
    awk -F'\037' '{ printf "%10.1f s  %s\n", $3, $1 }' "$top_records" | LC_ALL=C sort -rn | head -n "$slowest"
fi

if failed=$(awk -F'\037' -v skips_fail=$skips_fail '
        $2 == "fail" { print "  " $1 }
        $2 != "run" && $2 != "fail" && skips_fail == "yes" {
            print "  " $1 ": skipped, which --skips-fail counts as failed: " $5
        }' \
        "$records") && [ -n "$failed" ]; then
    echo "Failed:"
    echo "$failed"
fi
awk -F'\037' -v skips_fail=$skips_fail '
    $2 == "run" { passed++ }
    $2 == "fail" || ($2 != "run" && skips_fail == "yes") { failed++ }
    $2 != "run" && $2 != "fail" && skips_fail != "yes" { skipped++ }
    END {
        printf "total: %d passed, %d failed, %d skipped\n", passed, failed, skipped
        exit failed > 0
    }' "$records"
