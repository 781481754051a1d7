#!/usr/bin/env bash
# Signs a release with the project's OpenPGP key, with GnuPG, and checks a
# release's signature. SHA256SUMS gives the digest of every other file of
# the release, so that its signature, SHA256SUMS.asc (detached and
# ASCII-armoured, as `gpg --verify SHA256SUMS.asc SHA256SUMS` reads it),
# covers them all. The apt repository that the release is
# (packaging/apt-repository.sh) is signed as apt reads it: its Release
# clear-signed into InRelease, and detached into Release.gpg for the apts
# that read only that. The signatures are the only files of a release that
# differ from one build of a commit to the next, as each holds the time it
# was made; SHA256SUMS, which they are made of, cannot list them.
#
# The key's public part goes into the release, armoured, as
# swap-demo-release-key.asc: a user imports it to check the signature and
# apt names it in `Signed-By:`, once its fingerprint matches the one the
# project announces. A key that a release ships proves nothing by itself,
# so verify says so unless the caller names a keyring of its own.
#
# KEY is a fingerprint, so that it names one key in any keyring; the key
# is the caller's GnuPG's (GNUPGHOME, or ~/.gnupg), whose agent asks for a
# passphrase, if the key has one, as it signs. GnuPG's own words for an
# unusable key ("Unusable secret key") do not say why it is unusable, so
# check tells missing, revoked, expired, without a secret part or without a
# signing (sub)key apart, then signs a trial text to find whatever else
# stops gpg.
#
# usage: signature.sh check KEY         stops with status 1, naming KEY and
#                                       why, unless gpg can sign with it
#        signature.sh export KEY DIR    writes KEY's public part into DIR and
#                                       prints the file's name
#        signature.sh sign KEY DIR      signs DIR's SHA256SUMS and Release and
#                                       prints the signatures' names, one a line
#        signature.sh verify RECORD [KEYRING]
#                                       says who signed the release whose
#                                       record RECORD is (the SHA256SUMS beside
#                                       it), against KEYRING where it is given,
#                                       and that its record is the one the
#                                       signature covers; status 1 when either
#                                       does not hold, or when KEYRING is given
#                                       and the release is unsigned
set -euo pipefail
shopt -s inherit_errexit
usage="usage: $0 check KEY | export KEY DIR | sign KEY DIR | verify RECORD [KEYRING]"
key_file=swap-demo-release-key.asc

