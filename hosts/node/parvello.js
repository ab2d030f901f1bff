// koffi declarations of Parvello.dll and libparvello.so.1 for Node.js hosts
// (koffi 2: npm install koffi).
//
// Parvello.dll comes as a 32-bit and a 64-bit DLL; Node loads the one of
// its own size (a 64-bit Node takes the 64-bit DLL). The exports are
// __stdcall in the 32-bit DLL and C functions (cdecl) in libparvello.so.1;
// x64 has one convention, so __stdcall changes nothing there.
//
// A text result is the library's memory: koffi copies a `str` result into
// a JavaScript string at once and never frees what it points to. Text
// arguments go in as UTF-8 bytes (natively the library's own; on Windows
// ASCII is safe, other letters need the ANSI code page's bytes, as a
// Buffer). A version slot is an array of one number, written by the call:
// [0]; null is a part not wanted.
//
//   const parvello = require('./parvello.js');   // or parvello.load(path)
//   parvello.dectohex(255)                        // '000000FF'
//
// The library is found by the system's loader (Windows: beside node.exe,
// on the PATH); load(path) takes it from a path of your choice.
'use strict';
const koffi = require('koffi');

const windows = process.platform === 'win32';
const convention = windows ? '__stdcall ' : '';
const prototypes = [
    'int32_t GetAppVersion(const char *path, _Out_ uint16_t *part1, _Out_ uint16_t *part2, _Out_ uint16_t *part3, _Out_ uint16_t *part4)',
    'const char *GetPrinterPaper(const char *printer, const char *port)',
    'const char *GetPrinterPaperDetails(const char *printer, const char *port)',
    'int32_t IsProgramRun(const char *name)',
    'int32_t convert(int32_t value)',
    'const char *dectohex(int32_t value)',
    'const char *getcupid()',
    'int32_t pbcompress(int32_t value)',
    'int32_t pbdecompress(int32_t value)',
    'void *setNewTime(_Inout_ int32_t *slot)',
    'void *setstring2(void *pointer)',
    'const char *setstring()',
];

// The twelve exports of the library at path (default: the system's).
function load(path) {
    const library = koffi.load(path || (windows ? 'Parvello.dll' : 'libparvello.so.1'));
    const exports = {};
    for (const prototype of prototypes) {
        const name = prototype.match(/(\w+)\(/)[1];
        exports[name] = library.func(prototype.replace(name + '(', convention + name + '('));
    }
    return exports;
}

let system = null;
module.exports = new Proxy({ load }, {
    // parvello.dectohex and the like: the system's library, loaded at first use.
    get(target, name) {
        if (name in target) return target[name];
        system = system || load();
        return system[name];
    },
});
