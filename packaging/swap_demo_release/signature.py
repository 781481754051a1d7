"""Signs a release with the project's OpenPGP key, with GnuPG, and checks a
release's signature.

SHA256SUMS gives the digest of every other file of the release, so that its
signature, SHA256SUMS.asc (detached and ASCII-armoured, as `gpg --verify
SHA256SUMS.asc SHA256SUMS` reads it), covers them all. The apt repository
that the release is (apt_repository.py) is signed as apt reads it: its
Release clear-signed into InRelease, and detached into Release.gpg for the
apts that read only that; the rpm-md repository (rpm_packages.py) as dnf
and zypper read it, its repodata/repomd.xml detached into repomd.xml.asc.
The signatures are the only files of a release that differ from one build of
a commit to the next, as each holds the time it was made; SHA256SUMS, which
they are made of, cannot list them. (Each .rpm's own signature, which
rpm_packages.py makes, is dated by the release.)

The key's public part goes into the release, armoured, as
swap-demo-release-key.asc: a user imports it to check the signature and apt
names it in `Signed-By:`, once its fingerprint matches the one the project
announces. A key that a release ships proves nothing by itself, so verify
says so unless the caller names a keyring of its own.

KEY is a fingerprint, so that it names one key in any keyring; the key is
the caller's GnuPG's (GNUPGHOME, or ~/.gnupg), whose agent asks for a
passphrase, if the key has one, as it signs. GnuPG's own words for an
unusable key ("Unusable secret key") do not say why it is unusable, so
check tells missing, revoked, expired, without a secret part or without a
signing (sub)key apart, then signs a trial text to find whatever else stops
gpg.

usage: machinery signature check KEY | export KEY DIR | sign KEY DIR | verify RECORD [KEYRING]
  check   stops with status 1, naming KEY and why, unless gpg can sign with it
  export  writes KEY's public part into DIR and prints the file's name
  sign    signs DIR's SHA256SUMS and Release and prints the signatures' names
  verify  says who signed the release whose record RECORD is (the SHA256SUMS
          beside it), against KEYRING where it is given, and that its record
          is the one the signature covers; status 1 when either does not
          hold, or when KEYRING is given and the release is unsigned
"""

import hashlib
import os
import re
import subprocess
import tempfile
import time
from dataclasses import dataclass

from .checkout import require_listed_tools
from .cli import Refusal, indented, run

KEY_FILE = "swap-demo-release-key.asc"
USAGE = "check KEY | export KEY DIR | sign KEY DIR | verify RECORD [KEYRING]"

# Digest algorithms by their OpenPGP numbers: those that apt refuses as
# broken.
WEAK_DIGESTS = {"1": "MD5", "2": "SHA-1", "3": "RIPEMD-160"}
# gpgv's error code of a signature whose key the keyring lacks.
NO_PUBLIC_KEY = "9"


@dataclass
class Verdict:
    """gpgv's verdict on a file's signatures, as apt reaches it: good, where
    a signature is good and none is refused; refused, where any is bad,
    expired, made by a key that has expired or was revoked since, made with
    a digest that apt refuses, or that gpgv cannot check for another reason
    than a missing key; unknown, where each signature is by a key that the
    keyring lacks; none, where gpgv reads no signature. detail is the
    reason of a refusal, or the keys of the good signatures (the primary
    key's fingerprints), or of all, separated by ", "."""

    kind: str
    detail: str = ""


def signature_verdict(status):
    """The verdict on gpgv's status lines (--status-fd). gpgv may answer a
    refused signature with status 0 beside a VALIDSIG. A signature by a key
    that the keyring lacks is allowed beside a good one, as apt allows it,
    while a key is replaced by another, both signing."""
    good_keys, good, unknown, reason = set(), [], [], ""

    def refuse(why):
        nonlocal reason
        reason = reason or why

    for line in status.splitlines():
        words = line.split(" ")
        if words[0] != "[GNUPG:]" or len(words) < 2:
            continue
        kind, arguments = words[1], words[2:]
        if kind == "GOODSIG":
            good_keys.add(arguments[0])
        elif kind == "VALIDSIG" and (arguments[0] in good_keys or arguments[0][-16:] in good_keys):
            digest = arguments[7] if len(arguments) > 7 else ""
            if digest in WEAK_DIGESTS:
                refuse(f"it was made with the {WEAK_DIGESTS[digest]} digest, which apt refuses as broken")
            else:
                good.append(arguments[-1])
        elif kind == "BADSIG":
            refuse(
                "a signature in it does not match the file: the file was changed after it was signed,"
                " or the signature is damaged"
            )
        elif kind == "REVKEYSIG":
            refuse("the key that made it was revoked")
        elif kind == "EXPKEYSIG":
            refuse("the key that made it has expired")
        elif kind == "EXPSIG":
            refuse("the signature has expired")
        elif kind == "ERRSIG":
            code = arguments[5] if len(arguments) > 5 else ""
            if code == NO_PUBLIC_KEY:
                fingerprint = arguments[6] if len(arguments) > 6 else "-"
                unknown.append(arguments[0] if fingerprint in ("", "-") else fingerprint)
            else:
                refuse(f"gpgv cannot check a signature in it (its error code {code})")
    if reason:
        return Verdict("refused", reason)
    if good:
        return Verdict("good", ", ".join(good))
    if unknown:
        return Verdict("unknown", ", ".join(unknown))
    return Verdict("none")


