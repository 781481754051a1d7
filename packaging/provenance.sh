#!/usr/bin/env bash
# What each packed program holds of other projects' code, and what their
# licences ask of a copy of it: derived from the program's own link, so that
# no list of libraries is written by hand and a new target, or a library
# that a link takes anew, gets its notices with no further change.
#
# The link of every program that a .tar.gz or .zip packs writes a map
# (packaging/notices.cmake): each object file the linker loaded and each
# archive member it took. Each of them maps to the Debian package that
# ships it, and that package to the source package and version of the code
# inside it:
# - a file of the program's own build tree is the program's own code;
# - a file in a package tree that packaging/swap_demo_release/symbols.py
#   unpacked into its cache is that package's, as the tree's DEBIAN/control
#   names it;
# - a file of a Debian 13 system that
#   packaging/swap_demo_release/toolchain_system.py made, whose toolchain a
#   target builds with, is the package's that the system's own dpkg lists
#   it for;
# - any other file is the installed package's that dpkg lists it for. A
#   package whose Built-Using names the sources it was built from (a cross
#   toolchain's libraries: libc6-dev-armhf-cross is cross-toolchain-base's,
#   built from glibc) holds their code, not its own source's; where it
#   names several, the one that this machine's package of the same name
#   (libc6-dev) is built from.
# That gives a table, one row for each file linked, which the build keeps
# beside the map and makes the notices packed beside the program from; a
# release takes the sources it must carry and its bill of materials from
# the same table (packaging/release.sh).
#
# A source package's licence, and what that licence asks of a copy of a
# program that holds its code, are the table of licences below. A source
# that it does not know, or a file linked that no package ships, leaves the
# notices incomplete: the program still builds and installs, as a user's
# plain build on a system whose toolchain is newer than this table must,
# its notices say what they lack, the build says so in one line, and the
# tree keeps the reason in BUILD_DIR/swap-demo.incomplete, for which
# current (and so every release) refuses it, so that a library new to a
# link is looked at before anything that holds it is released. Any other
# failure to derive the table fails the build.
#
# usage: provenance.sh table BUILD_DIR [OUTPUT PACKAGE PROGRAM PRESET [--crlf]]
#            derives the table of BUILD_DIR's program into
#            BUILD_DIR/swap-demo.embedded, and from it the notices, as
#            notices below writes them, where their arguments follow: the
#            build does both after every link, and a table just derived
#            needs no check against the installed packages; where the
#            notices would be incomplete (above), it says why in one line
#            and writes notices that say so instead
#        provenance.sh embedded BUILD_DIR
#            the table, tab-separated, one row a file linked: kind (own or
#            library), source, source version, licence, what the licence
#            asks (own, nothing, notice or source), package, its version,
#            its architecture, its synopsis, where it is unpacked (/ for an
#            installed package), its copyright file, the file linked, the
#            members taken from it ("-" for an object file), the licence
#            text to supply ("-" for none), the package that ships the
#            source ("-" for none); fails where the table is older than the
#            link or a package has changed since
#        provenance.sh current TREE...
#            fails, naming the first, unless each tree's table holds as
#            embedded asks: what a release checks once of every tree whose
#            table it reads
#        provenance.sh libraries BUILD_DIR
#            each library that the program holds, as libraries below gives it
#        provenance.sh notices BUILD_DIR OUTPUT PACKAGE PROGRAM PRESET [--crlf]
#            writes the notices of BUILD_DIR's program, packed in PACKAGE
#            (the file's name without its extension) as PROGRAM (its path
#            there) and built by PRESET, with CR LF line ends if asked
#        provenance.sh check-notices BUILD_DIR NOTICES
#            fails, naming what is missing, unless NOTICES names every
#            library that BUILD_DIR's program holds, at its version, with
#            the packages it came from and where its source is
#   libraries and check-notices take "-" for BUILD_DIR to read the table
#   on standard input, as embedded gave it.
#        provenance.sh kernels TREE...
#            the README's row of each Linux program's oldest kernel
#        provenance.sh check-kernels README TREE...
#            fails unless README's table of kernels gives each Linux
#            program's row as its ELF note gives it
#        provenance.sh shipped-sources
#            "SOURCE PACKAGE" for each source package whose source a release
#            carries, and the Debian package that ships it
# Sourced, as packaging/release.sh sources it, the script only defines its
# functions: a release asks their questions of every tree it packs, each
# tree's table read and checked once, and a process for each question of
# each tree would cost it more than all of the questions.
set -euo pipefail
shopt -s inherit_errexit
# What the tools here read and write does not follow the caller's locale.
export LC_ALL=C
usage="usage: $0 table BUILD_DIR [OUTPUT PACKAGE PROGRAM PRESET [--crlf]] | embedded BUILD_DIR | current TREE... | libraries BUILD_DIR | notices BUILD_DIR OUTPUT PACKAGE PROGRAM PRESET [--crlf] | check-notices BUILD_DIR NOTICES | kernels TREE... | check-kernels README TREE... | shipped-sources"
here=$(dirname "${BASH_SOURCE[0]}")

