#!/usr/bin/env bash
# What a release carries besides its packages, which ./package calls on
# the trees it packs: the sources that the libraries' licences ask for, the
# program's own source, and the bill of materials, all made from the table
# of what each program holds that its tree's build derived from the link
# (packaging/provenance.sh).
#
# check, before anything is packed, stops the release where a library's
# source that the release must carry is not fetched, naming the command
# that fetches it; and names each program that holds a library whose
# source is no longer in the archive, which the release cannot carry and so
# leaves out, with the file its tree packs and why.
#
# add, once the packages are in DIST, checks that each .tar.gz and .zip
# carries notices that name every library its program holds, at its
# version, and that the README's table of kernels is what each Linux
# program's ELF note says; then adds
# - sources/, each library source that a program needs, as Debian ships it
#   (packaging/swap_demo_release/sources.py fetches them);
# - swap-demo-VERSION.tar.gz, the program's own source at the commit, as
#   `git archive` makes it, which the notices point to for relinking; of a
#   trial release of a checkout whose changes are not committed, the files
#   that its build took instead, as the checkout holds them, which add
#   reads on standard input, each followed by a NUL, as paths from the
#   checkout's top (./package says which they are);
# - swap-demo-VERSION.spdx.json, the bill of materials: an SPDX 2.3
#   document that lists each file of the release with its SHA-256 (but
#   SHA256SUMS, the record and the document itself, which ./package makes
#   after it), the program inside each package, each library that a
#   program holds as a package of its own with its STATIC_LINK, each .deb's
#   DEPENDS_ON its Depends, and where each source is. It is made of
#   nothing that differs from one build of a commit to the next: its date
#   is SOURCE_DATE_EPOCH's and its namespace the commit's.
#
# usage: release.sh check TREE...
#            "TREE<tab>FILE<tab>WHY" of each tree whose program the release
#            leaves out
#        release.sh add DIST COMMIT TREE... [<FILES]
#        release.sh static-built-using DIST
#            the record's X-Static-Built-Using field: each source package and
#            version that the release's programs hold, as the bill of
#            materials in DIST names them
set -euo pipefail
shopt -s inherit_errexit
# What the tools here read and write does not follow the caller's locale.
export LC_ALL=C
here=$(dirname "${BASH_SOURCE[0]}")
checkout=$(realpath -- "$here/..")
# provenance.sh's questions of the trees' tables are asked in this process,
# of each table read and checked once (provenance.sh says why); its fail
# serves here too.
. "$here/provenance.sh"
# The programs and notices inside the unpacked packages are found at any
# depth by globbing, without a process for each.
shopt -s globstar nullglob
usage="usage: $0 check TREE... | add DIST COMMIT TREE... | static-built-using DIST"

