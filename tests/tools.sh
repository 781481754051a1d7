#!/usr/bin/env bash
# Reads the list of the packages that building, testing and releasing need,
# tests/tools.txt, which says what each column holds.
#
# usage: tools.sh packages NEED...  each package that any of the NEEDs needs,
#                                   once, one a line
#        tools.sh tools NEED...     "TOOL PACKAGE" of each command that any
#                                   of the NEEDs needs, one a line
#        tools.sh needs             each package once, a tab and what needs
#                                   it ("test, release"), one a line
set -u
list=$(dirname "${BASH_SOURCE[0]}")/tools.txt
if [ "$#:${1-}" = 1:needs ]; then
    awk '!/^#/ && NF {
            if (!($2 in needs)) order[++count] = $2
            for (i = 3; i <= NF; i++)
                if (!index(", " needs[$2] ", ", ", " $i ", ")) needs[$2] = needs[$2] (needs[$2] == "" ? "" : ", ") $i
        }
        END { for (i = 1; i <= count; i++) print order[i] "\t" needs[order[i]] }' "$list"
    exit
fi
if [ $# -lt 2 ] || { [ "$1" != packages ] && [ "$1" != tools ]; }; then
    echo "usage: $0 packages NEED... | tools NEED... | needs" >&2
    exit 2
fi
awk -v what="$1" -v needs=" ${*:2} " '
    !/^#/ && NF {
        for (i = 3; i <= NF; i++) {
            if (!index(needs, " " $i " ")) continue
            if (what == "tools" && $1 != "-") print $1, $2
            else if (what == "packages" && !seen[$2]++) print $2
            next
        }
    }' "$list"
