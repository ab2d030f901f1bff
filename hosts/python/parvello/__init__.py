"""ctypes bindings of Parvello.dll (WinDLL) and libparvello.so.1 (CDLL).

Parvello.dll comes as a 32-bit and a 64-bit DLL: a Python loads the one
of its own size (c_void_p and c_char_p are as wide as its pointers;
WinDLL's stdcall is ignored by a 64-bit Python). Texts go in as str,
bytes or os.PathLike and come back as str: str is encoded in the ANSI code
page on Windows and in UTF-8 elsewhere, as the library reads and writes
them. A text holding a NUL is refused (ValueError), as the library would
read it only up to there; a number outside -2**31 to 2**32-1 is refused
(OverflowError) rather than cut to 32 bits. Each text is copied at once
and never freed: the memory belongs to the library.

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
    """Text as the exports take it: bytes (None stays None). A str, bytes
    or path that holds a NUL is refused: the library would read it only up
    to there. Anything else is left for ctypes to refuse."""
    if isinstance(text, os.PathLike):
        text = os.fspath(text)
    if isinstance(text, str):
        text = text.encode(_ENCODING, _ERRORS)
    if isinstance(text, bytes) and b"\0" in text:
        raise ValueError("a text argument holds a NUL byte: %r" % text)
    return text


def number(value):
    """A 32-bit argument: -2**31 to 2**32-1 (0xFFFFFFFF is -1), else
    OverflowError, where ctypes would keep the low 32 bits."""
    if isinstance(value, int) and not -(2**31) <= value <= 2**32 - 1:
        raise OverflowError("%d does not fit in 32 bits (-2**31 to 2**32-1)" % value)
    return value


def text(data):
    """A text the library answered, as str."""
    return data.decode(_ENCODING, "replace" if _WINDOWS else _ERRORS)


def _text_result(result, function, arguments):
    return text(result)


_IN = ctypes.c_char_p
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
        setattr(lib, name, _checked(function, arguments))
    return lib


# How each kind of argument is checked before ctypes converts it.
_CHECKS = {_IN: ansi, ctypes.c_int32: number}


def _checked(function, arguments):
    """function with its arguments checked first: ctypes would cut a text
    at a NUL and a number to 32 bits, and wraps what from_param raises in
    ArgumentError."""
    checks = [_CHECKS.get(kind, lambda value: value) for kind in arguments]

    def call(*values):
        if len(values) != len(checks):
            raise TypeError("%s takes %d arguments (%d given)" % (function.__name__, len(checks), len(values)))
        return function(*[check(value) for check, value in zip(checks, values)])

    call.__name__ = call.__qualname__ = function.__name__
    call.__wrapped__ = function
    return call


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
