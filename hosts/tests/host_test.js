// The Node (koffi) declarations against the library: real answers, through
// the declarations as shipped.
//   node host_test.js MASK SETSTRING VERSION [PARVELLO_DLL]
'use strict';
const fs = require('fs');
const path = require('path');
const koffi = require('koffi');
const parvello = require(process.env.PARVELLO_NODE_HOST || '../node/parvello.js');

const [mask, letters, version, dll] = process.argv.slice(2);
let failures = 0;
function check(condition, what) {
    if (condition) return;
    console.log('Node host: failed: ' + what);
    ++failures;
}

check(parvello.dectohex(-256) === 'FFFFFF00', 'dectohex(-256) is FFFFFF00');
const id = parvello.getcupid();
check(id.length > 33 && id[id.length - 33] === '-', 'getcupid is vendor-32 hex digits: ' + id);
check(parvello.convert(0) === parseInt(mask, 16) && parvello.convert(parvello.convert(0x12345678)) === 0x12345678,
      'convert XORs the mask and undoes itself');
check(parvello.pbdecompress(parvello.pbcompress(0x7FFFFF5A)) === 0x5A && (parvello.pbcompress(-1) & ~0xFF) === 0,
      'pbcompress answers a byte that pbdecompress undoes');
check(parvello.setstring() === letters, 'setstring is ' + letters);
const some = koffi.alloc('int32_t', 1);
check(koffi.address(parvello.setstring2(some)) === koffi.address(some) && parvello.setstring2(null) === null,
      'setstring2 answers its argument');
const slot = [0xDEAD];
check(parvello.setNewTime(slot) !== null && slot[0] === 946080000, 'setNewTime in UTC writes 946080000');
check(parvello.setNewTime(null) === null, 'setNewTime(null) answers null');
check(parvello.IsProgramRun(null) === 0, 'IsProgramRun(null) is 0');
const self = path.basename(fs.readlinkSync('/proc/self/exe'));
check(parvello.IsProgramRun(self) === 1, 'IsProgramRun knows the running host, ' + self);

const part = [[0xBEEF], [0xBEEF], [0xBEEF], [0xBEEF]];
check(parvello.GetAppVersion('/no/such/file.dll', ...part) === 0, 'GetAppVersion of a missing file is 0');
if (dll !== undefined) {
    check(parvello.GetAppVersion(dll, ...part) === 1 && part.map((p) => p[0]).join('.') === version,
          'GetAppVersion of Parvello.dll is ' + version);
    check(parvello.GetAppVersion(dll, part[0], null, null, null) === 1, 'null slots are parts not wanted');
}

check(parvello.GetPrinterPaper('NoSuchParvelloPrinter', '') === '', 'an unknown printer has no papers');
check(parvello.GetPrinterPaper(null, null) === '', 'a null printer has no papers');
const names = parvello.GetPrinterPaper('ParvelloSample', '');
const details = parvello.GetPrinterPaperDetails('ParvelloSample', '');
check(names.length > 0 && names.split('\n').length === details.split('\n').length,
      "the sample printer's names and details list the same forms");
check(details.split('\n')[0].split('\t').length === 4, 'a detail line is name, width, height, code');

console.log(failures === 0 ? 'Node host: ok' : 'Node host: FAILED');
process.exit(failures === 0 ? 0 : 1);
