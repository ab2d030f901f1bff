"""The build backend of the parvello package (PEP 517, with PEP 660's
editable install): the standard library alone, so that pip installs the
package offline into a bare virtual environment, on any Python 3.8 or
later, with nothing to fetch or to have installed beside pip.

The wheel holds the package folder as it stands (a library put into it
goes with it) and the metadata of pyproject.toml's [project] table. The
version is the library's: VERSION beside pyproject.toml where the package
was installed or packed, else the project() line of the source tree's
CMakeLists.txt."""
import base64
import hashlib
import io
import os
import re
import tarfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "parvello"
# What the package folder may hold beside its code.
LIBRARIES = ("libparvello.so.1", "Parvello.dll")


def _read(*path):
    with open(os.path.join(ROOT, *path), encoding="utf-8") as f:
        return f.read()


def version():
    if os.path.isfile(os.path.join(ROOT, "VERSION")):
        return _read("VERSION").strip()
    try:
        cmake = _read(os.pardir, os.pardir, "CMakeLists.txt")
    except OSError:
        raise RuntimeError("no VERSION beside pyproject.toml, and no CMakeLists.txt two folders up: install an "
                           "installed copy of the package, or hosts/python of the source tree in place") from None
    return re.search(r"project\(Parvello VERSION ([0-9.]+)", cmake).group(1)


def _project():
    """The `key = "value"` lines of pyproject.toml's [project] table, and
    `key = {text = "value"}` ones (the licence)."""
    table = re.search(r"(?ms)^\[project\]\n(.*?)(?=^\[|\Z)", _read("pyproject.toml")).group(1)
    return dict(re.findall(r'(?m)^([\w-]+) = (?:\{text = )?"([^"]*)"\}?$', table))


def _metadata():
    project = _project()
    return (
        "Metadata-Version: 2.1\n"
        "Name: %s\nVersion: %s\nSummary: %s\nLicense: %s\nRequires-Python: %s\n"
        "Description-Content-Type: text/markdown\n\n%s"
        % (project["name"], version(), project["description"], project["license"],
           project["requires-python"], _read("README.md"))
    )


def _dist_info():
    return "%s-%s.dist-info" % (PACKAGE, version())


def _wheel_name():
    return "%s-%s-py3-none-any.whl" % (PACKAGE, version())


def _package_files():
    folder = os.path.join(ROOT, PACKAGE)
    names = sorted(n for n in os.listdir(folder) if n.endswith(".py") or n in LIBRARIES)
    return [("%s/%s" % (PACKAGE, n), os.path.join(folder, n)) for n in names]


def _write_wheel(directory, members):
    """A wheel of members, (name in the wheel, bytes), with its RECORD."""
    info = _dist_info()
    members = members + [
        (info + "/METADATA", _metadata().encode("utf-8")),
        (info + "/WHEEL", b"Wheel-Version: 1.0\nGenerator: parvello_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"),
    ]
    record = []
    path = os.path.join(directory, _wheel_name())
    # Dated from SOURCE_DATE_EPOCH (zip's dates start in 1980), so that a
    # wheel is the same bytes each time.
    stamp = time.gmtime(max(int(os.environ.get("SOURCE_DATE_EPOCH", "0")), 315532800))[:6]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in members:
            entry = zipfile.ZipInfo(name, stamp)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            record.append("%s,sha256=%s,%d" % (name, digest, len(data)))
        record.append(info + "/RECORD,,")
        wheel.writestr(zipfile.ZipInfo(info + "/RECORD", stamp), "\n".join(record) + "\n")
    return os.path.basename(path)


def get_requires_for_build_wheel(config_settings=None):
    return []


get_requires_for_build_sdist = get_requires_for_build_editable = get_requires_for_build_wheel


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = os.path.join(metadata_directory, _dist_info())
    os.makedirs(info, exist_ok=True)
    with open(os.path.join(info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata())
    return _dist_info()


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    members = []
    for name, path in _package_files():
        with open(path, "rb") as f:
            members.append((name, f.read()))
    return _write_wheel(wheel_directory, members)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A .pth line puts the source folder on the path.
    return _write_wheel(wheel_directory, [(PACKAGE + ".pth", (ROOT + "\n").encode("utf-8"))])


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (PACKAGE, version())
    path = os.path.join(sdist_directory, base + ".tar.gz")
    files = [("pyproject.toml", os.path.join(ROOT, "pyproject.toml")),
             ("README.md", os.path.join(ROOT, "README.md")),
             ("_build/parvello_build.py", os.path.abspath(__file__))] + _package_files()
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for name, source in files:
            sdist.add(source, "%s/%s" % (base, name))
        # The version goes with it, as the tree it came from does not.
        for name, data in (("VERSION", version() + "\n"), ("PKG-INFO", _metadata())):
            data = data.encode("utf-8")
            entry = tarfile.TarInfo("%s/%s" % (base, name))
            entry.size = len(data)
            sdist.addfile(entry, io.BytesIO(data))
    return os.path.basename(path)