# The tools of a release's signature, as tests/tools.txt lists them; an
# unsigned release is checked without them.
require_tools() {
    local tools tool package
    tools=$(bash "$(dirname "${BASH_SOURCE[0]}")/../tests/tools.sh" tools sign)
    [[ -n $tools ]] || { echo "$0: tests/tools.txt names no tool that signing needs" >&2; exit 1; }
    while read -r tool package; do
        command -v "$tool" >/dev/null || { echo "$0: $tool is not installed (package $package)" >&2; exit 1; }
    done <<<"$tools"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Stops unless KEY is a fingerprint, or gpg is missing.
fingerprint_of() {  # fingerprint_of KEY
    require_tools
    [[ $1 =~ ^([0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})$ ]] ||
        { echo "$0: $1 is not a key's fingerprint (40 or 64 hexadecimal digits), which names one key in any keyring" >&2; exit 1; }
}

# Why gpg cannot sign with KEY, or nothing where it can.
unusable_reason() {  # unusable_reason KEY
    local key=$1 public secret
    public=$(gpg --batch --with-colons --fixed-list-mode --list-keys -- "$key" 2>/dev/null) ||
        { echo "there is no such key in GnuPG's keyring (${GNUPGHOME:-~/.gnupg})"; return; }
    secret=$(gpg --batch --with-colons --fixed-list-mode --list-secret-keys -- "$key" 2>/dev/null) || secret=
    # Columns of gpg's listing: 1 the record's kind, 2 its validity (e
    # expired, r revoked), 5 the key ID, 7 when it expires, 12 what it can
    # do (s: sign), 15 "#" where its secret part is not here.
    awk -F : -v secret="$secret" '
        BEGIN {
            count = split(secret, lines, "\n")
            for (i = 1; i <= count; i++) {
                split(lines[i], field, ":")
                if ((field[1] == "sec" || field[1] == "ssb") && field[15] != "#") has_secret[field[5]] = 1
            }
        }
        $1 == "pub" { validity = $2; expires = $7; primary_usable = $12 !~ /D/ }
        ($1 == "pub" || $1 == "sub") && $12 ~ /s/ {
            signing++
            if ($2 != "e" && $2 != "r") { usable++; if ($5 in has_secret) signable++ }
        }
        END {
            if (validity == "r") print "it is revoked"
            else if (validity == "e") print "it expired on " strftime("%Y-%m-%d", expires, 1)
            else if (!primary_usable) print "it is disabled"
            else if (!signing) print "it cannot sign: none of its keys has the capability to sign"
            else if (!usable) print "it cannot sign: each of its signing keys is expired or revoked"
            else if (!signable) print "it has no secret part here: GnuPG holds only its public key"
        }' <<<"$public"
}

check() {  # check KEY
    local key=$1 reason
    fingerprint_of "$key"
    reason=$(unusable_reason "$key")
    if [[ -z $reason ]] && ! gpg --batch --local-user "$key" --detach-sign --output - </dev/null >/dev/null 2>"$scratch/trial.log"; then
        reason="gpg cannot sign with it: $(grep -v '^gpg: signing failed' "$scratch/trial.log" | sed 's/^gpg: //' | tr '\n' ' ')"
    fi
    [[ -z $reason ]] || { echo "$0: the release cannot be signed with the key $key: $reason" >&2; exit 1; }
}

# Signs FILE into OUTPUT with gpg's OPTIONS. SHA-512, whatever the caller's
# gpg.conf prefers: apt refuses a signature made with SHA-1.
sign_file() {  # sign_file KEY FILE OUTPUT OPTION...
    local key=$1 file=$2 output=$3
    shift 3
    gpg --batch --yes --local-user "$key" --digest-algo SHA512 "$@" --output "$output" -- "$file"
}

# gpgv's verdict on SIGNATURE, of DATA if given, against the keys of
# KEYRING, armoured or not: its status lines, VALIDSIG with the key's
# fingerprint where the signature is good.
gpgv_status() {  # gpgv_status KEYRING SIGNATURE [DATA]
    local keyring=$1
    shift
    if grep -q '^-----BEGIN PGP PUBLIC KEY BLOCK-----' "$keyring"; then
        gpg --batch --dearmor <"$keyring" >"$scratch/keyring.gpg"
    else
        cp -- "$keyring" "$scratch/keyring.gpg"
    fi
    gpgv --status-fd 1 --keyring "$scratch/keyring.gpg" -- "$@" 2>"$scratch/gpgv.log" || true
}

# The verdict on gpgv's status lines on standard input, as apt reaches it,
# on its first line: "good", where a signature is good (GOODSIG, which
# gpgv gives only for a key of its keyring that is neither expired nor
# revoked) and none is refused; "refused", where any is bad, expired,
# made by a key that has expired or was revoked since, made with a digest
# that apt refuses as broken, or that gpgv cannot check for another reason
# than a missing key, each of which gpgv may answer with status 0 beside a
# VALIDSIG, the reason in words following; "unknown", where each signature
# is by a key that the keyring lacks; and "none" where gpgv reads no
# signature. A signature by a key that the keyring lacks is allowed beside a
# good one, as apt allows it, while a key is replaced by another, both
# signing. The line that follows "good" and "unknown" names the keys, their
# fingerprints separated by ", " (the primary key's, of a good signature):
# the good signatures' keys, or all.
signature_verdict() {
    awk '
        # Digest algorithms by their OpenPGP numbers: those that apt refuses.
        BEGIN { weak[1] = "MD5"; weak[2] = "SHA-1"; weak[3] = "RIPEMD-160" }
        $1 != "[GNUPG:]" { next }
        $2 == "GOODSIG" { good_keys[$3] = 1 }
        $2 == "VALIDSIG" && ($3 in good_keys || substr($3, length($3) - 15) in good_keys) {
            if ($10 in weak) refuse("it was made with the " weak[$10] " digest, which apt refuses as broken")
            else good[++goods] = $NF
        }
        $2 == "BADSIG" { refuse("a signature in it does not match the file: the file was changed after it was signed, or the signature is damaged") }
        $2 == "REVKEYSIG" { refuse("the key that made it was revoked") }
        $2 == "EXPKEYSIG" { refuse("the key that made it has expired") }
        $2 == "EXPSIG" { refuse("the signature has expired") }
        $2 == "ERRSIG" {
            if ($8 == 9) unknown[++unknowns] = $9 == "" || $9 == "-" ? $3 : $9
            else refuse("gpgv cannot check a signature in it (its error code " $8 ")")
        }
        function refuse(why) { if (reason == "") reason = why }
        function joined(list, count,    i, text) { for (i = 1; i <= count; i++) text = text (i > 1 ? ", " : "") list[i]; return text }
        END {
            if (reason != "") { print "refused"; print reason }
            else if (goods) { print "good"; print joined(good, goods) }
            else if (unknowns) { print "unknown"; print joined(unknown, unknowns) }
            else print "none"
        }'
}

verify() {  # verify RECORD [KEYRING]
    local record=$1 keyring=${2-} release=. sums signature verdict listed
    [[ $record != */* ]] || release=${record%/*}
    sums=$release/SHA256SUMS signature=$release/SHA256SUMS.asc
    if [[ ! -f $signature ]]; then
        [[ -z $keyring ]] || { echo "$0: the release of $record is unsigned: it has no $signature to check against $keyring" >&2; exit 1; }
        echo "The release of $record is unsigned: nothing shows that it comes from the project."
        return
    fi
    # A relative keyring would be sought in GnuPG's home directory, and no
    # GnuPG home of the caller's is read or written.
    [[ -z $keyring ]] || keyring=$(realpath -- "$keyring")
    require_tools
    export GNUPGHOME=$scratch/home
    mkdir -m 700 "$GNUPGHOME"
    [[ -f $sums ]] || { echo "$0: $signature signs a SHA256SUMS that is not there" >&2; exit 1; }
    if [[ -n $keyring ]]; then
        verdict=$(gpgv_status "$keyring" "$signature" "$sums" | signature_verdict)
        case ${verdict%%$'\n'*} in
        good) echo "$sums is signed by the key ${verdict#*$'\n'}, of $keyring." ;;
        refused)
            sed 's/^/  /' "$scratch/gpgv.log" >&2
            echo "$0: $signature is no good signature of $sums by a key of $keyring: ${verdict#*$'\n'}" >&2
            exit 1
            ;;
        *)
            sed 's/^/  /' "$scratch/gpgv.log" >&2
            echo "$0: $signature is no good signature of $sums by a key of $keyring" >&2
            exit 1
            ;;
        esac
    else
        verdict=none
        [[ ! -f $release/$key_file ]] || verdict=$(gpgv_status "$release/$key_file" "$signature" "$sums" | signature_verdict)
        case ${verdict%%$'\n'*} in
        refused)
            sed 's/^/  /' "$scratch/gpgv.log" >&2
            echo "$0: $signature is no good signature of $sums by the key the release ships: ${verdict#*$'\n'}" >&2
            exit 1
            ;;
        good)
            echo "$sums is signed by the key ${verdict#*$'\n'}, which the release itself ships: unchecked, as a key shipped with a release proves nothing by itself."
            ;;
        *)
            # A signature by a key that the release does not ship is one
            # that gpgv can read but lacks the key of: the key it names,
            # with no key to check it by. Anything else is no signature at
            # all.
            verdict=$(gpgv_status /dev/null "$signature" "$sums" | signature_verdict)
            [[ ${verdict%%$'\n'*} == unknown ]] ||
                { sed 's/^/  /' "$scratch/gpgv.log" >&2; echo "$0: $signature is no signature of $sums that gpgv can read" >&2; exit 1; }
            echo "$sums is signed by the key ${verdict#*$'\n'}, which the release does not ship: unchecked."
            ;;
        esac
        echo "Compare that fingerprint with the one the project announces, or check the signature against a keyring you trust: --keyring FILE."
    fi
    listed=$(awk -v name="${record##*/}" '$2 == name { print $1 }' "$sums")
    [[ -n $listed && $listed == "$(sha256sum <"$record" | cut -d ' ' -f 1)" ]] ||
        { echo "$0: $record is not the record that $sums lists, which the signature covers" >&2; exit 1; }
}

case "$#:${1-}" in
2:check) check "$2" ;;
3:export)
    fingerprint_of "$2"
    gpg --batch --armor --export-options export-minimal --export -- "$2" >"$3/$key_file"
    [[ -s $3/$key_file ]] || { echo "$0: gpg exported no public key of $2" >&2; exit 1; }
    echo "$key_file"
    ;;
3:sign)
    fingerprint_of "$2"
    sign_file "$2" "$3/SHA256SUMS" "$3/SHA256SUMS.asc" --armor --detach-sign
    sign_file "$2" "$3/Release" "$3/InRelease" --clearsign
    sign_file "$2" "$3/Release" "$3/Release.gpg" --armor --detach-sign
    printf '%s\n' SHA256SUMS.asc InRelease Release.gpg
    ;;
2:verify | 3:verify) verify "${@:2}" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
