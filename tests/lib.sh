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

# How long one run of a program under test may take before it counts as
# hung, unless the caller gives its own limit: a tree whose emulator starts
# slowly gives a longer one (SWAP_DEMO_RUN_TIME_LIMIT).
default_time_limit=30

# A scratch directory, $work, removed when the script exits.
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# link_commands DIR: makes DIR a directory of links to every command on PATH,
# so that a check can take a tool away from a PATH of DIR alone. A name that
# an earlier directory of PATH gave is kept, as PATH finds that one first.
link_commands() {
    local dir path_dirs
    mkdir "$1" || return 1
    IFS=: read -ra path_dirs <<<"$PATH"
    for dir in "${path_dirs[@]}"; do
        [ -d "$dir" ] && ln -s "$dir"/* "$1"/ 2>/dev/null
    done
    return 0
}

# The packages ./package makes, one a line, each named exactly as the tree
# of its package preset packs it: the table of targets names them, for the
# project's version and the Debian revision of the latest changelog entry.
release_packages() {  # release_packages SOURCE_DIR
    cmake -P "$1/cmake/targets.cmake" package-names
}

# Every file ./package writes into dist/, one a line: the packages, the
# record of what built them, and SHA256SUMS, which lists both.
release_files() {  # release_files SOURCE_DIR
    local packages
    packages=$(release_packages "$1") && [ -n "$packages" ] || return 1
    printf '%s\n' "$packages" swap-demo.buildinfo SHA256SUMS
}

# Whether the names on standard input are exactly the files ./package
# writes into dist/, each once. Says which file is missing and which names
# no target makes.
are_release_files() {  # are_release_files SOURCE_DIR <NAMES
    local packages=() names package name left=() matched missing=()
    mapfile -t packages < <(release_files "$1")
    [ ${#packages[@]} -gt 0 ] || return 1
    mapfile -t names
    for package in "${packages[@]}"; do
        matched=no left=()
        for name in "${names[@]}"; do
            if [ "$matched" = no ] && [ "$name" = "$package" ]; then
                matched=yes
            else
                left+=("$name")
            fi
        done
        [ "$matched" = yes ] || missing+=("$package")
        names=("${left[@]}")
    done
    [ ${#missing[@]} -eq 0 ] || echo "no file ${missing[*]}"
    [ ${#names[@]} -eq 0 ] || echo "files that no target makes: ${names[*]}"
    [ ${#missing[@]} -eq 0 ] && [ ${#names[@]} -eq 0 ]
}

# A clone of SOURCE_DIR's commit at DEST, with the changes not yet committed
# laid over it, so that what is built there is the source as it stands; its
# files are dated when it is made.
copy_checkout() {  # copy_checkout SOURCE_DIR DEST
    git clone --quiet "$1" "$2" &&
        (cd "$1" && git ls-files -z --cached --others --exclude-standard |
            tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
        tar -xmf - -C "$2" &&
        (cd "$1" && git ls-files -z --deleted) | (cd "$2" && xargs -0 rm -f --)
}
