#!/usr/bin/env bash
# Shows what ./package makes of the key it is to sign a release with, and
# of the signature of a release it checks, with keys made here, in a GnuPG
# home of this script's own:
# - `./package --sign KEY` with a key that is not a fingerprint, missing,
#   expired, revoked, without its secret part or unable to sign must stop
#   with status 1, naming the key and that reason, before it packs
#   anything: it leaves neither the release nor its staging directory;
# - the signature check that `./package --check RECORD [--keyring FILE]`
#   makes first, on a small signed release of a record, its Release and
#   the key: against a keyring it must name the key of a good signature
#   and fail on another key's; without one it must name the signer's
#   fingerprint and say that it is unchecked; it must fail where
#   SHA256SUMS or the record changed after signing (against a keyring that
#   is not armoured, as the others are, where the record changed), where
#   the signature is no signature at all, with or without the key shipped,
#   and where a keyring is given for an unsigned release; and, as apt does,
#   it must refuse, naming the reason, a signature by a key revoked or
#   expired since it signed, one made with the SHA-1 digest and a file of a
#   good and a bad signature, against a keyring or against the key the
#   release ships, and take a good signature beside one by a key that the
#   keyring lacks, as while a key is replaced. Two of those
#   cases go through ./package itself, which must stop on the bad
#   signature before it reads its tools and go on past the good one: a
#   PATH without cmake then stops it at once.
#
# usage: release_signature.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
require gpg gnupg
require gpgv gpgv
require_listed "$source_dir" release
machinery=$source_dir/packaging/machinery

export GNUPGHOME=$work/gnupg
new_gnupg_home "$GNUPGHOME" || exit 2
fingerprint() { gpg --batch --with-colons --list-keys -- "=$1" 2>/dev/null | awk -F : '$1 == "fpr" { print $10; exit }'; }
new_key() {  # new_key NAME USAGE EXPIRY [GPG_OPTION...]
    gpg --batch --passphrase '' "${@:4}" --quick-gen-key "$1" rsa3072 "$2" "$3" 2>/dev/null && fingerprint "$1"
}
good=$(make_signing_key good) &&
    expired=$(new_key expired sign 1d --faked-system-time 20200101T000000) &&
    revoked=$(make_signing_key revoked) &&
    no_secret=$(make_signing_key no-secret) &&
    cannot_sign=$(new_key cannot-sign cert never) &&
    other=$(make_signing_key other) || exit 2
# The revocation certificate that gpg made with the key, imported as the
# key's owner would; the secret part deleted, as of a key kept offline.
sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" | gpg --batch --import 2>/dev/null &&
    gpg --batch --yes --delete-secret-keys -- "$no_secret" 2>/dev/null || exit 2

# Columns: the key given, and the reason that ./package must give.
key_cases=(
    "${good: -16}|is not a key's fingerprint"
    "$(printf '%040d' 0)|there is no such key in GnuPG's keyring"
    "$expired|it expired on 2020-01-02"
    "$revoked|it is revoked"
    "$no_secret|it has no secret part here"
    "$cannot_sign|it cannot sign: none of its keys has the capability to sign"
)
tree=$work/tree
mkdir "$tree" && : >"$tree/CPackConfig.cmake" || exit 2
for key_case in "${key_cases[@]}"; do
    IFS='|' read -r key reason <<<"$key_case"
    (cd "$work" && "$source_dir/package" --sign "$key" --pack "$work/dist" "$tree") >"$work/sign.log" 2>&1
    status=$?
    if [ "$status" -ne 1 ] || ! grep -qF -- "$key" "$work/sign.log" || ! grep -qF -- "$reason" "$work/sign.log"; then
        fail "./package --sign $key ended with status $status, without naming the key and \"$reason\":"
        cat "$work/sign.log"
    fi
    for left in "$work/dist" "$work/dist.partial"; do
        [ ! -e "$left" ] || { fail "./package --sign $key left $left"; rm -rf "$left"; }
    done
done