# What the trees given hold that a release asks of them, read once for all
# of them by read_trees: the project's version, as the first tree gives it;
# the trees that pack a program with notices, all but the .debs', in their
# order; the file that each of those packs, as CPack names it; and the
# table of what its program holds, which provenance.sh's current checks
# against the installed packages, all the tables at once.
project_version=
noticed=()
declare -A packed_name_of=() tree_table=()
read_trees() {  # read_trees TREE...
    local tree trees debian name generator version table
    trees=$(tree_facts "$@")
    while IFS=$'\037' read -r tree debian name generator version; do
        [[ $tree != "$1" ]] || project_version=$version
        [[ $debian != ON ]] || continue
        case $generator in
        TGZ) name+=.tar.gz ;;
        ZIP) name+=.zip ;;
        *) fail "$tree packs no .tar.gz or .zip but $generator" ;;
        esac
        noticed+=("$tree")
        packed_name_of[$tree]=$name
    done <<<"$trees"
    [[ ${#noticed[@]} -gt 0 ]] || return 0
    current "${noticed[@]}"
    for tree in "${noticed[@]}"; do
        IFS= read -r -d '' table <"$tree/swap-demo.embedded" || true
        tree_table[$tree]=${table%$'\n'}
    done
}

# "PACKAGE=VERSION<tab>PACKED<tab>LIBRARY<tab>TREE" of each source that the
# program of a tree read needs shipped: the package that ships it at its
# version, the file that the tree packs, the library's source package and
# version, and the tree.
needed_sources() {
    local tree
    for tree in "${noticed[@]}"; do
        awk -F '\t' -v OFS='\t' -v name="${packed_name_of[$tree]}" -v tree="$tree" '$1 == "library" && $15 != "-" && !seen[$15 "=" $3]++ {
            print $15 "=" $3, name, $2 " " $3, tree }' <<<"${tree_table[$tree]}"
    done
}

check() {  # check TREE...
    local needed found unfetched withheld
    read_trees "$@"
    needed=$(needed_sources)
    [[ -n $needed ]] || return 0
    found=$("$here/machinery" sources find $(cut -f 1 <<<"$needed" | LC_ALL=C sort -u))
    unfetched=$(awk -F '\t' '$2 == "unfetched" { print "  " $3 }' <<<"$found")
    if [[ -n $unfetched ]]; then
        echo "$0: packs nothing: the sources that the release carries are not fetched; fetch them (with a network) by:" >&2
        echo "$unfetched" >&2
        return 1
    fi
    withheld=$(awk -F '\t' -v OFS='\t' 'NR == FNR { if ($2 == "missing") reason[$1] = $3; next }
        $1 in reason { source = $1; sub(/=/, " ", source)
            print $4, $2, "it holds " $3 ", whose source " source " is " reason[$1] }' <(echo "$found") - <<<"$needed")
    [[ -n $withheld ]] || return 0
    echo "$0: leaves out of the release these programs, which hold a library whose source the release must carry, and cannot:" >&2
    awk -F '\t' '{ print "  " $2 ": " $3 }' <<<"$withheld" >&2
    echo "$withheld"
}

# Unpacks a package into DIR, which it makes where it does not exist: a
# .tar.gz or .zip whole, a .deb's files with its control files in DEBIAN/.
# tar starts in a fraction of the time that CMake does, which reads the
# .zip that tar cannot.
unpack() {  # unpack PACKAGE DIR
    case $1 in
    *.deb) dpkg-deb --raw-extract "$1" "$2" ;;
    *.tar.gz) { [[ -d $2 ]] || mkdir -p -- "$2"; } && tar -xzf "$1" -C "$2" ;;
    *) { [[ -d $2 ]] || mkdir -p -- "$2"; } && (package=$(realpath -- "$1") && cd "$2" && cmake -E tar xf "$package") ;;
    esac
}

# The release's supplier: the holder that LICENSE's copyright line names,
# without its years.
supplier() {
    sed -n 's/^Copyright (c) [0-9, -]* \(.*\)$/\1/p' "$checkout/LICENSE" | head -n 1
}

