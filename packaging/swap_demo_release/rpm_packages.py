"""The release's .rpm packages and its rpm-md repository, which dnf (Fedora,
RHEL and its rebuilds) and zypper (openSUSE) install from and upgrade from,
as apt does from the apt repository (apt_repository.py).

An .rpm is made for each processor that the table of targets names an .rpm
for (cmake/targets.cmake says which, and why) whose .tar.gz the release
packs, of that .tar.gz's statically linked program, which needs
nothing of the system and so requires nothing; rpmbuild builds it from
packaging/rpm/swap-demo.spec.in, which says what it holds. Its Summary, its
%description and its Packager are the .deb's, its %changelog the Debian
changelog's, and its License every licence that the program holds, as the
bill of materials gives them. The .rpm is the same bytes from every build of
a commit: rpm dates it, and clamps its files' times, by SOURCE_DATE_EPOCH,
names a fixed build host, and makes no build-id links or debuginfo.

With --sign, each .rpm carries an OpenPGP signature by the release's key,
which rpm checks once the user has imported the key. The signature is dated
by SOURCE_DATE_EPOCH too, or by the signing key's creation where that is
later (gpg signs with no key that is younger than the signature), and an RSA
signature holds nothing random: a signed .rpm is the same bytes from every
build of a commit signed by the same key, as a release's are. A rebuild that
is not signed, as --check's, is held to a signed .rpm by what its signature
covers, which rpm gives: the header's SHA-256 digest, which covers the
payload's digest (same_but_signature).

The repository lies in the release itself, repodata/ beside the .rpm files,
made by createrepo_c, with no database (an SQLite file is not the same bytes
twice) and every date its revision, SOURCE_DATE_EPOCH; its files are named
without their digests, so that a release names the same files every time.
signature.py signs its repomd.xml with a detached signature, repomd.xml.asc,
which dnf and zypper check where the .repo file asks for it. That file,
swap-demo.repo, is what a user puts into /etc/yum.repos.d/ or
/etc/zypp/repos.d/: it names the address the release is published at, and
the key as the file the user installed, once its fingerprint held, never as
the address the repository serves it from, which would trust whatever key
was served.
"""

import email.utils
import glob
import os
import shutil
import string
import subprocess
import tempfile

from debian import changelog as debian_changelog
from debian import deb822

from . import CHECKOUT
from .checkout import targets
from .cli import Refusal

# Where the project publishes each release, every one in its place, which
# the README's apt source names too.
ADDRESS = "https://example.org/swap-demo/"
REPO_FILE = "swap-demo.repo"
KEY_PATH = "/etc/pki/rpm-gpg/RPM-GPG-KEY-swap-demo"
SPEC = os.path.join(CHECKOUT, "packaging", "rpm", "swap-demo.spec.in")
BUILD_MACROS = {
    "use_source_date_epoch_as_buildtime": "1",
    "clamp_mtime_to_source_date_epoch": "1",
    "_buildhost": "reproducible",
    "_build_id_links": "none",
    # The platform that the package names, which would otherwise name this
    # machine's vendor, Debian.
    "_vendor": "unknown",
    # The licence files' folder, /usr/share/licenses/swap-demo, as Fedora and
    # openSUSE name it, not Debian's rpm's, which adds the version.
    "_docdir_fmt": "%{NAME}",
}


def rpm_name(version, release, arch):
    return f"swap-demo-{version}-{release}.{arch}.rpm"


def tar_gz_of(version, arch):
    return f"swap-demo-{version}-Linux-{arch}.tar.gz"


def changelog(path=os.path.join(CHECKOUT, "packaging", "debian", "changelog")):
    """The entries of the Debian changelog at PATH, newest first, as rpm's
    %changelog writes them: a line of date, author and version, then each
    change."""
    with open(path, encoding="utf-8") as file:
        entries = debian_changelog.Changelog(file)
    lines = []
    for entry in entries:
        day = email.utils.parsedate_to_datetime(entry.date).strftime("%a %b %d %Y")
        lines.append(f"* {day} {entry.author} - {entry.version}")
        changes = [line.strip() for line in entry.changes() if line.strip()]
        for line in changes:
            lines.append(f"- {line[2:]}" if line.startswith("* ") else f"  {line}")
        lines.append("")
    return "\n".join(lines).rstrip("\n")


