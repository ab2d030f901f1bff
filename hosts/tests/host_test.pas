{ The Pascal unit against the library: real answers, through the unit as
  shipped.   host_test MASK SETSTRING [PARVELLO_DLL] }
program host_test;

{$MODE DELPHI}

uses SysUtils, Parvello;

var
  Failures: Integer = 0;

procedure Check(Condition: Boolean; const What: string);
begin
  if Condition then Exit;
  WriteLn('Pascal host: failed: ', What);
  Inc(Failures);
end;

var
  P1, P2, P3, P4: Word;
  Slot: Int32;
  Hex: PAnsiChar;
  Me: AnsiString;
begin
  Hex := dectohex(-256);
  Check(string(getcupid) <> '', 'getcupid answers a text');
  Check(string(Hex) = 'FFFFFF00', 'dectohex(-256) is FFFFFF00 after a getcupid call');
  Check(convert(0) = StrToInt('$' + ParamStr(1)), 'convert(0) is the mask');
  Check(pbdecompress(pbcompress($7FFFFF5A)) = $5A, 'pbdecompress undoes pbcompress');
  Check(string(setstring) = ParamStr(2), 'setstring is ' + ParamStr(2));
  Check(setstring2(Pointer(4096)) = Pointer(4096), 'setstring2 answers its argument');
  Slot := 0;
  Check((setNewTime(Slot) = @Slot) and (Slot = 946080000), 'setNewTime in UTC writes 946080000');
  Me := AnsiString(ExtractFileName(ParamStr(0)));
  Check(IsProgramRun(PAnsiChar(Me)) = 1, 'IsProgramRun finds this program');
  Check(IsProgramRun(nil) = 0, 'IsProgramRun(nil) is 0');
  P1 := $BEEF;
  Check((GetAppVersion('/no/such/file.dll', P1, P2, P3, P4) = 0) and (P1 = $BEEF),
        'GetAppVersion of a missing file is 0, its slots untouched');
  if ParamCount > 3 then
    Check((GetAppVersion(PAnsiChar(AnsiString(ParamStr(4))), P1, P2, P3, P4) = 1) and
          (Format('%d.%d.%d.%d', [P1, P2, P3, P4]) = ParamStr(3)), 'GetAppVersion of Parvello.dll is ' + ParamStr(3));
  Check(string(GetPrinterPaper('NoSuchParvelloPrinter', '')) = '', 'an unknown printer has no papers');
  Check(Pos(#9, string(GetPrinterPaperDetails('ParvelloSample', ''))) > 0, 'the sample printer has paper details');
  if Failures = 0 then WriteLn('Pascal host: ok') else WriteLn('Pascal host: FAILED');
  Halt(Failures);
end.
