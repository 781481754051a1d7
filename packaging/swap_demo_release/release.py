"""What a release carries besides its packages, which ./package asks of the
trees it packs: the sources that the libraries' licences ask for, the
program's own source, and the bill of materials, all made from the table of
what each program holds that its tree's build derived from the link
(provenance.py).

usage: machinery release check-sources TREE...
  what check_sources says and finds, the programs left out as
  "TREE<tab>FILE<tab>WHY" lines on standard output
"""

import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from debian import deb822

from . import CHECKOUT, provenance, rpm_packages, sources
from .cli import Refusal, run


class Trees:
    """What the trees given hold that a release asks of them: the project's
    version, as the first tree gives it; the trees that pack a program with
    notices, all but the .debs', in their order, with the file that each
    packs, as CPack names it; and the table of what its program holds,
    which provenance.check_tables checks against the installed packages, all the
    tables at once."""

    def __init__(self, trees):
        facts = provenance.tree_facts(trees)
        self.version = facts[trees[0]].version
        self.packed = {}
        for tree, tree_facts in facts.items():
            if tree_facts.debian == "ON":
                continue
            extension = {"TGZ": ".tar.gz", "ZIP": ".zip"}.get(tree_facts.generator)
            if extension is None:
                raise Refusal(f"{tree} packs no .tar.gz or .zip but {tree_facts.generator}")
            self.packed[tree] = tree_facts.name + extension
        self.tables = provenance.check_tables(*self.packed) if self.packed else {}

    def libraries_of(self, dist):
        """Each library that the program of each file of DIST holds, as
        {FILE: [provenance.Library]}: a .tar.gz's or .zip's, and an .rpm's,
        which holds its architecture's .tar.gz's program."""
        libraries = {self.packed[tree]: provenance.libraries(rows) for tree, rows in self.tables.items()}
        for name in glob.glob("swap-demo-*.rpm", root_dir=dist):
            arch = name.removesuffix(".rpm").rsplit(".", 1)[1]
            libraries[name] = libraries[rpm_packages.tar_gz_of(self.version, arch)]
        return libraries

    def licences(self):
        """The SPDX expression of all that each .tar.gz's or .zip's program
        holds, by the file's name."""
        return {self.packed[tree]: program_licences(provenance.libraries(rows)) for tree, rows in self.tables.items()}

    def needed_sources(self):
        """Each source that the program of a tree needs shipped, as
        (PACKAGE=VERSION, PACKED, "LIBRARY VERSION", TREE): the package that
        ships it at its version, the file that the tree packs, the library's
        source package and version, and the tree."""
        return [
            needed
            for tree, rows in self.tables.items()
            for needed in dict.fromkeys(
                (f"{row.shipped}={row.version}", self.packed[tree], f"{row.source} {row.version}", tree)
                for row in rows
                if row.kind == "library" and row.shipped != "-"
            )
        ]


def check_sources(program, trees):
    """Stops the release, before anything is packed, where a library's
    source that the release must carry is not fetched, naming the command
    that fetches it; and returns each program that holds a library whose
    source is no longer in the archive, which the release cannot carry and
    so leaves out, as (TREE, FILE, WHY), FILE the package that the tree
    packs, having said which they are."""
    needed = Trees(trees).needed_sources()
    found = {wanted: sources.state_of(wanted) for wanted in sorted({needed[0] for needed in needed})}
    unfetched = [f"  {detail}\n" for state, detail in found.values() if state == "unfetched"]
    if unfetched:
        raise Refusal(
            "packs nothing: the sources that the release carries are not fetched; fetch them (with a network) by:\n"
            + "".join(unfetched).rstrip("\n")
        )
    withheld = [
        (tree, packed, f"it holds {library}, whose source {wanted.replace('=', ' ')} is {found[wanted][1]}")
        for wanted, packed, library, tree in needed
        if found[wanted][0] == "missing"
    ]
    if withheld:
        print(
            f"{program}: leaves out of the release these programs, which hold a library whose source the release must"
            " carry, and cannot:\n" + "".join(f"  {packed}: {why}\n" for _, packed, why in withheld),
            file=sys.stderr,
            end="",
        )
    return withheld