def deb_fields(dist):
    """The .deb's version and Debian revision, its Summary, description and
    Maintainer, which the .rpm shares as its Version, Release, Summary,
    %description and Packager: Debian's description's first line, and its
    extended part, a line " ." being a blank one. A whole release packs
    .debs too; a --pack of some trees alone may not."""
    debs = sorted(glob.glob(os.path.join(glob.escape(dist), "swap-demo_*.deb")))
    if not debs:
        raise Refusal(f"no .deb in {dist}, whose description the .rpm packages share: pack a .deb's tree too")
    control = deb822.Deb822(subprocess.run(["dpkg-deb", "--field", debs[0]], check=True, capture_output=True).stdout)
    summary, _, extended = control["Description"].partition("\n")
    description = "\n".join("" if line.strip() == "." else line.strip() for line in extended.split("\n"))
    version, _, release = control["Version"].rpartition("-")
    return version, release, summary.strip(), description.strip(), control["Maintainer"]


def build(dist, licences):
    """Builds, into DIST, the .rpm of each architecture whose .tar.gz DIST
    holds, of that .tar.gz; LICENCES gives the SPDX expression of all that
    each .tar.gz's program holds, by its name. Returns their names."""
    processors = targets("rpm-processors")
    wanted = [arch for arch in processors if glob.glob(f"swap-demo-*-Linux-{arch}.tar.gz", root_dir=dist)]
    if not wanted:
        return []
    version, release, summary, description, packager = deb_fields(dist)
    # The fields that every architecture's spec shares, each "%" doubled,
    # which rpm reads as the character.
    shared = {"version": version, "release": release, "summary": summary, "description": description}
    shared |= {"url": ADDRESS, "packager": packager, "changelog": changelog()}
    with open(SPEC, encoding="utf-8") as template:
        spec_template = string.Template(template.read())
    made = []
    with tempfile.TemporaryDirectory() as scratch:
        for arch in wanted:
            tar_gz = tar_gz_of(version, arch)
            unpacked = os.path.join(scratch, arch)
            os.mkdir(unpacked)
            subprocess.run(["tar", "-xzf", os.path.join(dist, tar_gz), "-C", unpacked], check=True)
            (tree,) = glob.glob(os.path.join(glob.escape(unpacked), "swap-demo-*"))
            fields = {name: value.replace("%", "%%") for name, value in {**shared, "licence": licences[tar_gz]}.items()}
            spec = spec_template.substitute(fields, tree=tree)
            spec_path = os.path.join(scratch, f"{arch}.spec")
            with open(spec_path, "w", encoding="utf-8") as file:
                file.write(spec)
            top = os.path.join(scratch, f"{arch}-top")
            # rpmbuild's scripts go into the scratch folder too, which goes
            # with them however the run ends.
            own = {"_topdir": top, "_tmppath": os.path.join(scratch, f"{arch}-tmp")}
            os.mkdir(own["_tmppath"])
            macros = [f"--define={name} {value}" for name, value in {**BUILD_MACROS, **own}.items()]
            built = subprocess.run(
                ["rpmbuild", "-bb", "--quiet", *macros, "--target", arch, spec_path], capture_output=True, text=True
            )
            if built.returncode != 0:
                raise Refusal(f"rpmbuild made no .rpm of {tar_gz}", built.stdout + built.stderr)
            name = rpm_name(version, release, arch)
            shutil.copyfile(os.path.join(top, "RPMS", arch, name), os.path.join(dist, name))
            made.append(name)
    return made


