# An apt of its own, which fetches Debian's packages from this machine's
# sources without touching this machine's apt or dpkg: its lists, status and
# cache are kept apart, and it never runs dpkg, so that this machine's dpkg
# never learns of what it fetches (a foreign architecture above all). The
# scripts that fetch packages into a cache source this file:
#   . "$(dirname "${BASH_SOURCE[0]}")/private-apt.sh"    (from packaging/debian)
# packaging/debian/symbols.sh fetches the libraries of each foreign
# architecture, packaging/sources.sh the sources of the libraries that the
# programs embed, and packaging/debian/toolchain-system.sh asks the versions
# of the cross toolchain that its Debian 13 system is made with.

# The command that fetches into a cache, as it can be pasted: SCRIPT, made
# absolute, with the arguments given, and the cache's variable where the
# caller set it.
fetch_command() {  # fetch_command VARIABLE SCRIPT ARGUMENT...
    local variable=$1 script
    script=$(realpath -- "$2")
    shift 2
    [[ -z ${!variable-} ]] || printf '%s=%q ' "$variable" "${!variable}"
    printf '%q fetch' "$script"
    printf ' %q' "$@"
    echo
}

# Points the current entry of a cache's DIR at the entry KEY, in one rename,
# so that a build reading it meanwhile finds the one entry or the other,
# and removes the entries no longer current, each named for its versions.
point_current() {  # point_current DIR KEY
    local entry
    ln -sfn "$2" "$1/.current"
    mv -T "$1/.current" "$1/current"
    for entry in "$1"/*=*; do
        [[ ${entry##*/} == "$2" ]] || rm -rf -- "$entry"
    done
}

# Makes the private apt of ARCH in DIR: its state in DIR/apt, and
# DIR/downloads for what it downloads. DIR is a directory of its own, not in
# a cache, which may lie in a home that no one else can enter: apt, run by
# root, downloads as its own user, _apt. An empty status, so that apt knows
# of no installed package, and no hook of this machine's apt configuration:
# they are there for its own updates, which this is not.
private_apt_init() {  # private_apt_init DIR ARCH
    local apt=$1/apt downloads=$1/downloads
    chmod 755 "$1"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$downloads"
    touch "$apt/status"
    [[ $(id -u) -ne 0 ]] || chown _apt "$downloads"
    cat >"$apt/apt.conf" <<EOF
APT::Architecture "$2";
APT::Architectures { "$2"; };
Dir::State::Lists "$apt/lists";
Dir::State::status "$apt/status";
Dir::Cache "$apt/cache";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
EOF
}

# Runs apt-get as the private apt of APT_DIR (DIR/apt above). Its warnings
# fail the fetch as its errors do: a source it could not read would leave
# the packages to fewer sources than this machine's.
private_apt() {  # private_apt APT_DIR ARGUMENT...
    local apt=$1 log=$1/apt.log
    shift
    apt-get -q -c "$apt/apt.conf" "$@" >"$log" 2>&1 || { cat "$log" >&2; return 1; }
    ! grep '^[WE]: ' "$log" >&2
}

# Where this machine's release has no package that is wanted (Debian 13
# releases an architecture that Debian 12 does not, and a package's version
# may be a later release's), the packages come from a later release that
# has: the archive's own suites stable, then testing, the first that holds
# it, through copies of this machine's sources that name that suite in
# place of this release. What this machine's release has keeps to it, so
# that its packages never change with this fallback.
later_suites=(stable testing)

# Points the private apt of APT_DIR at SUITE instead of this machine's
# release, and its updates and security suites at SUITE's.
use_suite() {  # use_suite APT_DIR SUITE
    local apt=$1 suite=$2 this file
    this=$(. /etc/os-release && echo "${VERSION_CODENAME-}")
    [[ -n $this ]] || { echo "$0: this machine's release has no codename to replace" >&2; return 1; }
    rm -rf "$apt/sources.list.d" "$apt/lists"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial"
    : >"$apt/sources.list"
    [[ ! -f /etc/apt/sources.list ]] || sed "s/\b$this\b/$suite/g" /etc/apt/sources.list >"$apt/sources.list"
    for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ ! -f $file ]] || sed "s/\b$this\b/$suite/g" "$file" >"$apt/sources.list.d/${file##*/}"
    done
    grep -q '^Dir::Etc::sourcelist' "$apt/apt.conf" ||
        printf 'Dir::Etc::sourcelist "%s";\nDir::Etc::sourceparts "%s";\n' \
            "$apt/sources.list" "$apt/sources.list.d" >>"$apt/apt.conf"
}

# SUITE's codename, where its Release file, as the private apt of APT_DIR
# has read it, names ARCH among its architectures; fails where it does not.
suite_holding() {  # suite_holding APT_DIR SUITE ARCH
    local release
    for release in "$1/lists/"*"_dists_$2_InRelease" "$1/lists/"*"_dists_$2_Release"; do
        [[ -f $release ]] || continue
        if sed -n 's/^Architectures: //p' "$release" | tr ' ' '\n' | grep -qx "$3"; then
            sed -n 's/^Codename: //p' "$release" | head -n 1
            return 0
        fi
    done
    return 1
}
