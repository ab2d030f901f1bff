"""ctypes declarations of Parvello.dll (WinDLL) and libparvello.so (CDLL).

Parvello.dll comes as a 32-bit and a 64-bit DLL: a Python loads the one
of its own size (c_void_p and c_char_p are as wide as its pointers;
WinDLL's stdcall is ignored by a 64-bit Python). Text results are declared c_char_p, which ctypes copies into
bytes at once and never frees: the memory belongs to the library.

    import parvello
    lib = parvello.load()             # or load("C:/path/Parvello.dll")
    lib.dectohex(255)                 # b'000000FF'
    parvello.app_version(lib, "Parvello.dll")   # (1, 0, 0, 1), or None
"""
import ctypes
import sys

_TEXT = ctypes.c_char_p
_WORD_SLOT = ctypes.POINTER(ctypes.c_uint16)

# name: (result, argument types)
EXPORTS = {
    "GetAppVersion": (ctypes.c_int32, [ctypes.c_char_p] + [_WORD_SLOT] * 4),
    "GetPrinterPaper": (_TEXT, [ctypes.c_char_p, ctypes.c_char_p]),
    "GetPrinterPaperDetails": (_TEXT, [ctypes.c_char_p, ctypes.c_char_p]),
    "IsProgramRun": (ctypes.c_int32, [ctypes.c_char_p]),
    "convert": (ctypes.c_int32, [ctypes.c_int32]),
    "dectohex": (_TEXT, [ctypes.c_int32]),
    "getcupid": (_TEXT, []),
    "pbcompress": (ctypes.c_int32, [ctypes.c_int32]),
    "pbdecompress": (ctypes.c_int32, [ctypes.c_int32]),
    "setNewTime": (ctypes.c_void_p, [ctypes.POINTER(ctypes.c_int32)]),
    "setstring2": (ctypes.c_void_p, [ctypes.c_void_p]),
    "setstring": (_TEXT, []),
}


def load(path=None):
    """The library with every export declared; Parvello.dll on Windows."""
    if sys.platform == "win32":
        lib = ctypes.WinDLL(path or "Parvello.dll")
    else:
        lib = ctypes.CDLL(path or "libparvello.so.1")
    for name, (result, arguments) in EXPORTS.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


def ansi(text):
    """Text as the exports take it: bytes in the ANSI code page."""
    if isinstance(text, bytes) or text is None:
        return text
    return text.encode("mbcs" if sys.platform == "win32" else "utf-8")


def app_version(lib, path):
    """The four parts of a file's version, or None."""
    parts = [ctypes.c_uint16(0) for _ in range(4)]
    if not lib.GetAppVersion(ansi(path), *[ctypes.byref(p) for p in parts]):
        return None
    return tuple(p.value for p in parts)


def set_new_time(lib):
    """The time value of 1999-12-25 00:00 local time, or -1."""
    slot = ctypes.c_int32(0)
    lib.setNewTime(ctypes.byref(slot))
    return slot.value
