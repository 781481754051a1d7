# What every test script shares; each sources it first:
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# A script ends with status 0 when every check passed, 1 when one failed,
# and 77, which CTest reports as a skip, when a tool a check needs is
# missing. A skip always names the Debian package that brings the tool, so
# that whoever reads it knows what to install.

failed=0
fail() { echo "$*"; failed=1; }

# Ends the script at once as a skip, saying why.
skip() {
    echo "skipped: $*"
    exit 77
}

# require TOOL PACKAGE: skips the whole script when TOOL is not installed.
require() { command -v "$1" >/dev/null || skip "$1 is not installed (package $2)"; }

# have TOOL PACKAGE: whether TOOL is installed. A missing one is noted, once
# however many checks need it, so that the checks that can run still run and
# finish reports the rest as a skip.
missing_tools=()
have() {
    command -v "$1" >/dev/null && return 0
    local missing="$1 (package $2)" noted
    for noted in "${missing_tools[@]}"; do
        [ "$noted" = "$missing" ] && return 1
    done
    missing_tools+=("$missing")
    return 1
}

# Exits 1 when a check failed, 77 when none failed but some could not run
# for want of a tool, and 0 otherwise.
finish() {
    [ "$failed" -eq 0 ] || exit 1
    if [ ${#missing_tools[@]} -gt 0 ]; then
        echo "skipped the checks that need: ${missing_tools[*]}"
        exit 77
    fi
    exit 0
}

# A scratch directory, $work, removed when the script exits.
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