# The table of licences, one row for each source package whose code a
# program may hold, by its Debian name. Columns:
#   source    the Debian source package
#   asks      what its licence asks of a copy of a program that holds its
#             code: own (the program's own code, whose licence is LICENSE),
#             nothing, notice (its copyright notices and its licence's
#             text, which the package's Debian copyright file, copied
#             whole, holds) or source (those, the licence's text from
#             /usr/share/common-licenses, the source itself, and the means
#             to relink the program with a changed library)
#   text      the file of /usr/share/common-licenses that gives the
#             licence's text; "-" where the copyright file holds it or none
#             is asked for
#   shipped   the Debian package that ships the source as Debian builds
#             it, which a release carries; "-" where none is asked for
#   licence   its licence, as an SPDX expression
# glibc's LGPL asks for the source and the means to relink (its section 6),
# and its copyright file holds the Berkeley notices of the members that a
# static program links (gmon's prof-freq.c, libio's filedoalloc.c), whose
# licences ask a binary copy to reproduce them. GCC's runtime libraries are
# under the GCC Runtime Library Exception, which asks nothing of a program
# linked with them, in every major version since GCC 4.4: each that a
# supported Debian's toolchain links has its row (Debian 12's gcc-12,
# Debian 13's gcc-14). mingw-w64's runtime is under the ZPL 2.1 where its
# source carries no public-domain dedication, and the ZPL asks a binary
# copy to reproduce its notice.
IFS= read -r -d '' licences <<'EOF' || true
    swap-demo own     -        -            MIT
    glibc     source  LGPL-2.1 glibc-source LGPL-2.1-or-later
    gcc-12    nothing -        -            GPL-3.0-or-later WITH GCC-exception-3.1
    gcc-14    nothing -        -            GPL-3.0-or-later WITH GCC-exception-3.1
    mingw-w64 notice  -        -            ZPL-2.1
EOF
licences=${licences%$'\n'}

# dpkg's database of the system under ROOT: this machine's, /, or a Debian
# 13 system of the toolchains' cache. The table reads its lists of the
# files of each installed package for a file's package: dpkg-query --search
# reads the whole database for any question, a second here, and each
# tree's build asks it.
dpkg_database() {  # dpkg_database ROOT
    if [[ $1 == / ]]; then
        echo "${DPKG_ADMINDIR:-/var/lib/dpkg}"
    else
        echo "$1/var/lib/dpkg"
    fi
}

fail() { echo "$0: $*" >&2; exit 1; }

# Ends the derivation of a table whose notices would be incomplete, for one
# of the two reasons above, with the reason on descriptor 3, which table
# keeps, and a status that no other failure gives.
incomplete_status=3
incomplete() { echo "$*" >&3; exit "$incomplete_status"; }

# Sets the variable RESULT to the row of the table of licences for SOURCE,
# or to nothing. The table is derived in the script's own process, as a
# process for each question of each package would cost more than the rest.
licence_row() {  # licence_row RESULT SOURCE
    local line
    printf -v "$1" '%s' ''
    while read -r line; do
        [[ ${line%% *} != "$2" ]] || { printf -v "$1" '%s' "$line"; return; }
    done <<<"$licences"
}

