{ Declarations of Parvello.dll for Delphi and Free Pascal.

  Parvello.dll comes as a 32-bit DLL, for the Win32 target, and a 64-bit
  one, for Win64; these declarations serve both (Pointer and PAnsiChar are
  as wide as the target's addresses, Int32 and Word keep their sizes, and
  stdcall is ignored on x86-64, which has one convention). Elsewhere the
  library is cdecl, which on i386 Linux differs from stdcall: the caller
  removes the arguments. The library's
  int32_t is Int32, not LongInt, which is 64-bit in Delphi on 64-bit Linux
  and macOS. A PAnsiChar
  result points into the library's memory: copy it (string(P)) before the
  same function is called again on the same thread, and never free it.
  Elsewhere (Free Pascal on Linux) the unit binds libparvello.so: give fpc
  the folder of libparvello.so with -Fl (-Fl/usr/lib/x86_64-linux-gnu for
  the Debian packages, -FlDIR/lib for the tarball unpacked in DIR), and
  -FU. so that the unit's compiled files go to the current folder. }
unit Parvello;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

type
  PParvelloTime = ^Int32;

const
{$IFDEF MSWINDOWS}
  ParvelloLibrary = 'Parvello.dll';
{$ELSE}
  ParvelloLibrary = 'parvello';
{$ENDIF}

function GetAppVersion(Path: PAnsiChar; var Part1, Part2, Part3, Part4: Word): Int32; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'GetAppVersion';
function GetPrinterPaper(Printer, Port: PAnsiChar): PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'GetPrinterPaper';
function GetPrinterPaperDetails(Printer, Port: PAnsiChar): PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'GetPrinterPaperDetails';
{ Name may be nil. }
function IsProgramRun(Name: PAnsiChar): Int32; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'IsProgramRun';
function convert(Value: Int32): Int32; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'convert';
function dectohex(Value: Int32): PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'dectohex';
function getcupid: PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'getcupid';
function pbcompress(Value: Int32): Int32; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'pbcompress';
function pbdecompress(Value: Int32): Int32; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'pbdecompress';
function setNewTime(var Slot: Int32): PParvelloTime; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'setNewTime';
function setstring2(P: Pointer): Pointer; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'setstring2';
function setstring: PAnsiChar; {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};
  external ParvelloLibrary name 'setstring';

implementation

end.
