{ Calls Parvello from Free Pascal or Delphi through the shipped unit
  (hosts/pascal/parvello.pas).

    Windows:  fpc -FU. -FuHOSTS/pascal example.pas      (Parvello.dll beside example.exe)
    Linux:    fpc -FU. -FuHOSTS/pascal -FlLIBDIR example.pas
              LIBDIR: /usr/lib/x86_64-linux-gnu (Debian packages) or DIR/lib (tarball,
              then run it as LD_LIBRARY_PATH=DIR/lib ./example)
    -FU. puts the unit's compiled files in the current folder, not beside it.

    example [FILE [PRINTER]] }
program example;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses SysUtils, Parvello;

var
  P1, P2, P3, P4: Word;
  Forms: AnsiString;
begin
  { A PAnsiChar result belongs to the library: string() copies it. }
  WriteLn('dectohex(255) = ', string(dectohex(255)));
  WriteLn('getcupid() = ', string(getcupid));
  if ParamCount > 0 then
    if GetAppVersion(PAnsiChar(AnsiString(ParamStr(1))), P1, P2, P3, P4) = 1 then
      WriteLn(Format('GetAppVersion(%s) = %d.%d.%d.%d', [ParamStr(1), P1, P2, P3, P4]))
    else
      WriteLn('GetAppVersion(', ParamStr(1), '): no version information');
  if ParamCount > 1 then
  begin
    Forms := AnsiString(GetPrinterPaperDetails(PAnsiChar(AnsiString(ParamStr(2))), ''));
    if Forms = '' then Forms := '(no such printer, or no forms)' + #10;
    Write('GetPrinterPaperDetails(', ParamStr(2), '):', #10, Forms);
  end;
end.
