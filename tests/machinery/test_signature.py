"""The verdicts that the release's signature check reaches, from gpgv's
status lines and gpg's listings of keys as those tools write them."""

import shutil

import pytest

from swap_demo_release import signature

GOOD_FPR = "A" * 40
OTHER_FPR = "B" * 40


def validsig(fingerprint, digest="10", primary=None):
    # VALIDSIG: the signing key's fingerprint, date, time, expiry, version,
    # reserved, key algorithm, digest algorithm, class, primary key's
    # fingerprint.
    return f"[GNUPG:] VALIDSIG {fingerprint} 2027-01-04 1798000000 0 4 0 22 {digest} 00 {primary or fingerprint}"


def good(fingerprint=GOOD_FPR, digest="10", primary=None):
    return [f"[GNUPG:] GOODSIG {fingerprint[-16:]} signer", validsig(fingerprint, digest, primary)]


def errsig(code, fingerprint=OTHER_FPR):
    # ERRSIG: key ID, key algorithm, digest algorithm, class, time, error
    # code, fingerprint.
    return f"[GNUPG:] ERRSIG {fingerprint[-16:]} 22 10 00 1798000000 {code} {fingerprint}"


VERDICTS = [
    ("one good signature", good(), "good", GOOD_FPR),
    ("a good one by a subkey, named by its primary key", good(OTHER_FPR, primary=GOOD_FPR), "good", GOOD_FPR),
    ("two good ones, in order", good() + good(OTHER_FPR), "good", f"{GOOD_FPR}, {OTHER_FPR}"),
    ("a good one beside one by a key not in the keyring", good() + [errsig(9)], "good", GOOD_FPR),
    ("only a key not in the keyring", [errsig(9)], "unknown", OTHER_FPR),
    (
        "a key not in the keyring, named by its ID alone",
        ["[GNUPG:] ERRSIG CCCCCCCCCCCCCCCC 22 10 00 1798000000 9 -"],
        "unknown",
        "C" * 16,
    ),
    ("SHA-1", good(digest="2"), "refused", "it was made with the SHA-1 digest, which apt refuses as broken"),
    ("MD5", good(digest="1"), "refused", "it was made with the MD5 digest, which apt refuses as broken"),
    (
        "a bad one beside a good one",
        good() + ["[GNUPG:] BADSIG 0123456789ABCDEF signer"],
        "refused",
        "a signature in it does not match the file: the file was changed after it was signed,"
        " or the signature is damaged",
    ),
    (
        "a key revoked since",
        ["[GNUPG:] REVKEYSIG 0123456789ABCDEF signer", validsig(GOOD_FPR)],
        "refused",
        "the key that made it was revoked",
    ),
    (
        "a key expired since",
        ["[GNUPG:] EXPKEYSIG 0123456789ABCDEF signer", validsig(GOOD_FPR)],
        "refused",
        "the key that made it has expired",
    ),
    ("an expired signature", ["[GNUPG:] EXPSIG 0123456789ABCDEF signer"], "refused", "the signature has expired"),
    (
        "an error other than a missing key",
        [errsig(4)],
        "refused",
        "gpgv cannot check a signature in it (its error code 4)",
    ),
    ("a VALIDSIG of no GOODSIG", [validsig(GOOD_FPR)], "none", ""),
    ("gpgv's words, no status", ["gpgv: Signature made Mon Jan  4", "[GNUPG:]"], "none", ""),
    ("nothing", [], "none", ""),
]


@pytest.mark.parametrize("lines, kind, detail", [case[1:] for case in VERDICTS], ids=[case[0] for case in VERDICTS])
def test_signature_verdict(lines, kind, detail):
    assert signature.signature_verdict("\n".join(lines)) == signature.Verdict(kind, detail)


def listing(*records):
    """A listing with colons: each record as its kind, validity, key ID,
    expiry, capabilities and secret marker, and its algorithm where it is
    not RSA's, 1, in their columns."""
    lines = []
    for kind, validity, key_id, expires, capabilities, secret_mark, *algorithm in records:
        fields = [""] * 15
        fields[3] = algorithm[0] if algorithm else "1"
        fields[0], fields[1], fields[4], fields[6], fields[11], fields[14] = (
            kind,
            validity,
            key_id,
            expires,
            capabilities,
            secret_mark,
        )
        lines.append(":".join(fields))
    return "\n".join(lines)