# A small signed release: a record, a Release, the key, SHA256SUMS of
# those, and the signatures.
release=$work/release
mkdir "$release" && echo "Source: swap-demo" >"$release/swap-demo.buildinfo" && echo "Origin: swap-demo" >"$release/Release" &&
    "$machinery" signature export "$good" "$release" >/dev/null &&
    (cd "$release" && sha256sum -- * >SHA256SUMS) &&
    "$machinery" signature sign "$good" "$release" >/dev/null || exit 2
gpg --batch --armor --export -- "$other" >"$work/other.asc" &&
    gpg --batch --dearmor <"$release/swap-demo-release-key.asc" >"$work/good.gpg" || exit 2

# Signatures of SHA256SUMS that apt refuses, and one that it takes: by a key
# revoked since, by a key that has expired since (made and used in the
# past, as gpg's own faked time lets it), with the SHA-1 digest, and two
# signatures in one file, the release's own beside a bad one (of another
# file) or beside another key's.
past=(--faked-system-time 20200601T120000)
revoked_since=$(make_signing_key revoked-since) && expired_since=$(new_key expired-since sign 10d "${past[@]}") ||
    exit 2
sign_sums() {  # sign_sums KEY OUTPUT [GPG_OPTION...]
    gpg --batch --yes --local-user "$1" "${@:3}" --detach-sign --output "$2" -- "$release/SHA256SUMS" 2>/dev/null
}
sign_sums "$revoked_since" "$work/revoked_since.sig" &&
    sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked_since.rev" | gpg --batch --import 2>/dev/null &&
    sign_sums "$expired_since" "$work/expired_since.sig" "${past[@]}" &&
    sign_sums "$good" "$work/sha1.sig" --digest-algo SHA1 &&
    sign_sums "$other" "$work/other.sig" &&
    gpg --batch --yes --local-user "$good" --detach-sign --output "$work/bad.sig" -- "$release/Release" 2>/dev/null &&
    gpg --batch --dearmor <"$release/SHA256SUMS.asc" >"$work/good.sig" &&
    cat "$work/good.sig" "$work/bad.sig" >"$work/good_and_bad.sig" &&
    cat "$work/good.sig" "$work/other.sig" >"$work/good_and_unknown.sig" &&
    gpg --batch --export -- "$revoked_since" >"$work/revoked_since.gpg" &&
    gpg --batch --export -- "$expired_since" >"$work/expired_since.gpg" || exit 2
for kind in revoked_since expired_since sha1 good_and_bad good_and_unknown; do
    eval "signed_$kind() { cp \"\$work/$kind.sig\" \"\$1/SHA256SUMS.asc\"; }"
done
# The release as it would be, shipping the key revoked since.
# shellcheck disable=SC2317 # The loop of the cases below calls it by name, as "$change".
ships_revoked_since() { signed_revoked_since "$1" && cp "$work/revoked_since.gpg" "$1/swap-demo-release-key.asc"; }

