Attribute VB_Name = "ParvelloExample"
' Calls Parvello from VBA (Excel, Word, Access) or Visual Basic 6, through
' the shipped declarations: import hosts/vb/Parvello.bas and this module
' (VBA editor: File > Import File), then run ParvelloExample.
'
' Where the DLL must be: Windows looks beside the host's .exe, and for VBA
' that is EXCEL.EXE in Office's own folder, not the workbook's. So load it
' by its full path first; the Declares then take the DLL already loaded.
' 32-bit Office takes the 32-bit DLL (win32 archive), 64-bit Office the
' 64-bit one (win64 archive); the other size fails to load (error 48).
Option Explicit

Public Sub ParvelloExample()
    Dim folder As String
    Dim p1 As Integer, p2 As Integer, p3 As Integer, p4 As Integer
    ' The workbook's folder in Excel; for VB6, App.Path.
    folder = ThisWorkbook.Path
    If Not ParvelloLoad(folder & "\Parvello.dll") Then
        MsgBox "cannot load " & folder & "\Parvello.dll: missing, or the DLL of the other size for this Office"
        Exit Sub
    End If
    ' A text result is the library's: ParvelloText copies it.
    Debug.Print "dectohex(255) = " & ParvelloText(dectohex(255))
    Debug.Print "getcupid() = " & ParvelloText(getcupid())
    If GetAppVersion(folder & "\Parvello.dll", p1, p2, p3, p4) = 1 Then
        Debug.Print "GetAppVersion = " & (p1 And &HFFFF&) & "." & (p2 And &HFFFF&) & "." & _
                    (p3 And &HFFFF&) & "." & (p4 And &HFFFF&)
    End If
    ' A printer name as Windows' printer list shows it.
    Debug.Print "GetPrinterPaper(Office):" & vbLf & ParvelloText(GetPrinterPaper("Office", ""))
End Sub