def unpack(package, folder):
    """Unpacks a package into FOLDER: a .tar.gz or .zip whole, a .deb's files
    with its control files in DEBIAN/, an .rpm's files. tar starts in a fraction of the time
    that CMake does, which reads the .zip that tar cannot."""
    if package.endswith(".deb"):
        subprocess.run(["dpkg-deb", "--raw-extract", package, folder], check=True)
        return
    if package.endswith(".rpm"):
        os.makedirs(folder)
        payload = subprocess.run(["rpm2cpio", package], check=True, capture_output=True).stdout
        subprocess.run(["cpio", "--extract", "--make-directories", "--quiet"], input=payload, cwd=folder, check=True)
        return
    os.makedirs(folder, exist_ok=True)
    if package.endswith(".tar.gz"):
        subprocess.run(["tar", "-xzf", package, "-C", folder], check=True)
    else:
        subprocess.run(["cmake", "-E", "tar", "xf", os.path.realpath(package)], cwd=folder, check=True)


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.file_digest(file, "sha256").hexdigest()


def program_licences(libraries):
    """The SPDX expression of a program's own licence and those of the
    LIBRARIES it holds, each once."""
    held = dict.fromkeys(library.licence for library in libraries)
    return "MIT" + "".join(f" AND ({licence})" if " " in licence else f" AND {licence}" for licence in held)


def complete(dist, commit, trees, source_files):
    """Once the packages are in DIST, checks that each .tar.gz and .zip
    carries notices that name every library its program holds, at its
    version, and that the README's table of kernels is what each Linux
    program's ELF note says; then adds
    - sources/, each library source that a program needs, as Debian ships
      it (sources.py fetches them);
    - swap-demo-VERSION.tar.gz, the program's own source at COMMIT, as `git
      archive` makes it, which the notices point to for relinking; of a
      trial release of a checkout whose changes are not committed, the
      SOURCE_FILES that its build took instead (paths from the checkout's
      top, each followed by a NUL), as the checkout holds them;
    - swap-demo-VERSION.spdx.json, the bill of materials (spdx_document
      says what it holds)."""
    if not os.environ.get("SOURCE_DATE_EPOCH"):
        raise Refusal("SOURCE_DATE_EPOCH is not set, which dates the bill of materials")
    with tempfile.TemporaryDirectory() as scratch:
        # Each package's notices name every library its program holds.
        for tree, name in trees.packed.items():
            unpack(os.path.join(dist, name), os.path.join(scratch, name))
            found = [
                path
                for path in glob.glob(f"{glob.escape(os.path.join(scratch, name))}/**/NOTICES*", recursive=True)
                if os.path.isfile(path) and not os.path.islink(path)
            ]
            if len(found) != 1:
                raise Refusal(f"{name} holds no one file of notices: {' '.join(found) or 'none'}")
            try:
                provenance.check_notices(trees.tables[tree], found[0], "the program")
            except Refusal as refusal:
                raise Refusal(f"the notices that {name} packs do not say what {tree}'s program holds", f"{refusal}\n")
        if trees.packed:
            reader = f"{os.path.join(CHECKOUT, 'packaging', 'machinery')} provenance"
            provenance.check_kernels(reader, os.path.join(CHECKOUT, "README.md"), *trees.packed)
        # The libraries' sources, which check has found fetched.
        os.makedirs(os.path.join(dist, "sources"), exist_ok=True)
        for wanted in sorted({needed[0] for needed in trees.needed_sources()}):
            state, file = sources.state_of(wanted)
            if state != "fetched":
                raise Refusal(f"the source {wanted} is not there to carry: {file}")
            shutil.copy(file, os.path.join(dist, "sources"))
        own_source(dist, commit, trees.version, source_files)
        facts = release_facts(dist, scratch, trees.version, trees.libraries_of(dist))
    extracted = {}
    for rows in trees.tables.values():
        for ref, text in provenance.extracted_licences(rows).items():
            if extracted.setdefault(ref, text) != text:
                raise Refusal(f"two copyright files give {ref} texts of their own, which one name cannot stand for")
    document = spdx_document(facts, trees.version, commit, trial=bool(source_files), extracted=extracted)
    with open(os.path.join(dist, f"swap-demo-{trees.version}.spdx.json"), "w", encoding="utf-8") as bill:
        bill.write(json.dumps(document, indent=2, sort_keys=True, ensure_ascii=False) + "\n")