# The changes made to a copy of the release before it is checked.
# shellcheck disable=SC2317 # The loop of the cases below calls it by name, as "$change".
changed_sums() { changed_byte "$1/SHA256SUMS" >"$work/SHA256SUMS" && mv "$work/SHA256SUMS" "$1/SHA256SUMS"; }
# shellcheck disable=SC2317 # The loop of the cases below calls it by name, as "$change".
changed_record() { echo "Binary: swap-demo" >>"$1/swap-demo.buildinfo"; }
# shellcheck disable=SC2317 # The loop of the cases below calls it by name, as "$change".
unsigned() { rm "$1/SHA256SUMS.asc"; }
# shellcheck disable=SC2317 # The loop of the cases below calls it by name, as "$change".
key_not_shipped() { rm "$1/swap-demo-release-key.asc"; }
# shellcheck disable=SC2317 # The loop of the cases below calls it by name, as "$change".
garbled() { head -c 300 /dev/urandom >"$1/SHA256SUMS.asc"; }
# shellcheck disable=SC2317 # The loop of the cases below calls it by name, as "$change".
garbled_key_not_shipped() { garbled "$1" && key_not_shipped "$1"; }
# Columns: the change (- for none), the keyring (- for none), the status the
# check must end with and a text it must write.
verify_cases=(
    "-|$release/swap-demo-release-key.asc|0|is signed by the key $good, of $release/swap-demo-release-key.asc"
    "-|$work/other.asc|1|is no good signature of $work/case/SHA256SUMS by a key of $work/other.asc"
    "-|-|0|is signed by the key $good, which the release itself ships: unchecked"
    "key_not_shipped|-|0|is signed by the key $good, which the release does not ship: unchecked"
    "changed_sums|-|1|is no good signature of $work/case/SHA256SUMS by the key the release ships"
    "garbled|-|1|is no signature of $work/case/SHA256SUMS that gpgv can read"
    "garbled_key_not_shipped|-|1|is no signature of $work/case/SHA256SUMS that gpgv can read"
    "changed_record|$work/good.gpg|1|is not the record that $work/case/SHA256SUMS lists"
    "unsigned|-|0|is unsigned: nothing shows that it comes from the project"
    "unsigned|$work/good.gpg|1|is unsigned: it has no $work/case/SHA256SUMS.asc to check against $work/good.gpg"
    "signed_revoked_since|$work/revoked_since.gpg|1|by a key of $work/revoked_since.gpg: the key that made it was revoked"
    "signed_expired_since|$work/expired_since.gpg|1|by a key of $work/expired_since.gpg: the key that made it has expired"
    "signed_sha1|$work/good.gpg|1|by a key of $work/good.gpg: it was made with the SHA-1 digest, which apt refuses"
    "signed_good_and_bad|$work/good.gpg|1|by a key of $work/good.gpg: a signature in it does not match the file"
    "signed_good_and_unknown|$work/good.gpg|0|is signed by the key $good, of $work/good.gpg"
    "changed_sums|$work/good.gpg|1|by a key of $work/good.gpg: a signature in it does not match the file"
    "ships_revoked_since|-|1|by the key the release ships: the key that made it was revoked"
    "signed_sha1|-|1|by the key the release ships: it was made with the SHA-1 digest"
)
for verify_case in "${verify_cases[@]}"; do
    IFS='|' read -r change keyring expected_status text <<<"$verify_case"
    rm -rf "$work/case" && cp -a "$release" "$work/case" || exit 2
    [ "$change" = - ] || "$change" "$work/case" || exit 2
    keyring_argument=()
    [ "$keyring" = - ] || keyring_argument=("$keyring")
    "$machinery" signature verify "$work/case/swap-demo.buildinfo" "${keyring_argument[@]}" >"$work/verify.log" 2>&1
    status=$?
    { [ "$status" -eq "$expected_status" ] && grep -qF -- "$text" "$work/verify.log"; } ||
        fail "the check of a release, changed by $change, against the keyring $keyring ended with status $status," \
            "not $expected_status with \"$text\": $(cat "$work/verify.log")"
done

# ./package --check checks the signature before anything else: another
# key's stops it there, the release's lets it go on to its tools.
link_commands "$work/bin" && rm "$work/bin/cmake" || exit 2
check_release() {  # check_release KEYRING
    (cd "$work" && PATH=$work/bin "$source_dir/package" --check "$release/swap-demo.buildinfo" --keyring "$1") >"$work/check.log" 2>&1
}
check_release "$work/other.asc"
status=$?
{ [ "$status" -eq 1 ] && grep -qF 'is no good signature' "$work/check.log" && ! grep -q 'cmake is not installed' "$work/check.log"; } ||
    fail "./package --check, against another key, does not stop on the signature (status $status): $(cat "$work/check.log")"
check_release "$work/good.gpg"
{ grep -qF "is signed by the key $good" "$work/check.log" && grep -q 'cmake is not installed' "$work/check.log"; } ||
    fail "./package --check does not go on past a good signature: $(cat "$work/check.log")"

[ "$failed" -eq 0 ] && echo "./package --sign stops on each key it cannot sign with, naming why, and the check" \
    "of a release's signature tells a good one, another key's, an unchecked one and a changed release apart"
finish