def unusable_reason(public, secret):
    """Why gpg cannot sign with a key, from its listings with colons
    (--with-colons --fixed-list-mode) of the public keys and of the secret
    ones, or nothing where it can. Their columns: 1 the record's kind, 2 its
    validity (e expired, r revoked), 4 its algorithm (1 RSA), 5 the key ID,
    7 when it expires, 12 what it can do (s: sign, D: disabled), 15 "#"
    where its secret part is not here.

    The release's .rpm packages are signed with it too, and rpm on RHEL 8
    and 9 checks a package's signature by an RSA key alone (RHEL 9's rpm
    refuses EdDSA), so each key that gpg may sign with, the newest of them,
    is RSA."""

    def records(listing):
        for line in listing.splitlines():
            fields = line.split(":")
            yield fields + [""] * (15 - len(fields))

    has_secret = {f[4] for f in records(secret) if f[0] in ("sec", "ssb") and f[14] != "#"}
    validity = expires = ""
    primary_usable = False
    signing = usable = signable = 0
    usable_algorithms = set()
    for fields in records(public):
        if fields[0] == "pub":
            validity, expires, primary_usable = fields[1], fields[6], "D" not in fields[11]
        if fields[0] in ("pub", "sub") and "s" in fields[11]:
            signing += 1
            if fields[1] not in ("e", "r"):
                usable += 1
                signable += fields[4] in has_secret
                usable_algorithms.add(fields[3])
    if validity == "r":
        return "it is revoked"
    if validity == "e":
        return "it expired on " + time.strftime("%Y-%m-%d", time.gmtime(int(expires or 0)))
    if not primary_usable:
        return "it is disabled"
    if not signing:
        return "it cannot sign: none of its keys has the capability to sign"
    if not usable:
        return "it cannot sign: each of its signing keys is expired or revoked"
    if not signable:
        return "it has no secret part here: GnuPG holds only its public key"
    if usable_algorithms != {"1"}:
        return "it signs with a key that is not RSA, the only kind by which rpm on RHEL 8 and 9 checks an .rpm"
    return ""


def require_tools():
    """Stops unless the tools of a release's signature are installed; an
    unsigned release is checked without them."""
    require_listed_tools("sign", "signing needs")


def check_fingerprint(key):
    """Stops unless KEY is a fingerprint, or where gpg is missing."""
    require_tools()
    if not re.fullmatch(r"[0-9A-Fa-f]{40}|[0-9A-Fa-f]{64}", key):
        raise Refusal(
            f"{key} is not a key's fingerprint (40 or 64 hexadecimal digits), which names one key in any keyring"
        )


def gpg(*arguments):
    return subprocess.run(["gpg", "--batch", *arguments], capture_output=True, text=True, errors="replace")


def check(key):
    check_fingerprint(key)
    listing = ["--with-colons", "--fixed-list-mode"]
    public = gpg(*listing, "--list-keys", "--", key)
    if public.returncode != 0:
        home = os.environ.get("GNUPGHOME") or "~/.gnupg"
        reason = f"there is no such key in GnuPG's keyring ({home})"
    else:
        secret = gpg(*listing, "--list-secret-keys", "--", key)
        reason = unusable_reason(public.stdout, secret.stdout if secret.returncode == 0 else "")
    if not reason:
        trial = subprocess.run(
            ["gpg", "--batch", "--local-user", key, "--detach-sign", "--output", "-"],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
            errors="replace",
        )
        if trial.returncode != 0:
            words = [
                line.removeprefix("gpg: ")
                for line in trial.stderr.splitlines()
                if not line.startswith("gpg: signing failed")
            ]
            reason = "gpg cannot sign with it: " + "".join(word + " " for word in words)
    if reason:
        raise Refusal(f"the release cannot be signed with the key {key}: {reason}")


def export(key, folder):
    check_fingerprint(key)
    command = ["gpg", "--batch", "--armor", "--export-options", "export-minimal", "--export", "--", key]
    exported = subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout
    with open(os.path.join(folder, KEY_FILE), "wb") as file:
        file.write(exported)
    if not exported:
        raise Refusal(f"gpg exported no public key of {key}")
    return [KEY_FILE]


def sign(key, folder):
    """Signs with SHA-512, whatever the caller's gpg.conf prefers: apt
    refuses a signature made with SHA-1."""
    check_fingerprint(key)
    signatures = (
        ("SHA256SUMS", "SHA256SUMS.asc", ["--armor", "--detach-sign"]),
        ("Release", "InRelease", ["--clearsign"]),
        ("Release", "Release.gpg", ["--armor", "--detach-sign"]),
    )
    # The rpm-md repository's, where the release has one.
    if os.path.isfile(os.path.join(folder, "repodata", "repomd.xml")):
        signatures += (("repodata/repomd.xml", "repodata/repomd.xml.asc", ["--armor", "--detach-sign"]),)
    for signed, signature, options in signatures:
        output = os.path.join(folder, signature)
        arguments = ["--yes", "--local-user", key, "--digest-algo", "SHA512", *options, "--output", output]
        subprocess.run(["gpg", "--batch", *arguments, "--", os.path.join(folder, signed)], check=True)
    return [signature for _, signature, _ in signatures]