def own_source(dist, commit, version, source_files):
    """The program's own source, as the commit holds it: git's own settings
    for an archive, which a user's configuration may change, are given. A
    trial's, as the checkout holds it, is dated, owned and given the modes
    that git would archive it with (0644, or 0755 where executable),
    whatever the checkout's umask, sorted by name, but for the links that
    the files hold."""
    prefix = f"swap-demo-{version}/"
    if not source_files:
        archive = ["git", "-c", "safe.directory=*", "-c", "core.autocrlf=false", "-c", "tar.umask=0022", "-C", CHECKOUT]
        archive += ["archive", "--format=tar", f"--prefix={prefix}", commit]
    else:
        archive = ["tar", "-C", CHECKOUT, "--create", "--no-recursion", "--sort=name", "--owner=0", "--group=0"]
        archive += ["--numeric-owner", f"--mtime=@{os.environ['SOURCE_DATE_EPOCH']}", "--mode=u+rw,go=rX"]
        archive += [f"--transform=flags=rh;s|^|{prefix}|", "--null", "--files-from=-"]
    with open(os.path.join(dist, f"swap-demo-{version}.tar.gz"), "wb") as output:
        tar = subprocess.Popen(archive, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        gzip = subprocess.Popen(["gzip", "-9n"], stdin=tar.stdout, stdout=output)
        tar.stdout.close()
        tar.stdin.write(source_files)
        tar.stdin.close()
        for step in (tar, gzip):
            if step.wait() != 0:
                raise subprocess.CalledProcessError(step.returncode, step.args)


def release_facts(dist, scratch, version, libraries_of):
    """What the bill of materials is made of: each file of the release (but
    SHA256SUMS, the record and the bill itself, which ./package makes after
    it) with its digest, purpose, version and licences; the program inside
    each package, which the check of the notices has unpacked already where
    it is a .tar.gz or .zip; each library it holds, of LIBRARIES_OF, as
    {PACKAGE: [provenance.Library]}; and a .deb's Depends."""
    files = sorted(
        os.path.relpath(os.path.join(folder, name), dist)
        for folder, _, names in os.walk(dist)
        for name in names
        if name != "SHA256SUMS"
        and not name.endswith((".buildinfo", ".spdx.json"))
        and os.path.isfile(os.path.join(folder, name))
        and not os.path.islink(os.path.join(folder, name))
    )
    if not files:
        raise Refusal(f"{dist} holds no file")
    facts = []
    for file in files:
        own = file == f"swap-demo-{version}.tar.gz"
        installed = file.endswith((".deb", ".rpm")) and "/" not in file
        purpose = "SOURCE" if own or file.startswith("sources/") else "INSTALL" if installed else "ARCHIVE"
        unpacked = os.path.join(scratch, file.replace("/", "_"))
        control = {}
        if file.endswith(".rpm"):
            asked = ["rpm", "--query", "--package", "--nosignature", "--queryformat", "%{VERSION}-%{RELEASE}"]
            control = {
                "Version": subprocess.run(
                    [*asked, os.path.join(dist, file)], check=True, capture_output=True, text=True
                ).stdout
            }
        elif purpose == "INSTALL":
            unpack(os.path.join(dist, file), unpacked)
            with open(os.path.join(unpacked, "DEBIAN", "control"), "rb") as control_file:
                control = deb822.Deb822(control_file)
        elif file.endswith(".deb"):
            control = deb822.Deb822(
                subprocess.run(
                    ["dpkg-deb", "--field", os.path.join(dist, file)], check=True, capture_output=True
                ).stdout
            )
        # The package's licences: the program's own and those of the
        # libraries it holds, each once.
        licences = program_licences(libraries_of.get(file, []))
        facts.append(
            ("file", file, sha256(os.path.join(dist, file)), purpose, control.get("Version", version), licences)
        )
        if purpose == "SOURCE":
            continue
        if not os.path.isdir(unpacked):
            unpack(os.path.join(dist, file), unpacked)
        found = [
            path
            for pattern in ("**/bin/swap-demo", "**/swap-demo.exe")
            for path in glob.glob(f"{glob.escape(unpacked)}/{pattern}", recursive=True)
        ]
        if len(found) != 1 or not os.path.isfile(found[0]):
            raise Refusal(f"{file} holds no one program: {' '.join(os.path.relpath(path, unpacked) for path in found)}")
        facts.append(("program", file, os.path.relpath(found[0], unpacked), sha256(found[0])))
        for clause in control.get("Depends", "").split(",") if control.get("Depends") else []:
            for alternative in deb822.PkgRelation.parse_relations(clause)[0]:
                facts.append(("depends", file, alternative["name"], control["Architecture"], clause.lstrip(" ")))
        for library in libraries_of.get(file, []):
            facts.append(
                (
                    "link",
                    file,
                    library.source,
                    library.version,
                    library.licence,
                    provenance.came_from(library),
                    library.shipped,
                )
            )
    return facts


def spdx_id(kind, name):
    return f"SPDXRef-{kind}-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def spdx_document(facts, version, commit, trial, extracted):
    """The bill of materials: an SPDX 2.3 document that lists each file of
    the release with its SHA-256, the program inside each package, each
    library that a program holds as a package of its own with its
    STATIC_LINK, each .deb's DEPENDS_ON its Depends, where each source is,
    and the text of each licence that SPDX has no identifier for, EXTRACTED
    ({LicenseRef-...: TEXT}). It is made of nothing that differs from one
    build of a commit to the next: its date is SOURCE_DATE_EPOCH's and its
    namespace the commit's."""
    vendor = subprocess.run(["dpkg-vendor", "--query", "Vendor"], check=True, capture_output=True, text=True)
    vendor = vendor.stdout.strip()
    with open(os.path.join(CHECKOUT, "LICENSE")) as licence:
        # The release's supplier: the holder that LICENSE's copyright line
        # names, without its years.
        holder = re.search(r"^Copyright \(c\) [0-9, -]* (.*)$", licence.read(), re.MULTILINE)
    if not holder:
        raise Refusal("LICENSE names no holder of its copyright, the release's supplier")
    supplier = holder[1]
    source = f"at commit {commit}"
    if trial:
        source += ", with changes not committed: a trial release, whose source archive holds the files as the checkout held them"

    def purl(name, version, arch):
        """A package URL for a Debian package: its version percent-encoded
        where purl asks."""
        at = "" if version is None else "@" + version.replace("+", "%2B").replace(":", "%3A")
        return f"pkg:deb/{vendor.lower()}/{name}{at}?arch={arch}"

    def element(**fields):
        base = {
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            "licenseConcluded": "NOASSERTION",
            "copyrightText": "NOASSERTION",
        }
        return base | fields

    def reference(name, version, arch):
        return [
            {
                "referenceCategory": "PACKAGE-MANAGER",
                "referenceType": "purl",
                "referenceLocator": purl(name, version, arch),
            }
        ]

    def relation(a, kind, b, **comment):
        return {"spdxElementId": a, "relationshipType": kind, "relatedSpdxElement": b} | comment

    files = [fact for fact in facts if fact[0] == "file"]
    source_archive = next((fact[1] for fact in files if fact[1] == f"swap-demo-{version}.tar.gz"), None)
    # A library source is under the licence of the library it is the source of.
    source_licence = {fact[6]: fact[4] for fact in facts if fact[0] == "link" and fact[6] != "-"}
    packages = [
        element(
            SPDXID=spdx_id("File", name),
            name=name,
            versionInfo=file_version,
            packageFileName=name,
            primaryPackagePurpose=purpose,
            licenseDeclared=source_licence.get(name, licences),
            supplier="Organization: " + (vendor if name.startswith("sources/") else supplier),
            checksums=[{"algorithm": "SHA256", "checksumValue": sha}],
        )
        for _, name, sha, purpose, file_version, licences in files
    ]
    packages += [
        element(
            SPDXID=spdx_id("Program", file),
            name="swap-demo",
            versionInfo=version,
            packageFileName=path,
            primaryPackagePurpose="APPLICATION",
            licenseDeclared="MIT",
            supplier="Organization: " + supplier,
            checksums=[{"algorithm": "SHA256", "checksumValue": sha}],
        )
        for _, file, path, sha in (fact for fact in facts if fact[0] == "program")
    ]
    links = [fact for fact in facts if fact[0] == "link"]
    for _, _, name, library_version, licence, _, _ in {(fact[2], fact[3]): fact for fact in reversed(links)}.values():
        packages.append(
            element(
                SPDXID=spdx_id("Library", f"{name}-{library_version}"),
                name=name,
                versionInfo=library_version,
                primaryPackagePurpose="LIBRARY",
                licenseDeclared=licence,
                supplier="Organization: " + vendor,
                sourceInfo=f"built by {vendor} from its source package {name} {library_version}",
                externalRefs=reference(name, library_version, "source"),
            )
        )
    depends = [fact for fact in facts if fact[0] == "depends"]
    for _, _, name, arch, _ in {(fact[2], fact[3]): fact for fact in reversed(depends)}.values():
        packages.append(
            element(
                SPDXID=spdx_id("Debian", f"{name}-{arch}"),
                name=name,
                supplier="Organization: " + vendor,
                licenseDeclared="NOASSERTION",
                externalRefs=reference(name, None, arch),
            )
        )
    relationships = [relation("SPDXRef-DOCUMENT", "DESCRIBES", spdx_id("File", fact[1])) for fact in files]
    for _, file, _, _ in (fact for fact in facts if fact[0] == "program"):
        relationships.append(relation(spdx_id("File", file), "CONTAINS", spdx_id("Program", file)))
        if source_archive:
            relationships.append(relation(spdx_id("Program", file), "GENERATED_FROM", spdx_id("File", source_archive)))
    for _, file, name, library_version, _, came_from, shipped in links:
        library = spdx_id("Library", f"{name}-{library_version}")
        relationships.append(relation(spdx_id("Program", file), "STATIC_LINK", library, comment=came_from))
        if shipped != "-":
            relationships.append(relation(library, "GENERATED_FROM", spdx_id("File", shipped)))
    for _, file, name, arch, clause in depends:
        relationships.append(
            relation(
                spdx_id("File", file), "DEPENDS_ON", spdx_id("Debian", f"{name}-{arch}"), comment=f"Depends: {clause}"
            )
        )
    unique = {json.dumps(one, sort_keys=True): one for one in relationships}.values()
    order = ("spdxElementId", "relationshipType", "relatedSpdxElement", "comment")
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"])))
    for package in packages:
        check_expression(package["licenseDeclared"], extracted)
    licensing = [
        {"licenseId": ref, "name": ref.removeprefix("LicenseRef-"), "extractedText": text}
        for ref, text in extracted.items()
    ]
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"swap-demo-{version}",
        "documentNamespace": f"https://spdx.org/spdxdocs/swap-demo-{version}-{commit}",
        "creationInfo": {
            "created": created,
            "creators": ["Tool: swap-demo-package", f"Organization: {supplier}"],
            "comment": f"Made by ./package from the link of each program, {source}.",
        },
        "packages": sorted(packages, key=lambda package: package["SPDXID"]),
        "relationships": sorted(unique, key=lambda one: tuple(one.get(key, "") for key in order)),
    }
    if licensing:
        document["hasExtractedLicensingInfos"] = sorted(licensing, key=lambda licence: licence["licenseId"])
    return document


