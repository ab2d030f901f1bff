"""The parvello package against the library: real answers, through the
package as shipped. Run with PARVELLO_MASK, PARVELLO_SETSTRING, PARVELLO_VERSION and
PARVELLO_DLL (a Parvello.dll whose version to read; skipped when absent);
the library is the one parvello.load() finds (PARVELLO_LIBRARY, beside the
package, or the system's). PARVELLO_EXPECT_LIBRARY, when set, is where
that library must have come from: "beside" the package or the "system"."""
import ctypes
import os
import pathlib
import re
import shutil
import sys
import tempfile
import unittest

import parvello


class PythonHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = parvello.load()

    def test_values(self):
        lib = self.lib
        self.assertEqual(lib.dectohex(-256), "FFFFFF00")
        self.assertEqual(lib.convert(0), int(os.environ["PARVELLO_MASK"], 16))
        for value in (0, 1, 0x7FFFFFFF, -1, -(2**31)):
            self.assertEqual(lib.convert(lib.convert(value)), value)
            self.assertEqual(lib.pbdecompress(lib.pbcompress(value)), value & 0xFF)
            self.assertEqual(lib.pbcompress(value) & ~0xFF, 0)
        self.assertEqual(lib.setstring(), os.environ["PARVELLO_SETSTRING"])
        self.assertEqual(lib.setstring2(4096), 4096)
        self.assertEqual(parvello.set_new_time(lib), 946080000)  # TZ=UTC0

    def test_host_queries(self):
        lib = self.lib
        self.assertRegex(lib.getcupid(), re.compile("^.*-[0-9A-F]{32}$", re.S))
        me = os.path.basename(os.readlink("/proc/self/exe"))
        self.assertEqual(lib.IsProgramRun(me), 1)
        self.assertEqual(lib.IsProgramRun(os.fsencode(me)), 1)
        self.assertEqual(lib.IsProgramRun(None), 0)
        self.assertIsNone(parvello.app_version(lib, "/no/such/file.dll"))

    def test_windows_dll_version(self):
        dll = os.environ.get("PARVELLO_DLL", "")
        if not os.path.isfile(dll):
            self.skipTest("no %s, whose version this reads: build the windows preset first" % (dll or "PARVELLO_DLL"))
        expected = tuple(int(part) for part in os.environ["PARVELLO_VERSION"].split("."))
        self.assertEqual(parvello.app_version(self.lib, dll), expected)
        self.assertEqual(parvello.app_version(self.lib, os.fsencode(dll)), expected)
        # A str path beyond ASCII reaches the file as its UTF-8 bytes.
        with tempfile.TemporaryDirectory() as folder:
            named = os.path.join(folder, "Parvello \u00e9t\u00e9 \u4e2d.dll")
            shutil.copyfile(dll, named)
            self.assertEqual(parvello.app_version(self.lib, named), expected)

    def test_papers(self):
        lib = self.lib
        self.assertEqual(lib.GetPrinterPaper("NoSuchParvelloPrinter", ""), "")
        # None, as a host passes it for a name left unset, names no printer.
        self.assertEqual(lib.GetPrinterPaper(None, None), "")
        self.assertEqual(lib.GetPrinterPaperDetails(None, ""), "")
        names = lib.GetPrinterPaper("ParvelloSample", "").splitlines()
        details = [line.split("\t") for line in lib.GetPrinterPaperDetails("ParvelloSample", None).splitlines()]
        self.assertTrue(names)
        self.assertEqual(lib.GetPrinterPaper(b"ParvelloSample", b"").splitlines(), names)
        self.assertEqual([d[0] for d in details], names)
        self.assertTrue(all(len(d) == 4 and all(f.isdigit() for f in d[1:]) for d in details), details)

    def test_texts_are_copied_not_freed(self):
        # Each result is a copy: the next call's text leaves it unchanged.
        first = self.lib.dectohex(1)
        self.lib.dectohex(2)
        self.assertEqual(first, "00000001")

    def test_text_arguments(self):
        # str, bytes or None; anything else is refused before the call.
        for bad in (42, 4.5, ["x"]):
            with self.assertRaises(ctypes.ArgumentError):
                self.lib.IsProgramRun(bad)
        self.assertEqual(parvello.ansi("\u00e9"), b"\xc3\xa9")
        self.assertEqual(parvello.text(b"\xc3\xa9"), "\u00e9")
        # Bytes that are not UTF-8 survive the round trip, as file names do.
        self.assertEqual(parvello.ansi(parvello.text(b"\xff")), b"\xff")

    def test_paths(self):
        me = os.path.basename(os.readlink("/proc/self/exe"))
        self.assertEqual(self.lib.IsProgramRun(pathlib.Path(me)), 1)
        self.assertEqual(self.lib.IsProgramRun(pathlib.PurePosixPath("/no/such/dir", me)), 1)
        self.assertIsNone(parvello.app_version(self.lib, pathlib.Path("/no/such/file.dll")))

    def test_a_text_holding_a_nul_is_refused(self):
        # The library would read only up to the NUL: "bash\0zzz" as "bash".
        me = os.path.basename(os.readlink("/proc/self/exe"))
        for bad in (me + "\0zzz", os.fsencode(me) + b"\0", "\0"):
            with self.assertRaises(ValueError):
                self.lib.IsProgramRun(bad)
        with self.assertRaises(ValueError):
            self.lib.GetPrinterPaper("ParvelloSample", "\0")
        with self.assertRaises(ValueError):
            parvello.app_version(self.lib, "/no/such\0file.dll")

    def test_numbers_outside_32_bits_are_refused(self):
        lib = self.lib
        cases = [(-(2**31), "80000000"), (2**31 - 1, "7FFFFFFF"), (2**31, "80000000"), (0xFFFFFFFF, "FFFFFFFF")]
        for value, hex_digits in cases:
            self.assertEqual(lib.dectohex(value), hex_digits, value)
        for value in (2**32, 2**40, -(2**31) - 1, -(2**63)):
            with self.assertRaises(OverflowError):
                lib.dectohex(value)
            for function in (lib.convert, lib.pbcompress, lib.pbdecompress):
                with self.assertRaises(OverflowError):
                    function(value)
        self.assertEqual(lib.convert(lib.convert(0xFFFFFFFF)), -1)

    def test_argument_counts(self):
        with self.assertRaises(TypeError):
            self.lib.dectohex()
        with self.assertRaises(TypeError):
            self.lib.GetPrinterPaper("ParvelloSample")