class Gpgv:
    """gpgv and gpg, in a scratch folder of their own that is their GnuPG
    home too, so that no GnuPG home of the caller's is read or written;
    gpgv's words on standard error are kept to show where a signature does
    not hold."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.environment = {**os.environ, "GNUPGHOME": os.path.join(scratch, "home")}
        os.mkdir(self.environment["GNUPGHOME"], 0o700)
        self.log = ""

    def verdict(self, keyring, *files):
        """gpgv's verdict on the signature FILES[0], of FILES[1] if given,
        against the keys of KEYRING, armoured or not."""
        keys = os.path.join(self.scratch, "keyring.gpg")
        with open(keyring, "rb") as file:
            content = file.read()
        if any(line.startswith(b"-----BEGIN PGP PUBLIC KEY BLOCK-----") for line in content.splitlines()):
            dearmored = subprocess.run(
                ["gpg", "--batch", "--dearmor"], input=content, capture_output=True, env=self.environment
            )
            if dearmored.returncode != 0:
                raise Refusal(
                    f"gpg cannot read the keys of {keyring}", indented(dearmored.stderr.decode(errors="replace"))
                )
            content = dearmored.stdout
        with open(keys, "wb") as file:
            file.write(content)
        gpgv = ["gpgv", "--status-fd", "1", "--keyring", keys, "--", *files]
        checked = subprocess.run(gpgv, capture_output=True, env=self.environment)
        self.log = checked.stderr.decode(errors="replace")
        return signature_verdict(checked.stdout.decode(errors="replace"))

    def said(self):
        return indented(self.log)


def verify(record, keyring=None):
    release = os.path.dirname(record) or "."
    sums = os.path.join(release, "SHA256SUMS")
    signature = os.path.join(release, "SHA256SUMS.asc")
    if not os.path.isfile(signature):
        if keyring:
            raise Refusal(f"the release of {record} is unsigned: it has no {signature} to check against {keyring}")
        print(f"The release of {record} is unsigned: nothing shows that it comes from the project.")
        return
    # A relative keyring would be sought in GnuPG's home directory, and no
    # GnuPG home of the caller's is read or written.
    if keyring:
        keyring = os.path.realpath(keyring)
    require_tools()
    with tempfile.TemporaryDirectory() as scratch:
        if not os.path.isfile(sums):
            raise Refusal(f"{signature} signs a SHA256SUMS that is not there")
        gpgv = Gpgv(scratch)
        if keyring:
            verdict = gpgv.verdict(keyring, signature, sums)
            if verdict.kind != "good":
                why = f": {verdict.detail}" if verdict.kind == "refused" else ""
                raise Refusal(f"{signature} is no good signature of {sums} by a key of {keyring}{why}", gpgv.said())
            print(f"{sums} is signed by the key {verdict.detail}, of {keyring}.")
        else:
            shipped = os.path.join(release, KEY_FILE)
            verdict = gpgv.verdict(shipped, signature, sums) if os.path.isfile(shipped) else Verdict("none")
            if verdict.kind == "refused":
                raise Refusal(
                    f"{signature} is no good signature of {sums} by the key the release ships: {verdict.detail}",
                    gpgv.said(),
                )
            if verdict.kind == "good":
                print(
                    f"{sums} is signed by the key {verdict.detail}, which the release itself ships: unchecked,"
                    " as a key shipped with a release proves nothing by itself."
                )
            else:
                # A signature by a key that the release does not ship is
                # one that gpgv can read but lacks the key of: the key it
                # names, with no key to check it by. Anything else is no
                # signature at all.
                verdict = gpgv.verdict(os.devnull, signature, sums)
                if verdict.kind != "unknown":
                    raise Refusal(f"{signature} is no signature of {sums} that gpgv can read", gpgv.said())
                print(f"{sums} is signed by the key {verdict.detail}, which the release does not ship: unchecked.")
            print(
                "Compare that fingerprint with the one the project announces, or check the signature against a"
                " keyring you trust: --keyring FILE."
            )
    # SHA256SUMS names each file as its bytes are, whatever they encode.
    name = os.fsencode(os.path.basename(record))
    with open(sums, "rb") as file:
        listed = [line.split()[0] for line in file if len(line.split()) == 2 and line.split()[1] == name]
    with open(record, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest().encode()
    if listed != [digest]:
        raise Refusal(f"{record} is not the record that {sums} lists, which the signature covers")


def say(made):
    """A command that prints the names of the files that MADE writes."""
    return lambda *arguments: print("\n".join(made(*arguments)))


COMMANDS = {"check": (check, 1, 1), "export": (say(export), 2, 2), "sign": (say(sign), 2, 2), "verify": (verify, 1, 2)}


def main(program, arguments):
    return run(program, USAGE, COMMANDS, arguments)
