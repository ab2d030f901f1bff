// Calls Parvello from Node.js through the shipped koffi declarations
// (hosts/node/parvello.js).
//
//   npm install koffi
//   node example.js [FILE [PRINTER]]
//
// with HOSTS/node/parvello.js copied beside it; HOSTS is
// /usr/share/parvello/hosts (Debian packages) or the release's
// share/doc/parvello/hosts. With the tarball in DIR, start it with
// LD_LIBRARY_PATH=DIR/lib; on Windows, Parvello.dll of Node's size beside
// node.exe or on the PATH.
'use strict';
const parvello = require('./parvello.js');

// Each text comes back as a string of its own: koffi copies it.
console.log('dectohex(255) = ' + parvello.dectohex(255));
console.log('getcupid() = ' + parvello.getcupid());
const [file, printer] = process.argv.slice(2);
if (file !== undefined) {
    const part = [[0], [0], [0], [0]];
    if (parvello.GetAppVersion(file, part[0], part[1], part[2], part[3]) === 1)
        console.log(`GetAppVersion(${file}) = ${part.map((p) => p[0]).join('.')}`);
    else
        console.log(`GetAppVersion(${file}): no version information`);
}
if (printer !== undefined) {
    const forms = parvello.GetPrinterPaperDetails(printer, '');
    process.stdout.write(`GetPrinterPaperDetails(${printer}):\n` + (forms || '(no such printer, or no forms)\n'));
}
