"""Calls Parvello from Python through the parvello package (hosts/python).

    python3 -m venv venv && venv/bin/pip install --no-index PACKAGE_FOLDER
    venv/bin/python example.py [FILE [PRINTER]]
    (the tarball in DIR: PARVELLO_LIBRARY=DIR/lib/libparvello.so.1 venv/bin/python example.py)

On Windows the Python's size picks the DLL (a 64-bit Python takes the
64-bit DLL); pass its path: parvello.load(r"C:\\path\\Parvello.dll")."""
import sys

import parvello

lib = parvello.load()
# Each text comes back as a str of its own: the package copies it.
print("dectohex(255) =", lib.dectohex(255))
print("getcupid() =", lib.getcupid())
if len(sys.argv) > 1:
    parts = parvello.app_version(lib, sys.argv[1])
    if parts:
        print("GetAppVersion(%s) = %d.%d.%d.%d" % ((sys.argv[1],) + parts))
    else:
        print("GetAppVersion(%s): no version information" % sys.argv[1])
if len(sys.argv) > 2:
    forms = lib.GetPrinterPaperDetails(sys.argv[2], "")
    print("GetPrinterPaperDetails(%s):\n%s" % (sys.argv[2], forms or "(no such printer, or no forms)\n"), end="")