# The facts that the bill of materials is made of, one a line, separated by
# tabs, each of a kind:
#   file      NAME SHA256 PURPOSE VERSION LICENCE  a file of the release
#   program   PACKAGE PATH SHA256                  the program inside it
#   link      PACKAGE SOURCE VERSION LICENCE FROM SHIPPED
#                                                  a library it holds, the
#                                                  packages and files it
#                                                  came from, and the file
#                                                  of its source, or "-"
#                                                  (provenance.sh libraries)
#   depends   PACKAGE NAME ARCH CLAUSE             a .deb's Depends
facts() {  # facts DIST SCRATCH
    local dist=$1 scratch=$2 tree name unpacked version=$project_version licences
    declare -A libraries_of=() digest_of=() program_of=()
    for tree in "${noticed[@]}"; do
        libraries_of[${packed_name_of[$tree]}]=$(libraries <<<"${tree_table[$tree]}")
    done
    # The release's files, and the digest of each, in one pass: a release
    # holds a few dozen files, and a process for each question of each of
    # them would cost more than all the rest.
    local files=() file digest purpose line clause alternative clauses alternatives
    local source source_version licence asks shipped from programs=() packed_with=() sums=() found i
    local -A field seen_licence
    mapfile -t files < <(cd "$dist" && find . -type f ! -name SHA256SUMS ! -name '*.buildinfo' ! -name '*.spdx.json' \
        -printf '%P\n' | LC_ALL=C sort)
    [[ ${#files[@]} -gt 0 ]] || fail "$dist holds no file"
    while read -r digest file; do
        digest_of[$file]=$digest
    done < <(cd "$dist" && sha256sum -- "${files[@]}")
    # The program inside each package, which the check of the notices has
    # unpacked already where it is a .tar.gz or .zip; a .deb is unpacked
    # with its control files, in DEBIAN/, and the digests of all the
    # programs come from one pass too.
    for file in "${files[@]}"; do
        [[ $file != sources/* && $file != "swap-demo-$version.tar.gz" ]] || continue
        unpacked=$scratch/${file//\//_}
        [[ -d $unpacked ]] || unpack "$dist/$file" "$unpacked"
        found=("$unpacked"/**/bin/swap-demo "$unpacked"/**/swap-demo.exe)
        [[ ${#found[@]} -eq 1 && -f ${found[0]} ]] || fail "$file holds no one program: ${found[*]#"$unpacked"/}"
        program_of[$file]=${found[0]#"$unpacked"/}
        programs+=("${found[0]}")
        packed_with+=("$file")
    done
    [[ ${#programs[@]} -eq 0 ]] || mapfile -t sums < <(sha256sum -- "${programs[@]}")
    for i in "${!sums[@]}"; do
        digest_of[program:${packed_with[$i]}]=${sums[$i]%% *}
    done
    for file in "${files[@]}"; do
        case $file in
        *.deb) [[ $file == sources/* ]] && purpose=SOURCE || purpose=INSTALL ;;
        "swap-demo-$version.tar.gz") purpose=SOURCE ;;
        *) purpose=ARCHIVE ;;
        esac
        # A .deb's control fields, as its unpacked DEBIAN/control gives
        # them, each a line "NAME: VALUE".
        field=()
        if [[ $purpose == INSTALL ]]; then
            while IFS= read -r line; do
                case $line in
                Version:* | Architecture:* | Depends:*) field[${line%%: *}]=${line#*: } ;;
                esac
            done <"$scratch/${file//\//_}/DEBIAN/control"
        elif [[ $file == *.deb ]]; then
            field[Version]=$(dpkg-deb --field "$dist/$file" Version)
        fi
        # What the package's licences are: the program's own and those of
        # the libraries it holds, each once.
        licences=MIT
        seen_licence=()
        if [[ -n ${libraries_of[$file]-} ]]; then
            while IFS=$'\t' read -r _ _ licence _; do
                [[ -z ${seen_licence[$licence]-} ]] || continue
                seen_licence[$licence]=1
                [[ $licence == *" "* ]] && licences+=" AND ($licence)" || licences+=" AND $licence"
            done <<<"${libraries_of[$file]}"
        fi
        printf 'file\t%s\t%s\t%s\t%s\t%s\n' "$file" "${digest_of[$file]}" "$purpose" "${field[Version]-$version}" "$licences"
        [[ $purpose != SOURCE ]] || continue
        printf 'program\t%s\t%s\t%s\n' "$file" "${program_of[$file]}" "${digest_of[program:$file]}"
        if [[ $file == *.deb ]]; then
            IFS=',' read -ra clauses <<<"${field[Depends]-}"
            for clause in "${clauses[@]}"; do
                clause=${clause#"${clause%%[! ]*}"}
                IFS='|' read -ra alternatives <<<"$clause"
                for alternative in "${alternatives[@]}"; do
                    read -r name _ <<<"$alternative"
                    printf 'depends\t%s\t%s\t%s\t%s\n' "$file" "${name%%:*}" "${field[Architecture]}" "$clause"
                done
            done
        fi
        # Each library, with the packages and files it came from.
        [[ -z ${libraries_of[$file]-} ]] || while IFS=$'\t' read -r source source_version licence asks shipped from; do
            printf 'link\t%s\t%s\t%s\t%s\t%s\t%s\n' "$file" "$source" "$source_version" "$licence" "$from" "$shipped"
        done <<<"${libraries_of[$file]}"
    done
}

# The SPDX document of the facts on standard input, of a release whose
# source is its commit's or, for a trial, the checkout's as it stood.
spdx_document() {  # spdx_document VERSION COMMIT commit|trial
    local vendor source="at commit $2"
    [[ $3 == commit ]] || source+=", with changes not committed: a trial release, whose source archive holds the files as the checkout held them"
    vendor=$(dpkg-vendor --query Vendor)
    jq -R -s -S \
        --arg version "$1" --arg commit "$2" --arg source "$source" --arg vendor "$vendor" --arg supplier "$(supplier)" \
        --arg created "$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)" '
        def id(kind; name): "SPDXRef-" + kind + "-" + (name | gsub("[^A-Za-z0-9.-]"; "-"));
        # A package URL for a Debian package: its version and qualifiers
        # percent-encoded where purl asks.
        def purl(name; version; arch):
            "pkg:deb/" + ($vendor | ascii_downcase) + "/" + name
            + (if version == null then "" else "@" + (version | gsub("\\+"; "%2B") | gsub(":"; "%3A")) end)
            + "?arch=" + arch;
        def element: {downloadLocation: "NOASSERTION", filesAnalyzed: false, licenseConcluded: "NOASSERTION",
            copyrightText: "NOASSERTION"};
        def relation(a; type; b): {spdxElementId: a, relationshipType: type, relatedSpdxElement: b};
        [split("\n")[] | select(length > 0) | split("\t")] as $facts
        | ([$facts[] | select(.[0] == "file")]) as $files
        | ($files | map(select(.[1] == "swap-demo-" + $version + ".tar.gz")) | first) as $own_source
        # A library source is under the licence of the library it is the
        # source of.
        | ([$facts[] | select(.[0] == "link" and .[6] != "-") | {key: .[6], value: .[4]}] | from_entries) as $source_licence
        | {
            spdxVersion: "SPDX-2.3",
            dataLicense: "CC0-1.0",
            SPDXID: "SPDXRef-DOCUMENT",
            name: ("swap-demo-" + $version),
            documentNamespace: ("https://spdx.org/spdxdocs/swap-demo-" + $version + "-" + $commit),
            creationInfo: {created: $created, creators: ["Tool: swap-demo-package", ("Organization: " + $supplier)],
                comment: ("Made by ./package from the link of each program, " + $source + ".")},
            packages: ([
                ($files[] | element + {
                    SPDXID: id("File"; .[1]), name: .[1], versionInfo: .[4], packageFileName: .[1],
                    primaryPackagePurpose: .[3], licenseDeclared: ($source_licence[.[1]] // .[5]),
                    supplier: ("Organization: " + (if (.[1] | startswith("sources/")) then $vendor else $supplier end)),
                    checksums: [{algorithm: "SHA256", checksumValue: .[2]}]}),
                ($facts[] | select(.[0] == "program") | element + {
                    SPDXID: id("Program"; .[1]), name: "swap-demo", versionInfo: $version, packageFileName: .[2],
                    primaryPackagePurpose: "APPLICATION", licenseDeclared: "MIT", supplier: ("Organization: " + $supplier),
                    checksums: [{algorithm: "SHA256", checksumValue: .[3]}]}),
                ([$facts[] | select(.[0] == "link")] | unique_by(.[2], .[3])[] | element + {
                    SPDXID: id("Library"; .[2] + "-" + .[3]), name: .[2], versionInfo: .[3],
                    primaryPackagePurpose: "LIBRARY", licenseDeclared: .[4], supplier: ("Organization: " + $vendor),
                    sourceInfo: ("built by " + $vendor + " from its source package " + .[2] + " " + .[3]),
                    externalRefs: [{referenceCategory: "PACKAGE-MANAGER", referenceType: "purl",
                        referenceLocator: purl(.[2]; .[3]; "source")}]}),
                ([$facts[] | select(.[0] == "depends")] | unique_by(.[2], .[3])[] | element + {
                    SPDXID: id("Debian"; .[2] + "-" + .[3]), name: .[2], supplier: ("Organization: " + $vendor),
                    licenseDeclared: "NOASSERTION",
                    externalRefs: [{referenceCategory: "PACKAGE-MANAGER", referenceType: "purl",
                        referenceLocator: purl(.[2]; null; .[3])}]})
            ] | sort_by(.SPDXID)),
            relationships: ([
                ($files[] | relation("SPDXRef-DOCUMENT"; "DESCRIBES"; id("File"; .[1]))),
                ($facts[] | select(.[0] == "program") |
                    relation(id("File"; .[1]); "CONTAINS"; id("Program"; .[1])),
                    (if $own_source == null then empty
                     else relation(id("Program"; .[1]); "GENERATED_FROM"; id("File"; $own_source[1])) end)),
                ($facts[] | select(.[0] == "link") |
                    relation(id("Program"; .[1]); "STATIC_LINK"; id("Library"; .[2] + "-" + .[3])) + {comment: .[5]},
                    (if .[6] == "-" then empty
                     else relation(id("Library"; .[2] + "-" + .[3]); "GENERATED_FROM"; id("File"; .[6])) end)),
                ($facts[] | select(.[0] == "depends") |
                    relation(id("File"; .[1]); "DEPENDS_ON"; id("Debian"; .[2] + "-" + .[3])) + {comment: ("Depends: " + .[4])})
            ] | unique | sort_by(.spdxElementId, .relationshipType, .relatedSpdxElement))
        }'
}

add() {  # add DIST COMMIT TREE...
    local dist=$1 commit=$2 tree name notices version trial=no
    shift 2
    [[ -n ${SOURCE_DATE_EPOCH-} ]] || fail "SOURCE_DATE_EPOCH is not set, which dates the bill of materials"
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    cat >"$scratch/source-files"
    [[ ! -s $scratch/source-files ]] || trial=yes
    read_trees "$@"
    version=$project_version
    # Each package's notices name every library its program holds.
    local folders=() found
    for tree in "${noticed[@]}"; do
        folders+=("$scratch/${packed_name_of[$tree]}")
    done
    [[ ${#folders[@]} -eq 0 ]] || mkdir -- "${folders[@]}"
    for tree in "${noticed[@]}"; do
        name=${packed_name_of[$tree]}
        unpack "$dist/$name" "$scratch/$name"
        found=()
        for notices in "$scratch/$name"/**/NOTICES*; do
            [[ ! -f $notices || -L $notices ]] || found+=("$notices")
        done
        [[ ${#found[@]} -eq 1 ]] || fail "$name holds no one file of notices: ${found[*]:-none}"
        (check_notices - "${found[0]}" <<<"${tree_table[$tree]}") ||
            fail "the notices that $name packs do not say what $tree's program holds"
    done
    [[ ${#noticed[@]} -eq 0 ]] || check_kernels "$checkout/README.md" "${noticed[@]}"
    # The libraries' sources, which check has found fetched.
    local needed wanted_one state file
    needed=$(needed_sources | cut -f 1 | LC_ALL=C sort -u)
    mkdir -p -- "$dist/sources"
    if [[ -n $needed ]]; then
        while IFS=$'\t' read -r wanted_one state file; do
            [[ $state == fetched ]] || fail "the source $wanted_one is not there to carry: $file"
            cp -- "$file" "$dist/sources/"
        done < <("$here/machinery" sources find $needed)
    fi
    # The program's own source, as the commit holds it: git's own settings
    # for an archive, which a user's configuration may change, are given. A
    # trial's, as the checkout holds it, is dated, owned and given the
    # modes that git would archive it with (0644, or 0755 where executable),
    # whatever the checkout's umask, sorted by name, but for the links that
    # the files hold.
    if [[ $trial == no ]]; then
        git -c safe.directory='*' -c core.autocrlf=false -c tar.umask=0022 -C "$checkout" \
            archive --format=tar --prefix="swap-demo-$version/" "$commit" | gzip -9n >"$dist/swap-demo-$version.tar.gz"
    else
        tar -C "$checkout" --create --no-recursion --sort=name --owner=0 --group=0 --numeric-owner \
            --mtime="@$SOURCE_DATE_EPOCH" --mode='u+rw,go=rX' --transform="flags=rh;s|^|swap-demo-$version/|" \
            --null --files-from="$scratch/source-files" | gzip -9n >"$dist/swap-demo-$version.tar.gz"
    fi
    local facts
    facts=$(facts "$dist" "$scratch")
    spdx_document "$version" "$commit" "$([[ $trial == no ]] && echo commit || echo trial)" <<<"$facts" \
        >"$dist/swap-demo-$version.spdx.json"
    rm -rf -- "$scratch"
    trap - EXIT
}

static_built_using() {  # static_built_using DIST
    local document
    document=$(find "$1" -maxdepth 1 -name '*.spdx.json')
    [[ -n $document && $document != *$'\n'* ]] || fail "$1 holds no one bill of materials"
    jq -r '.packages[] | select(.primaryPackagePurpose == "LIBRARY") | "\(.name) (= \(.versionInfo))"' "$document" |
        LC_ALL=C sort -u | paste -sd ',' | sed 's/,/, /g'
}

case "$#:${1-}" in
1:check) echo "$usage" >&2; exit 2 ;;
*:check) shift; check "$@" ;;
[0-3]:add) echo "$usage" >&2; exit 2 ;;
*:add) shift; add "$@" ;;
2:static-built-using) static_built_using "$2" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
