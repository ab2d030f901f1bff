"""The package's version is the library's, written once, in project() of the
tree's CMakeLists.txt; a copy installed without the tree carries it in
VERSION beside this file."""
import pathlib
import re

here = pathlib.Path(__file__).resolve().parent


def version():
    written = here / "VERSION"
    if written.is_file():
        return written.read_text().strip()
    tree = (here.parent.parent / "CMakeLists.txt").read_text()
    return re.search(r"^project\(Parvello VERSION ([0-9.]+)", tree, re.MULTILINE).group(1)


if __name__ == "__main__":
    from setuptools import setup

    setup(version=version())
