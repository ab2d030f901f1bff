"""ctypes bindings of Parvello.dll (WinDLL) and libparvello.so.1 (CDLL).

Parvello.dll comes as a 32-bit and a 64-bit DLL: a Python loads the one
of its own size (c_void_p and c_char_p are as wide as its pointers;
WinDLL's stdcall is ignored by a 64-bit Python). Texts go in as str or bytes and come back as str: str is encoded
in the ANSI code page on Windows and in UTF-8 elsewhere, as the library
reads and writes them. Each text is copied at once and never freed: the
memory belongs to the library.

    import parvello
    lib = parvello.load()             # or load("C:/path/Parvello.dll")
    lib.dectohex(255)                 # '000000FF'
    parvello.app_version(lib, "Parvello.dll")   # (1, 0, 0, 1), or None

load() takes the library from, in turn: the path given; the path in
PARVELLO_LIBRARY; the library beside this package; the system's loader.
"""
import ctypes
import os
import sys

_WINDOWS = sys.platform == "win32"
LIBRARY = "Parvello.dll" if _WINDOWS else "libparvello.so.1"
# The ANSI code page on Windows; natively UTF-8, bytes that are not
# UTF-8 kept as os.fsdecode keeps them.
_ENCODING, _ERRORS = ("mbcs", "strict") if _WINDOWS else ("utf-8", "surrogateescape")


def ansi(text):
    """Text as the exports take it: bytes (None stays None)."""
    if isinstance(text, str):
        return text.encode(_ENCODING, _ERRORS)
    return text


def text(data):
    """A text the library answered, as str."""
    return data.decode(_ENCODING, "replace" if _WINDOWS else _ERRORS)


class _TextArgument:
    """A text argument: str, bytes or None."""

    @classmethod
    def from_param(cls, value):
        return ctypes.c_char_p.from_param(ansi(value))


def _text_result(result, function, arguments):
    return text(result)


_IN = _TextArgument
_TEXT = ctypes.c_char_p
_WORD_SLOT = ctypes.POINTER(ctypes.c_uint16)

# name: (result, argument types)
EXPORTS = {
    "GetAppVersion": (ctypes.c_int32, [_IN] + [_WORD_SLOT] * 4),
    "GetPrinterPaper": (_TEXT, [_IN, _IN]),
    "GetPrinterPaperDetails": (_TEXT, [_IN, _IN]),
    "IsProgramRun": (ctypes.c_int32, [_IN]),
    "convert": (ctypes.c_int32, [ctypes.c_int32]),
    "dectohex": (_TEXT, [ctypes.c_int32]),
    "getcupid": (_TEXT, []),
    "pbcompress": (ctypes.c_int32, [ctypes.c_int32]),
    "pbdecompress": (ctypes.c_int32, [ctypes.c_int32]),
    "setNewTime": (ctypes.c_void_p, [ctypes.POINTER(ctypes.c_int32)]),
    "setstring2": (ctypes.c_void_p, [ctypes.c_void_p]),
    "setstring": (_TEXT, []),
}


def candidates(path=None):
    """Where load() looks, in its order: names for the loader to open."""
    found = [path, os.environ.get("PARVELLO_LIBRARY")]
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY)
    if os.path.isfile(beside):
        found.append(beside)
    found.append(LIBRARY)
    return [os.fsdecode(c) for c in found if c]


def load(path=None):
    """The library with every export declared: the first of candidates()
    that is given. A path given, or PARVELLO_LIBRARY, that does not load
    is an error, not a reason to look further."""
    lib = (ctypes.WinDLL if _WINDOWS else ctypes.CDLL)(candidates(path)[0])
    for name, (result, arguments) in EXPORTS.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
        if result is _TEXT:
            function.errcheck = _text_result
    return lib


def app_version(lib, path):
    """The four parts of a file's version, or None."""
    parts = [ctypes.c_uint16(0) for _ in range(4)]
    if not lib.GetAppVersion(path, *[ctypes.byref(p) for p in parts]):
        return None
    return tuple(p.value for p in parts)


def set_new_time(lib):
    """The time value of 1999-12-25 00:00 local time, or -1."""
    slot = ctypes.c_int32(0)
    lib.setNewTime(ctypes.byref(slot))
    return slot.value