# A value of BUILD_DIR's CMake cache.
cache_value() {  # cache_value BUILD_DIR NAME
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# Whether the bytes given in hexadecimal begin as text does: four
# printable characters or white space.
text_start() {  # text_start HEX
    local offset byte
    for offset in 0 2 4 6; do
        byte=${1:offset:2}
        [[ $byte == [2-7][0-9a-f] || $byte == 0[9ad] ]] || return 1
    done
}

# Each file that the link of BUILD_DIR's program took, as "MEMBERS<tab>PATH":
# every archive member that the map lists as included, counted by archive,
# and every object file that the linker loaded ("-" for its members). An
# archive loaded is counted by its members alone; a linker script or a
# shared library that it loaded puts nothing into the program. Relative
# paths are the build tree's, where the linker ran.
linked_files() {  # linked_files BUILD_DIR
    local map=$1/swap-demo.map members count loaded
    [[ -f $map ]] || fail "$1 has no map of its program's link, $map: build the tree"
    # The files loaded stand on lines of their own, after "LOAD "; each
    # member included, at the start of a line of the map's first section, as
    # ARCHIVE(MEMBER), of an archive loaded. An archive's path may hold
    # spaces, as a cache's under a home does, so the map is read twice: the
    # files loaded first, then each line that starts with one of them and a
    # parenthesis; a line that starts as a member of a path without spaces
    # that was never loaded is a map that cannot be read. The map's
    # headings are in the linker's language, which the locale chooses, and
    # so are not read.
    members=$(awk -v OFS='\t' '
        NR == FNR { if (/^LOAD /) loaded[substr($0, 6)] = 1; next }
        /^LOAD / { file = substr($0, 6); if (!(file in printed)) { printed[file] = 1; print "-", file }; next }
        /^[^ ]/ {
            archive_found = ""; prefix = ""; rest = $0
            while ((at = index(rest, "(")) > 0) {
                prefix = prefix substr(rest, 1, at - 1)
                rest = substr(rest, at + 1)
                if (prefix in loaded && index(rest, ")") > 1) { archive_found = prefix; break }
                prefix = prefix "("
            }
            if (archive_found != "") {
                entry = archive_found "(" substr(rest, 1, index(rest, ")") - 1) ")"
                if (!(entry in seen)) { seen[entry] = 1; archive[++count] = archive_found }
            } else if (match($0, /^[^ (]+\([^ )]+\)/)) {
                archive[++count] = substr($0, 1, index($0, "(") - 1)
            }
        }
        END {
            for (i = 1; i <= count; i++) {
                if (!(archive[i] in loaded)) { print "an archive member of a file not loaded: " archive[i] > "/dev/stderr"; exit 1 }
                members[archive[i]]++
            }
            for (file in members) print members[file], file
        }' "$map" "$map")
    local -a files=()
    while IFS=$'\t' read -r count loaded; do
        [[ $loaded == /* ]] || loaded=$1/$loaded
        if [[ $count != - ]]; then
            printf '%s\t%s\n' "$count" "$loaded"
        elif [[ -f $loaded ]]; then
            files+=("$loaded")
        elif [[ $loaded != *" "* ]]; then
            # The linker's own pieces ("dll stuff", "linker stubs") are no
            # file; any other is gone since.
            fail "the link of $1 loaded $loaded, which is not there any more: build the tree again"
        fi
    done <<<"$members"
    [[ ${#files[@]} -gt 0 ]] || return 0
    # The first 18 bytes of each file loaded, in hexadecimal, one line a file
    # (each is longer): its magic number and an ELF file's type, 2 bytes at
    # 16. Only a relocatable object is linked in whole: an archive's members
    # are counted above, a linker script is text, whose first bytes are
    # printable, and anything else is an object of a format without a magic
    # number of its own, as COFF is.
    local kinds i kind
    kinds=$(head -q -c 18 -- "${files[@]}" | od -An -v -tx1 -w18 | tr -d ' ')
    mapfile -t kinds <<<"$kinds"
    [[ ${#kinds[@]} -eq ${#files[@]} ]] || fail "cannot read what each file that $1's link loaded is"
    for i in "${!files[@]}"; do
        kind=${kinds[$i]}
        case $kind in
        213c617263683e0a* | 213c7468696e3e0a*) continue ;;
        7f454c46??01*) [[ ${kind:32:4} == 0100 ]] || continue ;;
        7f454c46??02*) [[ ${kind:32:4} == 0001 ]] || continue ;;
        *) text_start "$kind" && continue ;;
        esac
        printf '%s\t%s\n' - "${files[$i]}"
    done
}

# The package installed in the system under ROOT that its dpkg lists each
# path given for, one line for each: "PATH<tab>PACKAGE", or "PACKAGE:ARCH"
# where dpkg names it so, PATH resolved. A path is sought as the linker
# named it, resolved and not, within ROOT, and with /usr/lib as /lib, as
# packages from before the merge of /usr list it.
dpkg_owners() {  # dpkg_owners ROOT PATH...
    local root=$1 lists
    shift
    lists=$(dpkg_database "$root")/info
    local -a resolved=() normal=()
    mapfile -t resolved < <(realpath -e -- "$@")
    mapfile -t normal < <(realpath -ms -- "$@")
    [[ ${#resolved[@]} -eq $# ]] || fail "cannot resolve the paths that the link took: $*"
    local -a inside=("${resolved[@]}" "${normal[@]}")
    [[ $root == / ]] || inside=("${inside[@]#"$root"}")
    local i candidate line found count=$#
    declare -A owner=()
    while IFS= read -r line; do
        # "DIR/libc6-dev:amd64.list:/usr/lib/x86_64-linux-gnu/libc.a"
        candidate=${line#*.list:}
        line=${line%%.list:*}
        owner[$candidate]=${owner[$candidate]-${line##*/}}
    done < <(printf '%s\n' "${inside[@]}" "${inside[@]#/usr}" | grep -HxFf - "$lists"/*.list || true)
    for i in "${!resolved[@]}"; do
        found=
        for candidate in "${inside[$i]}" "${inside[$((i + count))]}" "${inside[$i]#/usr}" "${inside[$((i + count))]#/usr}"; do
            [[ -n $found ]] || found=${owner[$candidate]-}
        done
        if [[ -z $found && $root == / ]]; then
            incomplete "no installed package ships ${resolved[$i]}, which the link took"
        elif [[ -z $found ]]; then
            incomplete "no package of the Debian system $root ships ${resolved[$i]}, which the link took"
        fi
        printf '%s\t%s\n' "${resolved[$i]}" "$found"
    done
}

# Sets the variable RESULT to the source package and version of the code
# that a package holds, as "SOURCE VERSION", from its name, its source and
# that source's version, and its Built-Using.
code_source() {  # code_source RESULT PACKAGE SOURCE SOURCE_VERSION BUILT_USING
    local result=$1 package=$2 built_using=$5 native= wanted item items entry entries=()
    local clause='^([^ ]*) \(= ([^)]*)\)$' cross='^(.*)-[a-z0-9]*-cross$'
    [[ -n $built_using ]] || { printf -v "$result" '%s' "$3 $4"; return; }
    # Each "SOURCE (= VERSION)" of the list, as "SOURCE VERSION".
    IFS=, read -ra items <<<"$built_using"
    for item in "${items[@]}"; do
        item=${item#"${item%%[! ]*}"}
        [[ ! $item =~ $clause ]] || entries+=("${BASH_REMATCH[1]} ${BASH_REMATCH[2]}")
    done
    if [[ ${#entries[@]} -eq 1 ]]; then
        printf -v "$result" '%s' "${entries[0]}"
        return
    fi
    # A cross toolchain's package is named for the package it is built as,
    # followed by the architecture and "-cross".
    [[ ! $package =~ $cross ]] || native=${BASH_REMATCH[1]}
    [[ -n $native ]] && wanted=$(dpkg-query --show --showformat='${source:Package}' "$native" 2>/dev/null) ||
        fail "$package names several sources in its Built-Using, $built_using, and no installed package says which of them it holds"
    for entry in "${entries[@]}"; do
        [[ ${entry%% *} == "$wanted" ]] && { printf -v "$result" '%s' "$entry"; return; }
    done
    fail "$package's Built-Using, $built_using, names no $wanted, which $native is built from"
}

# Each package's copyright file under its ROOT (/ or a package tree), the
# links of the documentation directories resolved within ROOT, one line for
# each "ROOT<tab>PACKAGE" on standard input; an empty line where there is
# none.
copyright_files() {  # copyright_files <ROOTS_AND_PACKAGES
    local -a roots=() candidates=() resolved=()
    local root package i
    while IFS=$'\t' read -r root package; do
        roots+=("$root")
        candidates+=("$root/usr/share/doc/$package/copyright")
    done
    [[ ${#candidates[@]} -gt 0 ]] || return 0
    mapfile -t resolved < <(realpath -m -- "${candidates[@]}")
    for i in "${!roots[@]}"; do
        if [[ -f ${resolved[$i]} && (${roots[$i]} == / || ${resolved[$i]} == "${roots[$i]}"/*) ]]; then
            echo "${resolved[$i]}"
        else
            echo
        fi
    done
}

# Each package's fields, of those installed in the system under ROOT, one
# line for each, separated by the unit separator, as any of them may be
# empty: the name by which dpkg lists it, then Package, Architecture,
# Version, the source, the source's version, Built-Using, the synopsis and
# ROOT (where it is unpacked).
installed_packages() {  # installed_packages ROOT PACKAGE...
    local root=$1
    shift
    dpkg-query --admindir="$(dpkg_database "$root")" --show --showformat='${Package}:${Architecture}\t${Package}\t${Architecture}\t${Version}\t${source:Package}\t${source:Version}\t${Built-Using}\t${binary:Synopsis}\n' "$@" |
        awk -v root="$root" '{ $0 = $0 "\t" root; line = $0; gsub(/\t/, "\037", line); print line
            sub(/:[^:\t]*\t/, "\t"); gsub(/\t/, "\037"); print }'
}

# The same fields of the package unpacked in TREE, from its DEBIAN/control;
# "Source: glibc (2.36-9)" where the source's version is not the binary's.
tree_package() {  # tree_package TREE
    awk -v tree="$1" -v OFS='\037' '
        match($0, /^[A-Za-z-]+:/) { name = tolower(substr($0, 1, RLENGTH - 1)); value = substr($0, RLENGTH + 1)
            sub(/^[ \t]+/, "", value); if (!(name in field)) field[name] = value }
        END {
            source = field["source"] == "" ? field["package"] : field["source"]
            version = field["version"]
            if (match(source, / \(.*\)$/)) { version = substr(source, RSTART + 2, RLENGTH - 3); source = substr(source, 1, RSTART - 1) }
            print tree, field["package"], field["architecture"], field["version"], source, version,
                field["built-using"], field["description"], tree
        }' "$1/DEBIAN/control"
}

# The table of BUILD_DIR's program (the usage above gives its columns).
derive_table() {  # derive_table BUILD_DIR
    local build_dir version cache systems linked
    build_dir=$(realpath -- "$1")
    version=$(cache_value "$build_dir" CMAKE_PROJECT_VERSION)
    # The caches of Debian's packages that the tree's toolchain file took a
    # library or a toolchain from, as its CMake cache names them: a native
    # tree takes none, and its build needs nothing of the release
    # machinery to say so.
    cache=$(cache_value "$build_dir" SWAP_DEMO_SYMBOLS_CACHE)
    [[ -z $cache || ! -d $cache ]] && cache= || cache=$(realpath -- "$cache")
    systems=$(cache_value "$build_dir" SWAP_DEMO_TOOLCHAIN_SYSTEMS_CACHE)
    [[ -z $systems || ! -d $systems ]] && systems= || systems=$(realpath -- "$systems")
    linked=$(linked_files "$build_dir")
    [[ -n $linked ]] || fail "the map of $build_dir's link names no file"
    # Each file, resolved, with its members, and what it is: the program's
    # own, a file of a package tree of the symbols cache (that tree), or a
    # package's installed in a system, this machine or one of the
    # toolchains' cache, its entry's root/ ("ROOT|PACKAGE", PACKAGE as its
    # dpkg lists it). The files of each system are gathered by its root.
    local -a members=() linked_paths=() paths=()
    local count path dir root
    declare -A owner_of=() fields_of=() installed=()
    while IFS=$'\t' read -r count path; do
        members+=("$count")
        linked_paths+=("$path")
    done <<<"$linked"
    mapfile -t paths < <(realpath -e -- "${linked_paths[@]}")
    [[ ${#paths[@]} -eq ${#members[@]} ]] || fail "cannot resolve the paths that $build_dir's link took"
    for path in "${paths[@]}"; do
        if [[ $path == "$build_dir"/* ]]; then
            owner_of[$path]=own
        elif [[ -n $cache && $path == "$cache"/* ]]; then
            dir=${path%/*}
            while [[ $dir == "$cache"/* && ! -f $dir/DEBIAN/control ]]; do dir=${dir%/*}; done
            [[ $dir == "$cache"/* ]] || fail "$path lies in the cache of Debian's packages, $cache, but in no package's tree"
            owner_of[$path]=$dir
            if [[ -z ${fields_of[$dir]-} ]]; then
                fields_of[$dir]=$(tree_package "$dir")
                fields_of[$dir]=${fields_of[$dir]#*$'\037'}
            fi
        elif [[ -n $systems && $path == "$systems"/*/*/root/* ]]; then
            # TRIPLET/ENTRY/root/, as neither holds a "/".
            root=${path#"$systems"/}
            root=${root%%/root/*}
            installed[$systems/$root/root]+=$path$'\n'
        else
            installed[/]+=$path$'\n'
        fi
    done
    local owners owner packages line
    local -a system_paths=()
    for root in "${!installed[@]}"; do
        mapfile -t system_paths <<<"${installed[$root]%$'\n'}"
        declare -A owners_named=()
        owners=$(dpkg_owners "$root" "${system_paths[@]}")
        while IFS=$'\t' read -r path owner; do
            owner_of[$path]=$root\|$owner
            owners_named[$owner]=1
        done <<<"$owners"
        packages=$(installed_packages "$root" "${!owners_named[@]}")
        while IFS= read -r line; do
            fields_of[$root|${line%%$'\037'*}]=${line#*$'\037'}
        done <<<"$packages"
    done
    for owner in "${owner_of[@]}"; do
        [[ $owner == own || -n ${fields_of[$owner]-} ]] || fail "dpkg knows no package ${owner#*|}"
    done
    # Each package's source, licence and copyright file, once for each: the
    # copyright files of all of them resolved at once.
    local key package arch package_version source source_version built_using synopsis root code
    local row asks text shipped licence copyright copyrights described_row
    local -a keys=("${!fields_of[@]}")
    declare -A described=()
    copyrights=$(for key in "${keys[@]}"; do
        IFS=$'\037' read -r package _ _ _ _ _ _ root <<<"${fields_of[$key]}"
        printf '%s\t%s\n' "$root" "$package"
    done | copyright_files)
    local -a copyright_of=()
    mapfile -t copyright_of <<<"$copyrights"
    local i
    for i in "${!keys[@]}"; do
        key=${keys[$i]}
        IFS=$'\037' read -r package arch package_version source source_version built_using synopsis root \
            <<<"${fields_of[$key]}"
        code_source code "$package" "$source" "$source_version" "$built_using"
        read -r source source_version <<<"$code"
        licence_row row "$source"
        [[ -n $row ]] || incomplete "the program holds code of $package $package_version, whose source," \
            "$source $source_version, the table of licences of ${BASH_SOURCE[0]} does not know (give it a row, once" \
            "its licence and what that asks of a copy of the program are known)"
        read -r _ asks text shipped licence <<<"$row"
        copyright=${copyright_of[$i]-}
        [[ -n $copyright || $asks == nothing ]] ||
            fail "$package has no copyright file under $root, whose notices $source's licence asks a copy to reproduce"
        printf -v described_row '%s\t' library "$source" "$source_version" "$licence" "$asks" "$package" \
            "$package_version" "$arch" "$synopsis" "$root" "${copyright:--}"
        described[$key]=$described_row$'\037'"$text"$'\t'"$shipped"
    done
    licence_row row swap-demo
    read -r _ asks text shipped licence <<<"$row"
    printf -v described_row '%s\t' own swap-demo "$version" "$licence" "$asks" - - - - - -
    described[own]=$described_row$'\037'"$text"$'\t'"$shipped"
    for i in "${!paths[@]}"; do
        key=${owner_of[${paths[$i]}]}
        printf '%s%s\t%s\t%s\n' "${described[$key]%%$'\037'*}" "${paths[$i]##*/}" "${members[$i]}" \
            "${described[$key]#*$'\037'}"
    done | LC_ALL=C sort -t $'\t' -k 2,2 -k 3,3 -k 6,6 -k 12,12
}

# Fails unless the table that each TREE's build derived still holds: it is
# not older than the link, and each package is at the version it had then.
# The installed packages' versions come from one question of dpkg for all
# the tables, as a release asks it of every tree it packs.
current() {  # current TREE...
    local tree installed changed tables=()
    for tree in "$@"; do
        [[ ! -f $tree/swap-demo.incomplete ]] ||
            fail "the notices of $tree's program are incomplete, as $(<"$tree/swap-demo.incomplete"): a release packs no" \
                "program whose notices are not whole"
        # A tree configured without dpkg-query, or with its notices turned
        # off, links without a map, and building it again makes none.
        [[ -f $tree/swap-demo.map ]] ||
            fail "$tree derives no notices of what its program holds: its configure found no dpkg-query, or" \
                "SWAP_DEMO_NOTICES is OFF; a release packs no program without them"
        [[ -f $tree/swap-demo.embedded && ! $tree/swap-demo.map -nt $tree/swap-demo.embedded ]] ||
            fail "$tree has no table of what its program holds, or one older than its link: build the tree"
        tables+=("$tree/swap-demo.embedded")
    done
    # "ROOT|PACKAGE:ARCH<tab>VERSION" of each package installed now in a
    # system, this machine or one of the toolchains' cache, that the tables
    # name; an unpacked package's tree is read below.
    local root roots
    installed=
    roots=$(awk -F '\t' '$1 == "library" { print $10 }' "${tables[@]}" | LC_ALL=C sort -u)
    while IFS= read -r root; do
        [[ $root == / || ! -f $root/DEBIAN/control ]] || continue
        installed+=$(awk -F '\t' -v root="$root" '$1 == "library" && $10 == root { print $6 ":" $8 }' "${tables[@]}" |
            LC_ALL=C sort -u | xargs -r dpkg-query --admindir="$(dpkg_database "$root")" --show \
                --showformat="$root|\${Package}:\${Architecture}\t\${Version}\n" 2>/dev/null || true)$'\n'
    done <<<"$roots"
    # "TABLE<tab>  PACKAGE:ARCH: VERSION then, VERSION now" of each package
    # that has changed since its table was derived.
    changed=$(awk -F '\t' -v installed="$installed" '
        BEGIN { count = split(installed, lines, "\n"); for (i = 1; i <= count; i++) { split(lines[i], f, "\t"); now[f[1]] = f[2] } }
        FNR == 1 { delete seen }
        $1 == "library" && !seen[$10 "|" $6 ":" $8]++ {
            key = $6 ":" $8
            version = now[$10 "|" key]
            if ((getline line < ($10 "/DEBIAN/control")) > 0) {
                version = "none"
                do { if (line ~ /^Version: /) version = substr(line, 10) } while ((getline line < ($10 "/DEBIAN/control")) > 0)
                close($10 "/DEBIAN/control")
            }
            if (version != $7) print FILENAME "\t  " key ": " $7 " then, " (version == "" ? "none" : version) " now"
        }' "${tables[@]}")
    [[ -n $changed ]] || return 0
    tree=${changed%%$'\t'*}
    tree=${tree%/swap-demo.embedded}
    fail "the packages that $tree's program was linked with have changed since: build the tree again"$'\n'"$(
        awk -F '\t' -v table="$tree/swap-demo.embedded" '$1 == table { print $2 }' <<<"$changed")"
}

# The table that BUILD_DIR's build derived, as long as it still holds.
embedded() {  # embedded BUILD_DIR
    current "$1"
    cat -- "$1/swap-demo.embedded"
}

# Each library that the table on standard input holds, one a line,
# tab-separated: its source package, version, licence, what the licence
# asks, the release's file of its source ("-" for none), and the packages
# that its code came from, each with the files that the program holds parts
# of ("PACKAGE VERSION (ARCH): FILE, ARCHIVE (N of its members)"),
# separated by "; ". The notices, their check and the bill of materials
# all say this of each library.
libraries() {
    awk -F '\t' -v OFS='\t' '$1 == "library" {
        key = $2 OFS $3 OFS $4 OFS $5
        if (!(key in shipped)) {
            order[++count] = key
            version = $3
            gsub(/:/, "%3a", version)
            shipped[key] = $15 == "-" ? "-" : "sources/" $15 "_" version "_all.deb"
        }
        what = $12 ($13 == "-" ? "" : " (" $13 " of its members)")
        from = $6 " " $7 " (" $8 ")"
        if ((key, from) in files) files[key, from] = files[key, from] ", " what
        else { packages[key] = packages[key] SUBSEP from; files[key, from] = what }
    }
    END {
        for (i = 1; i <= count; i++) {
            key = order[i]
            n = split(substr(packages[key], 2), list, SUBSEP)
            text = ""
            for (j = 1; j <= n; j++) text = text (j > 1 ? "; " : "") list[j] ": " files[key, list[j]]
            print key, shipped[key], text
        }
    }'
}

# What the notices say of each library on standard input, as libraries
# gives them, or of the library KEY ("SOURCE VERSION") alone, one line of
# each: its heading, a line for each package its code came from with the
# files that the program holds parts of, and where its source is. The
# check of a package's notices looks for each of these lines.
library_lines() {  # library_lines [KEY] <LIBRARIES
    local source version licence shipped from from_one
    while IFS=$'\t' read -r source version licence _ shipped from; do
        [[ -z ${1-} || $1 == "$source $version" ]] || continue
        echo "$source $version: $licence"
        while IFS= read -r from_one; do
            echo "  from $from_one"
        done <<<"${from//; /$'\n'}"
        if [[ $shipped != - ]]; then
            echo "  its source: $shipped of the release, beside this package"
        else
            echo "  its source: Debian's source package $source $version, which its licence does not ask a copy to carry"
        fi
    done
}

# Wraps the text on standard input at 76 columns, as fold -s does: each
# line breaks after the last space that fits, or at the 76th column where
# none does, and ends without its spaces. Each line but the first begins
# with INDENT. The notices of every link are wrapped, and in the shell,
# as fold and sed would be a process each for every paragraph.
wrap() {  # wrap [INDENT] <TEXT
    local indent=${1-} line part lead=
    while IFS= read -r line; do
        while ((${#line} > 76)); do
            part=${line:0:76}
            if [[ $part == *" "* ]]; then
                part=${part% *}
                line=${line:${#part}+1}
            else
                line=${line:76}
            fi
            echo "$lead${part%"${part##*[! ]}"}"
            lead=$indent
        done
        echo "$lead${line%"${line##*[! ]}"}"
        lead=$indent
    done
}

# Writes standard input to OUTPUT, with CR LF line ends if asked.
write_notices() {  # write_notices OUTPUT [--crlf] <TEXT
    if [[ -n ${2-} ]]; then
        sed 's/\r$//; s/$/\r/' >"$1.new"
    else
        cat >"$1.new"
    fi
    mv -- "$1.new" "$1"
}

# The notices' heading, and the start of their first paragraph.
notices_heading() {  # notices_heading PACKAGE PROGRAM [--crlf]
    echo "What $1 holds of other projects' code"
    echo "========================================================================"
    echo
    printf "Besides the program's own code, under the MIT licence (%s, beside this file), %s holds code of" \
        "$([[ -z ${3-} ]] && echo LICENSE || echo LICENSE.txt)" "$2"
}

# The notices of a program whose table could not be derived whole, which
# say why.
incomplete_notices() {  # incomplete_notices REASON OUTPUT PACKAGE PROGRAM PRESET [--crlf]
    {
        notices_heading "$3" "$4" "${6-}"
        echo " the libraries that its link took, whose notices this build could not derive, as $1. The packages" \
            "of a release, which are built where they can be derived, carry them whole."
    } | wrap | write_notices "$2" "${6-}"
}

# The notices of BUILD_DIR's program, from its table on standard input.
notices() {  # notices BUILD_DIR OUTPUT PACKAGE PROGRAM PRESET [--crlf] <TABLE
    local build_dir=$1 output=$2 package=$3 program=$4 preset=$5 crlf=${6-}
    local table libraries version
    IFS= read -r -d '' table || true
    table=${table%$'\n'}
    libraries=$(libraries <<<"$table")
    version=$(cache_value "$build_dir" CMAKE_PROJECT_VERSION)
    {
        {
            notices_heading "$package" "$program" "$crlf"
            cat <<EOF
 the libraries below, as its link took each from a Debian package. For each library: the Debian source package and version that its code was built from, its licence as an SPDX identifier, the packages and files that the program holds parts of, and what the licence asks of a copy of the program. The release's bill of materials, swap-demo-$version.spdx.json, says the same of every package of the release.
EOF
        } | wrap
        local key asks copyright text
        while IFS=$'\t' read -r key asks; do
            echo
            library_lines "$key" <<<"$libraries"
            case $asks in
            nothing) echo "  its licence asks nothing of a program linked with it: the GCC Runtime Library Exception lets such a program be passed on under terms of its own" ;;
            notice) echo "  its licence asks a copy of the program to reproduce its copyright notices and its licence's text: the package's copyright file holds both, and is copied whole below" ;;
            source) echo "  its licence asks for its copyright notices (the package's copyright file, copied whole below), the licence's text (below), its source (above), and the means to relink the program with a changed library (below)" ;;
            esac | wrap '    '
        done < <(awk -F '\t' -v OFS='\t' '$1 == "library" && !seen[$2 " " $3]++ { print $2 " " $3, $5 }' <<<"$table")
        if awk -F '\t' '$1 == "library" && $5 == "source" { found = 1; exit } END { exit !found }' <<<"$table"; then
            echo
            echo "Relinking the program with a changed library"
            echo "------------------------------------------------------------------------"
            echo
            wrap <<EOF
The program's own source is swap-demo-$version.tar.gz, beside this package in the release; its README.md says what building it needs. To link the program with a changed library, build that library and install it into a directory, DIR, then build the program from its source with this package's preset, $preset, the linker taking DIR's start files and archives first:
EOF
            echo
            echo "    tar -xzf swap-demo-$version.tar.gz && cd swap-demo-$version"
            echo "    cmake --preset $preset -DBUILD_TESTING=OFF -DSWAP_DEMO_NOTICES=OFF \\"
            echo "        -DCMAKE_EXE_LINKER_FLAGS='-B DIR/lib/ -L DIR/lib'"
            echo "    cmake --build build-$preset --target swap-demo"
            echo
            echo "build-$preset/swap-demo is then the program, linked with the changed library."
        fi
        # The copyright files and licence texts that the licences ask for,
        # each once, as this machine's own files give them.
        while IFS=$'\t' read -r key copyright; do
            echo
            echo "The copyright file of $key"
            echo "------------------------------------------------------------------------"
            echo
            cat -- "$copyright"
        done < <(awk -F '\t' -v OFS='\t' '$1 == "library" && ($5 == "notice" || $5 == "source") && !seen[$6]++ {
            print $6 " " $7, $11 }' <<<"$table")
        while read -r text; do
            echo
            echo "The licence $text, as /usr/share/common-licenses/$text gives it"
            echo "------------------------------------------------------------------------"
            echo
            cat -- "/usr/share/common-licenses/$text"
        done < <(awk -F '\t' '$1 == "library" && $14 != "-" && !seen[$14]++ { print $14 }' <<<"$table")
    } | write_notices "$output" "$crlf"
}

# The table of BUILD_DIR's program, or the one on standard input for "-".
table_of() {  # table_of BUILD_DIR|-
    if [[ $1 == - ]]; then cat; else embedded "$1"; fi
}

check_notices() {  # check_notices BUILD_DIR|- NOTICES
    local expected missing program="$1's program"
    [[ $1 != - ]] || program="the program"
    expected=$(table_of "$1" | libraries | library_lines)
    [[ -f $2 ]] || fail "there are no notices at $2"
    missing=$(grep -vxFf <(tr -d '\r' <"$2") <<<"$expected" || true)
    [[ -z $missing ]] || fail "$2 does not say what $program holds, as its link took it:"$'\n'"$missing"
}

# "TREE DEBIAN NAME GENERATOR VERSION" of each build tree given, in their
# order, separated by the unit separator, as any of them may be empty: its
# SWAP_DEMO_DEBIAN_PACKAGE and CMAKE_PROJECT_VERSION, as its CMake cache
# gives them, and the name and the generator of the package it packs, as
# its CPackConfig.cmake does. All of the trees are read by one process.
tree_facts() {  # tree_facts TREE...
    local tree files=()
    for tree in "$@"; do
        files+=("$tree/CMakeCache.txt" "$tree/CPackConfig.cmake")
    done
    awk -v OFS='\037' '
        FNR == 1 { tree = FILENAME; sub(/\/[^\/]*$/, "", tree); if (!(tree in known)) { known[tree]; order[++count] = tree } }
        index($0, "SWAP_DEMO_DEBIAN_PACKAGE:") == 1 { debian[tree] = substr($0, index($0, "=") + 1) }
        index($0, "CMAKE_PROJECT_VERSION:") == 1 { version[tree] = substr($0, index($0, "=") + 1) }
        index($0, "set(CPACK_PACKAGE_FILE_NAME \"") == 1 && /"\)$/ { name[tree] = substr($0, 30, length($0) - 31) }
        index($0, "set(CPACK_GENERATOR \"") == 1 && /"\)$/ { generator[tree] = substr($0, 22, length($0) - 23) }
        END { for (i = 1; i <= count; i++) { t = order[i]; print t, debian[t], name[t], generator[t], version[t] } }' \
        "${files[@]}"
}

# The README's row of each Linux program of the trees given: the oldest
# kernel that its C library supports, as its ELF note of the ABI gives it.
# One readelf reads all the programs, naming each before its notes; given
# one program alone, it names none, so the notes before any name are the
# first program's.
kernels() {  # kernels TREE...
    local facts tree debian name programs=() names=() line program kernel i
    local note='^ *OS: Linux, ABI: ([0-9.]*)$'
    facts=$(tree_facts "$@")
    while IFS=$'\037' read -r tree debian name _; do
        [[ $debian != ON && $name == *-Linux-* ]] || continue
        programs+=("$tree/swap-demo")
        names+=("Linux-${name##*-Linux-}")
    done <<<"$facts"
    [[ ${#programs[@]} -gt 0 ]] || return 0
    local -A kernel_of=()
    program=${programs[0]}
    while IFS= read -r line; do
        if [[ $line == "File: "* ]]; then
            program=${line#File: }
        elif [[ $line =~ $note ]]; then
            kernel_of[$program]=${BASH_REMATCH[1]}
        fi
    done < <(readelf --notes -- "${programs[@]}")
    for i in "${!programs[@]}"; do
        kernel=${kernel_of[${programs[$i]}]-}
        [[ -n $kernel ]] || fail "${programs[$i]} has no ELF note naming the oldest kernel it runs on"
        echo "| \`${names[$i]}\` | $kernel |"
    done
}

# The README's table of kernels is the first whose heading row names the
# oldest kernel.
check_kernels() {  # check_kernels README TREE...
    local readme=$1 rows documented missing
    shift
    rows=$(kernels "$@")
    documented=$(awk '/^\| File \| Oldest kernel \|$/ { in_table = 1; next }
        in_table && /^\|/ { print; next } in_table { exit }' "$readme")
    missing=$(grep -vxFf <(echo "$documented") <<<"$rows" || true)
    [[ -z $missing ]] || fail "$readme's table of the oldest kernels differs from the programs' ELF notes, which" \
        "give these rows (bash ${BASH_SOURCE[0]} kernels TREE... gives them all):"$'\n'"$missing"
}

# Sourced, it only defines what is above (the usage says why).
[[ ${BASH_SOURCE[0]} == "$0" ]] || return 0
case "$#:${1-}" in
2:table | 6:table | 7:table)
    rm -f -- "$2/swap-demo.incomplete"
    # The derivation runs in a subshell of its own, whose status tells an
    # incomplete table from a failure, each of its steps still stopping it.
    set +e
    (set -e; derive_table "$2" >"$2/swap-demo.embedded.new" 3>"$2/swap-demo.incomplete.new")
    status=$?
    set -e
    # Only incomplete, which writes its reason, makes the status so; any
    # other step that happened to end with it is a failure as any other.
    if [[ $status -eq $incomplete_status && -s $2/swap-demo.incomplete.new ]]; then
        rm -f -- "$2/swap-demo.embedded.new" "$2/swap-demo.embedded"
        mv -- "$2/swap-demo.incomplete.new" "$2/swap-demo.incomplete"
        reason=$(<"$2/swap-demo.incomplete")
        echo "swap-demo: its notices are incomplete, as $reason; it builds and installs all the same, but" \
            "./package refuses to pack it"
        [[ $# -eq 2 ]] || incomplete_notices "$reason" "${@:3}"
        exit 0
    fi
    rm -f -- "$2/swap-demo.incomplete.new"
    [[ $status -eq 0 ]] || { rm -f -- "$2/swap-demo.embedded.new"; exit "$status"; }
    mv -- "$2/swap-demo.embedded.new" "$2/swap-demo.embedded"
    [[ $# -eq 2 ]] || notices "$2" "${@:3}" <"$2/swap-demo.embedded"
    ;;
2:embedded) embedded "$2" ;;
1:current) echo "$usage" >&2; exit 2 ;;
*:current) shift; current "$@" ;;
2:libraries) table_of "$2" | libraries ;;
6:notices | 7:notices)
    table=$(embedded "$2")
    notices "${@:2}" <<<"$table"
    ;;
3:check-notices) check_notices "$2" "$3" ;;
*:kernels) shift; kernels "$@" ;;
*:check-kernels) [[ $# -ge 3 ]] || { echo "$usage" >&2; exit 2; }; shift; check_kernels "$@" ;;
1:shipped-sources) awk '$4 != "-" { print $1, $4 }' <<<"$licences" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
