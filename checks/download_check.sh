#!/usr/bin/env bash
# Runs the commands with which README.md and README.txt have a user check a
# download's signature, as the documents give them (tests/lib.sh,
# download_check), against a small signed release made with a key of the
# check's own, as a user whose own GnuPG holds keys of its own would: they
# must take the release as it is, and refuse a SHA256SUMS.asc made by
# another key that the user's keyring holds, and a key file into which a
# second key was added, which made the SHA256SUMS.asc: either would pass for
# the project's if the check trusted a keyring that it did not make of the
# one key whose fingerprint was compared.
#
# usage: download_check.sh SOURCE_DIR
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../tests/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd) || exit 2
require gpg gnupg
require sha256sum coreutils
machinery=$source_dir/packaging/machinery

# The project's key, and another, in a GnuPG home of the signer's; and the
# user's own, which holds the other key, trusted, as a user's may.
export GNUPGHOME=$work/signer
new_gnupg_home "$GNUPGHOME" && project=$(make_signing_key "swap-demo release key") &&
    other=$(make_signing_key "another key") || exit 2
user=$work/user
new_gnupg_home "$user" &&
    gpg --batch --armor --export -- "$other" | GNUPGHOME=$user gpg --batch --import 2>/dev/null &&
    echo "$other:6:" | GNUPGHOME=$user gpg --batch --import-ownertrust 2>/dev/null || exit 2

# The release: a package, SHA256SUMS of it, its signature and the key.
release=$work/release
mkdir "$release" && echo "a package" >"$release/swap-demo-1.0.0-Linux-x86_64.tar.gz" &&
    echo "Origin: swap-demo" >"$release/Release" &&
    "$machinery" signature export "$project" "$release" >/dev/null &&
    (cd "$release" && sha256sum -- swap-demo-1.0.0-Linux-x86_64.tar.gz >SHA256SUMS) &&
    "$machinery" signature sign "$project" "$release" >/dev/null || exit 2
# The changes made to a copy of the release before it is checked.
# shellcheck disable=SC2317 # The loop below calls it by name, as "$change".
signed_by_other() { gpg --batch --yes --armor --local-user "$other" --detach-sign --output "$1/SHA256SUMS.asc" "$1/SHA256SUMS"; }
# shellcheck disable=SC2317 # The loop below calls it by name, as "$change".
second_key_added() { gpg --batch --armor --export -- "$other" >>"$1/swap-demo-release-key.asc" && signed_by_other "$1"; }

for document in README.md packaging/README.txt.in; do
    for change in - signed_by_other second_key_added; do
        folder=$work/case
        rm -rf "$folder" && cp -a "$release" "$folder" || exit 2
        [ "$change" = - ] || "$change" "$folder" 2>/dev/null || exit 2
        GNUPGHOME=$user download_check "$source_dir" "$document" "$folder" "$project" >"$work/check.log"
        status=$?
        [ "$status" -ne 2 ] || { cat "$work/check.log"; exit 1; }
        if [ "$change" = - ]; then
            [ "$status" -eq 0 ] || fail "$document's check refuses a good release: $(cat "$work/check.log")"
        elif [ "$status" -eq 0 ]; then
            fail "$document's check takes a release changed by $change"
        elif ! grep -q "No public key" "$work/check.log"; then
            fail "$document's check refuses a release changed by $change, but not as gpg refuses a key it lacks: $(cat "$work/check.log")"
        fi
    done
done

[ "$failed" -eq 0 ] && echo "README.md's and README.txt's checks of a download take the release, and refuse a" \
    "signature by another key of the user's keyring and one by a second key added to the key file"
finish
