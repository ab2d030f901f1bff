"""The ctypes module against the library: real answers, through the module
as shipped. Run with PARVELLO_LIBRARY, PARVELLO_MASK, PARVELLO_SETSTRING
and PARVELLO_DLL (a Parvello.dll whose version to read; skipped when absent)."""
import os
import re
import sys
import unittest

import parvello


class PythonHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = parvello.load(os.environ["PARVELLO_LIBRARY"])

    def test_values(self):
        lib = self.lib
        self.assertEqual(lib.dectohex(-256), b"FFFFFF00")
        self.assertEqual(lib.convert(0), int(os.environ["PARVELLO_MASK"], 16))
        for value in (0, 1, 0x7FFFFFFF, -1, -(2**31)):
            self.assertEqual(lib.convert(lib.convert(value)), value)
            self.assertEqual(lib.pbdecompress(lib.pbcompress(value)), value & 0xFF)
            self.assertEqual(lib.pbcompress(value) & ~0xFF, 0)
        self.assertEqual(lib.setstring(), os.environ["PARVELLO_SETSTRING"].encode())
        self.assertEqual(lib.setstring2(4096), 4096)
        self.assertEqual(parvello.set_new_time(lib), 946080000)  # TZ=UTC0

    def test_host_queries(self):
        lib = self.lib
        self.assertRegex(lib.getcupid(), re.compile(b"^.*-[0-9A-F]{32}$", re.S))
        me = os.path.basename(os.readlink("/proc/self/exe"))
        self.assertEqual(lib.IsProgramRun(parvello.ansi(me)), 1)
        self.assertEqual(lib.IsProgramRun(None), 0)
        self.assertIsNone(parvello.app_version(lib, "/no/such/file.dll"))

    def test_windows_dll_version(self):
        dll = os.environ.get("PARVELLO_DLL", "")
        if not os.path.isfile(dll):
            self.skipTest("no %s, whose version this reads: build the windows preset first" % (dll or "PARVELLO_DLL"))
        expected = tuple(int(part) for part in os.environ["PARVELLO_VERSION"].split("."))
        self.assertEqual(parvello.app_version(self.lib, dll), expected)

    def test_papers(self):
        lib = self.lib
        self.assertEqual(lib.GetPrinterPaper(b"NoSuchParvelloPrinter", b""), b"")
        names = lib.GetPrinterPaper(b"ParvelloSample", b"").splitlines()
        details = [line.split(b"\t") for line in lib.GetPrinterPaperDetails(b"ParvelloSample", b"").splitlines()]
        self.assertTrue(names)
        self.assertEqual([d[0] for d in details], names)
        self.assertTrue(all(len(d) == 4 and all(f.isdigit() for f in d[1:]) for d in details), details)

    def test_texts_are_copied_not_freed(self):
        # Each result is a copy: the next call's text leaves it unchanged.
        first = self.lib.dectohex(1)
        self.lib.dectohex(2)
        self.assertEqual(first, b"00000001")


if __name__ == "__main__":
    # 77, which CTest reports as skipped, when all passed but some were skipped.
    result = unittest.main(exit=False).result
    sys.exit(1 if not result.wasSuccessful() else 77 if result.skipped else 0)
