#!/usr/bin/env bash
# Runs the release machinery's own tests (tests/machinery) with pytest, by
# Debian's own Python, as packaging/machinery runs the machinery: isolated
# from the caller's Python set-up, and writing no bytecode and no cache of
# pytest's into the checkout.
#
# usage: machinery_tests.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
require /usr/bin/python3 python3
/usr/bin/python3 -IB -c 'import pytest' 2>/dev/null || skip "pytest is not installed (package python3-pytest)"
/usr/bin/python3 -IB -c 'import debian.deb822' 2>/dev/null ||
    skip "python3-debian is not installed (package python3-debian)"
cd "$source_dir" && exec /usr/bin/python3 -IB -m pytest -p no:cacheprovider -q tests/machinery