def signing_time(key):
    """When a signature by KEY is dated: SOURCE_DATE_EPOCH, or the creation
    of the newest of the key and its signing subkeys where that is later."""
    listing = subprocess.run(
        ["gpg", "--batch", "--with-colons", "--fixed-list-mode", "--list-keys", "--", key],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    created = [
        int(fields[5])
        for fields in (line.split(":") for line in listing.splitlines())
        if fields[0] in ("pub", "sub") and "s" in fields[11]
    ]
    return max([int(os.environ["SOURCE_DATE_EPOCH"]), *created])


def sign(key, dist, names):
    """Signs each .rpm NAMES of DIST with KEY, with SHA-256 digests, which
    rpm on RHEL 8 and 9, Fedora and openSUSE all take, RHEL 9 refusing
    SHA-1."""
    if not names:
        return
    macros = {"_gpg_name": key, "__gpg": shutil.which("gpg") or "gpg", "_gpg_digest_algo": "sha256"}
    macros["_gpg_sign_cmd_extra_args"] = f"--batch --faked-system-time {signing_time(key)}!"
    defines = [f"--define={name} {value}" for name, value in macros.items()]
    signed = subprocess.run(
        ["rpmsign", *defines, "--addsign", *(os.path.join(dist, name) for name in names)],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
    )
    if signed.returncode != 0:
        raise Refusal(f"rpmsign cannot sign the .rpm packages with the key {key}", signed.stdout + signed.stderr)


def signed_content(path):
    """What an .rpm's signature covers, as rpm gives it: the SHA-256 digest
    of its header, which holds the digest of its payload."""
    asked = subprocess.run(
        ["rpm", "--query", "--package", "--nosignature", "--queryformat", "%{SHA256HEADER} %{PAYLOADDIGEST}", path],
        check=True,
        capture_output=True,
        text=True,
    )
    checked = subprocess.run(["rpmkeys", "--checksig", "--nosignature", path], capture_output=True, text=True)
    if checked.returncode != 0:
        raise Refusal(f"{path} is not whole: its digests do not hold", checked.stdout + checked.stderr)
    return asked.stdout


def same_but_signature(one, other):
    """Whether two .rpm files are one package but for their signatures."""
    return signed_content(one) == signed_content(other)


def repository(dist):
    """Makes DIST's rpm-md repository of its .rpm files, and the .repo file
    that names it; returns the files made, as paths within DIST."""
    names = sorted(glob.glob("swap-demo-*.rpm", root_dir=dist))
    if not names:
        return []
    epoch = os.environ["SOURCE_DATE_EPOCH"]
    # The repository gives each package's time as its file's.
    for name in names:
        os.utime(os.path.join(dist, name), (int(epoch), int(epoch)))
    options = ["--revision", epoch, "--set-timestamp-to-revision", "--no-database", "--simple-md-filenames"]
    options += ["--general-compress-type=gz", "--workers=1", "--quiet", "--excludes=sources/*"]
    made = subprocess.run(["createrepo_c", *options, dist], capture_output=True, text=True)
    if made.returncode != 0:
        raise Refusal(f"createrepo_c made no repository of {dist}", made.stdout + made.stderr)
    # gpgcheck has dnf check each package's signature and repo_gpgcheck the
    # signature of repomd.xml; zypper, where the metadata's signature holds,
    # checks a package's own only where pkg_gpgcheck asks for it, and would
    # otherwise install an unsigned one, or one signed by any key. dnf takes
    # no notice of pkg_gpgcheck.
    with open(os.path.join(dist, REPO_FILE), "w", encoding="utf-8") as repo:
        repo.write(
            f"[swap-demo]\nname=swap-demo\nbaseurl={ADDRESS}\nenabled=1\n"
            f"gpgcheck=1\nrepo_gpgcheck=1\npkg_gpgcheck=1\ngpgkey=file://{KEY_PATH}\n"
        )
    metadata = sorted(os.path.join("repodata", name) for name in os.listdir(os.path.join(dist, "repodata")))
    return [*metadata, REPO_FILE]
