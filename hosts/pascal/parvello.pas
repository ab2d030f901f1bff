{ Declarations of Parvello.dll for Delphi and Free Pascal.

  Parvello.dll comes as a 32-bit DLL, for the Win32 target, and a 64-bit
  one, for Win64; these declarations serve both (Pointer and PAnsiChar are
  as wide as the target's addresses, LongInt and Word keep their sizes, and
  stdcall is ignored on x86-64, which has one convention). A PAnsiChar
  result points into the library's memory: copy it (string(P)) before the
  same function is called again on the same thread, and never free it.
  Elsewhere (Free Pascal on Linux) the unit binds libparvello.so. }
unit Parvello;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  ParvelloLibrary = 'Parvello.dll';
{$ELSE}
  ParvelloLibrary = 'parvello';
{$ENDIF}

function GetAppVersion(Path: PAnsiChar; var Part1, Part2, Part3, Part4: Word): LongInt; stdcall;
  external ParvelloLibrary name 'GetAppVersion';
function GetPrinterPaper(Printer, Port: PAnsiChar): PAnsiChar; stdcall;
  external ParvelloLibrary name 'GetPrinterPaper';
function GetPrinterPaperDetails(Printer, Port: PAnsiChar): PAnsiChar; stdcall;
  external ParvelloLibrary name 'GetPrinterPaperDetails';
{ Name may be nil. }
function IsProgramRun(Name: PAnsiChar): LongInt; stdcall;
  external ParvelloLibrary name 'IsProgramRun';
function convert(Value: LongInt): LongInt; stdcall;
  external ParvelloLibrary name 'convert';
function dectohex(Value: LongInt): PAnsiChar; stdcall;
  external ParvelloLibrary name 'dectohex';
function getcupid: PAnsiChar; stdcall;
  external ParvelloLibrary name 'getcupid';
function pbcompress(Value: LongInt): LongInt; stdcall;
  external ParvelloLibrary name 'pbcompress';
function pbdecompress(Value: LongInt): LongInt; stdcall;
  external ParvelloLibrary name 'pbdecompress';
function setNewTime(var Slot: LongInt): PLongInt; stdcall;
  external ParvelloLibrary name 'setNewTime';
function setstring2(P: Pointer): Pointer; stdcall;
  external ParvelloLibrary name 'setstring2';
function setstring: PAnsiChar; stdcall;
  external ParvelloLibrary name 'setstring';

implementation

end.