PRIMARY = ("pub", "u", "P1", "", "scSC", "")
PRIMARY_SECRET = ("sec", "u", "P1", "", "scSC", "")
REASONS = [
    ("usable", [PRIMARY], [PRIMARY_SECRET], ""),
    ("revoked", [("pub", "r", "P1", "", "scSC", "")], [PRIMARY_SECRET], "it is revoked"),
    ("expired", [("pub", "e", "P1", "1577923200", "scSC", "")], [PRIMARY_SECRET], "it expired on 2020-01-02"),
    ("disabled", [("pub", "u", "P1", "", "scSCD", "")], [PRIMARY_SECRET], "it is disabled"),
    (
        "no signing key",
        [("pub", "u", "P1", "", "cC", "")],
        [PRIMARY_SECRET],
        "it cannot sign: none of its keys has the capability to sign",
    ),
    (
        "its signing subkey expired",
        [("pub", "u", "P1", "", "cSC", ""), ("sub", "e", "S1", "", "s", "")],
        [PRIMARY_SECRET, ("ssb", "e", "S1", "", "s", "")],
        "it cannot sign: each of its signing keys is expired or revoked",
    ),
    ("no secret part", [PRIMARY], [], "it has no secret part here: GnuPG holds only its public key"),
    (
        "a secret part kept elsewhere",
        [PRIMARY],
        [("sec", "u", "P1", "", "scSC", "#")],
        "it has no secret part here: GnuPG holds only its public key",
    ),
    (
        "a signing subkey with its secret",
        [("pub", "u", "P1", "", "cSC", ""), ("sub", "u", "S1", "", "s", "")],
        [("sec", "u", "P1", "", "cSC", "#"), ("ssb", "u", "S1", "", "s", "")],
        "",
    ),
    (
        "an EdDSA key",
        [("pub", "u", "P1", "", "scSC", "", "22")],
        [PRIMARY_SECRET],
        "it signs with a key that is not RSA, the only kind by which rpm on RHEL 8 and 9 checks an .rpm",
    ),
    (
        "an RSA key with an EdDSA signing subkey, the newest",
        [PRIMARY, ("sub", "u", "S1", "", "s", "", "22")],
        [PRIMARY_SECRET, ("ssb", "u", "S1", "", "s", "")],
        "it signs with a key that is not RSA, the only kind by which rpm on RHEL 8 and 9 checks an .rpm",
    ),
    (
        "an RSA key whose EdDSA subkey is expired",
        [PRIMARY, ("sub", "e", "S1", "", "s", "", "22")],
        [PRIMARY_SECRET, ("ssb", "e", "S1", "", "s", "")],
        "",
    ),
]


@pytest.mark.parametrize("public, secret, reason", [case[1:] for case in REASONS], ids=[case[0] for case in REASONS])
def test_unusable_reason(public, secret, reason):
    assert signature.unusable_reason(listing(*public), listing(*secret)) == reason


@pytest.mark.parametrize("arguments", [[], ["sign"], ["check", "A", "B"], ["verify"], ["unknown", "x"]])
def test_wrong_use_is_status_2_with_the_usage(arguments, capsys):
    assert signature.main("machinery signature", arguments) == 2
    assert capsys.readouterr() == ("", f"usage: machinery signature {signature.USAGE}\n")


def test_an_unsigned_release_checked_against_a_keyring_is_refused_in_one_line(tmp_path, capsys):
    record = tmp_path / "swap-demo.buildinfo"
    record.write_text("Format: 1.0\n")
    assert signature.main("machinery signature", ["verify", str(record), str(tmp_path / "keys.gpg")]) == 1
    assert capsys.readouterr() == (
        "",
        f"machinery signature: the release of {record} is unsigned:"
        f" it has no {tmp_path}/SHA256SUMS.asc to check against {tmp_path}/keys.gpg\n",
    )


@pytest.mark.skipif(shutil.which("gpgv") is None, reason="gpgv is not installed (package gpgv)")
@pytest.mark.parametrize(
    "keyring, message",
    [
        (None, "gpg cannot read the keys of {release}/swap-demo-release-key.asc"),
        ("missing.gpg", "{release}/missing.gpg: No such file or directory"),
    ],
)
def test_keys_that_cannot_be_read_are_refused(keyring, message, tmp_path, capsys):
    """A release whose shipped key is damaged, or a keyring that is not
    there, is refused, never taken for a release signed by an unknown key."""
    release = tmp_path
    (release / "swap-demo.buildinfo").write_text("Format: 1.0\n")
    (release / "SHA256SUMS").write_text("")
    (release / "SHA256SUMS.asc").write_text("-----BEGIN PGP SIGNATURE-----\n\n-----END PGP SIGNATURE-----\n")
    (release / signature.KEY_FILE).write_text(
        "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQINBGd=\n=AAAA\n-----END PGP PUBLIC KEY BLOCK-----\n"
    )
    arguments = ["verify", str(release / "swap-demo.buildinfo")] + ([str(release / keyring)] if keyring else [])
    assert signature.main("machinery signature", arguments) == 1
    assert capsys.readouterr().err.endswith(f"machinery signature: {message.format(release=release)}\n")
