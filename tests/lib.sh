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

# The packages ./package makes, one a line, from the table of targets: each
# release preset's, as a shell pattern. A .deb's name is whole; a .tar.gz's
# or a .zip's holds the processor its toolchain file names, left as "*".
release_packages() {  # release_packages SOURCE_DIR
    local version revision preset
    version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$1/CMakeLists.txt")
    revision=$(sed -n '1s/^swap-demo ([^-]*-\([0-9]*\)).*/\1/p' "$1/packaging/debian/changelog")
    [ -n "$version" ] && [ -n "$revision" ] || { echo "no version or Debian revision found in $1" >&2; return 1; }
    for preset in $(cmake -P "$1/cmake/targets.cmake" release-presets); do
        case $preset in
        deb-*) echo "swap-demo_$version-${revision}_${preset#deb-}.deb" ;;
        linux-*) echo "swap-demo-$version-Linux-*.tar.gz" ;;
        windows-*) echo "swap-demo-$version-Windows-*.zip" ;;
        esac
    done
}

# Whether the names on standard input are exactly the packages ./package
# makes: each pattern of release_packages matches one name of its own, and
# no name is left over. Says what does not match.
are_release_packages() {  # are_release_packages SOURCE_DIR <NAMES
    local patterns=() names pattern name left=() matched
    mapfile -t patterns < <(release_packages "$1")
    [ ${#patterns[@]} -gt 0 ] || return 1
    mapfile -t names
    for pattern in "${patterns[@]}"; do
        matched=no left=()
        for name in "${names[@]}"; do
            # shellcheck disable=SC2053 # the pattern is meant to match
            if [ "$matched" = no ] && [[ $name == $pattern ]]; then
                matched=yes
            else
                left+=("$name")
            fi
        done
        [ "$matched" = yes ] || { echo "no package $pattern"; return 1; }
        names=("${left[@]}")
    done
    [ ${#names[@]} -eq 0 ] || { echo "packages that no target makes: ${names[*]}"; return 1; }
}