def check_expression(expression, extracted):
    """Refuses a licence expression that SPDX 2.3 does not allow: its terms
    are license identifiers, NOASSERTION, or LicenseRef- names of letters,
    digits, "." and "-" whose texts are EXTRACTED, joined by AND, OR and
    WITH, with parentheses that match."""
    depth = 0
    for token in re.findall(r"[()]|[^\s()]+", expression):
        depth += {"(": 1, ")": -1}.get(token, 0)
        known = token in ("(", ")", "AND", "OR", "WITH", "NOASSERTION") or token in extracted
        if depth < 0 or not (known or re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9.+-]*", token) and "LicenseRef" not in token):
            raise Refusal(
                f"not a licence expression that SPDX allows, or of a LicenseRef- without its text: {expression}"
            )
    if depth:
        raise Refusal(f"not a licence expression that SPDX allows: {expression}")


def static_built_using(dist):
    """The record's X-Static-Built-Using field: each source package and
    version that the release's programs hold, as the bill of materials in
    DIST names them."""
    documents = glob.glob(f"{glob.escape(dist)}/*.spdx.json")
    if len(documents) != 1:
        raise Refusal(f"{dist} holds no one bill of materials")
    with open(documents[0], encoding="utf-8") as document:
        packages = json.load(document)["packages"]
    held = {
        f"{package['name']} (= {package['versionInfo']})"
        for package in packages
        if package.get("primaryPackagePurpose") == "LIBRARY"
    }
    return ", ".join(sorted(held, key=lambda clause: clause.encode()))


def main(program, arguments):
    def check(*trees):
        print("".join("\t".join(line) + "\n" for line in check_sources(program, trees)), end="")

    return run(program, "check-sources TREE...", {"check-sources": (check, 1, None)}, arguments)
