#!/usr/bin/env bash
# Reads the list of the packages that building, testing and releasing need,
# tools/packages.txt, which says what each column holds.
#
# usage: packages.sh packages NEED...  each package that any of the NEEDs
#                                      needs, once, one a line
#        packages.sh tools NEED...     "TOOL PACKAGE" of each command that
#                                      any of the NEEDs needs, one a line
set -u
list=$(dirname "${BASH_SOURCE[0]}")/packages.txt
if [ $# -lt 2 ] || { [ "$1" != packages ] && [ "$1" != tools ]; }; then
    echo "usage: $0 packages NEED... | tools NEED..." >&2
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