class LibrarySearch(unittest.TestCase):
    """load(): the path given, PARVELLO_LIBRARY, beside the package, the system."""

    def setUp(self):
        self.saved = os.environ.get("PARVELLO_LIBRARY")

    def tearDown(self):
        if self.saved is None:
            os.environ.pop("PARVELLO_LIBRARY", None)
        else:
            os.environ["PARVELLO_LIBRARY"] = self.saved

    def test_order(self):
        os.environ["PARVELLO_LIBRARY"] = "/from/environment.so"
        self.assertEqual(parvello.candidates("/given.so")[:2], ["/given.so", "/from/environment.so"])
        self.assertEqual(parvello.candidates()[0], "/from/environment.so")
        self.assertEqual(parvello.candidates()[-1], "libparvello.so.1")
        del os.environ["PARVELLO_LIBRARY"]
        beside = os.path.join(os.path.dirname(parvello.__file__), "libparvello.so.1")
        expected = ([beside] if os.path.isfile(beside) else []) + ["libparvello.so.1"]
        self.assertEqual(parvello.candidates(), expected)

    def test_a_named_library_that_does_not_load_is_an_error(self):
        os.environ["PARVELLO_LIBRARY"] = "/no/such/libparvello.so.1"
        with self.assertRaises(OSError):
            parvello.load()
        with self.assertRaises(OSError):
            parvello.load("/no/such/either.so")

    def test_package_version_is_the_library_version(self):
        import importlib.metadata
        try:
            version = importlib.metadata.version("parvello")
        except importlib.metadata.PackageNotFoundError:
            # On the path from the source tree: the version its build backend gives.
            sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(parvello.__file__)), "_build"))
            import parvello_build

            version = parvello_build.version()
        self.assertEqual(version, os.environ["PARVELLO_VERSION"])

    def test_found_where_expected(self):
        expected = os.environ.get("PARVELLO_EXPECT_LIBRARY")
        if not expected:
            # Run with PARVELLO_LIBRARY: that one.
            self.assertTrue(self.saved, "neither PARVELLO_EXPECT_LIBRARY nor PARVELLO_LIBRARY is set")
            self.assertEqual(parvello.load()._name, self.saved)
            return
        os.environ.pop("PARVELLO_LIBRARY", None)
        name = parvello.load()._name
        if expected == "beside":
            self.assertEqual(os.path.dirname(name), os.path.dirname(parvello.__file__))
        else:
            self.assertEqual(name, "libparvello.so.1")
            self.assertEqual(parvello.load().dectohex(1), "00000001")


if __name__ == "__main__":
    # 77, which CTest reports as skipped, when all passed but some were skipped.
    result = unittest.main(exit=False).result
    sys.exit(1 if not result.wasSuccessful() else 77 if result.skipped else 0)
