Attribute VB_Name = "Parvello"
' Declarations of Parvello.dll for Visual Basic 6 and VBA.
'
' Parvello.dll is a 32-bit DLL: it loads into 32-bit Office and VB6
' programs only. A text result is the address of the library's memory,
' declared As Long and copied with ParvelloText: a Declare "As String"
' result would be taken for a string the host owns. Copy a text before the
' same function is called again on the same thread, and never free it.
' Pass text arguments ByVal As String: VB hands them over as ANSI text.
Option Explicit

Public Declare Function GetAppVersion Lib "Parvello.dll" Alias "GetAppVersion" _
    (ByVal path As String, ByRef part1 As Integer, ByRef part2 As Integer, _
     ByRef part3 As Integer, ByRef part4 As Integer) As Long
Public Declare Function GetPrinterPaper Lib "Parvello.dll" Alias "GetPrinterPaper" _
    (ByVal printer As String, ByVal port As String) As Long
Public Declare Function GetPrinterPaperDetails Lib "Parvello.dll" Alias "GetPrinterPaperDetails" _
    (ByVal printer As String, ByVal port As String) As Long
' Pass vbNullString for no name.
Public Declare Function IsProgramRun Lib "Parvello.dll" Alias "IsProgramRun" (ByVal name As String) As Long
Public Declare Function convert Lib "Parvello.dll" Alias "convert" (ByVal value As Long) As Long
Public Declare Function dectohex Lib "Parvello.dll" Alias "dectohex" (ByVal value As Long) As Long
Public Declare Function getcupid Lib "Parvello.dll" Alias "getcupid" () As Long
Public Declare Function pbcompress Lib "Parvello.dll" Alias "pbcompress" (ByVal value As Long) As Long
Public Declare Function pbdecompress Lib "Parvello.dll" Alias "pbdecompress" (ByVal value As Long) As Long
Public Declare Function setNewTime Lib "Parvello.dll" Alias "setNewTime" (ByRef slot As Long) As Long
Public Declare Function setstring2 Lib "Parvello.dll" Alias "setstring2" (ByVal pointer As Long) As Long
Public Declare Function setstring Lib "Parvello.dll" Alias "setstring" () As Long

Private Declare Function lstrlenA Lib "kernel32" Alias "lstrlenA" (ByVal text As Long) As Long
Private Declare Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" _
    (ByVal destination As String, ByVal source As Long, ByVal length As Long)

' A copy of a text result, e.g. ParvelloText(dectohex(255)) = "000000FF".
Public Function ParvelloText(ByVal text As Long) As String
    Dim length As Long
    length = lstrlenA(text)
    ParvelloText = String$(length, vbNullChar)
    If length > 0 Then CopyMemory ParvelloText, text, length
End Function

' The 16-bit parts come back in signed Integers: a part above 32767 reads
' negative, and (part And &HFFFF&) gives it as a Long.
