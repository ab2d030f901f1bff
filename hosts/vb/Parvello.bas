Attribute VB_Name = "Parvello"
' Declarations of Parvello.dll for Visual Basic 6 and VBA.
'
' Parvello.dll comes as a 32-bit DLL, for 32-bit Office and VB6 programs,
' and a 64-bit one, for 64-bit Office. VBA 7 (Office 2010 on) takes the
' PtrSafe declarations of the #If VBA7 part, where addresses are LongPtr
' (64 bits in 64-bit Office); VB6 and older VBA take the others, with
' addresses As Long. A text result is the address of the library's memory,
' copied with ParvelloText: a Declare "As String"
' result would be taken for a string the host owns. Copy a text before the
' same function is called again on the same thread, and never free it.
' Pass text arguments ByVal As String: VB hands them over as ANSI text.
'
' Where the DLL must be: Windows looks beside the host's .exe, which for
' VBA is EXCEL.EXE (or WINWORD.EXE, MSACCESS.EXE) in Office's own folder,
' not beside the workbook, then in the system folders and on the PATH.
' Either put it on the PATH, or load it once by its full path before the
' first call (ParvelloLoad below): a Declare of "Parvello.dll" then takes
' the DLL already loaded.
Option Explicit

#If VBA7 Then
    Public Declare PtrSafe Function GetAppVersion Lib "Parvello.dll" Alias "GetAppVersion" _
        (ByVal path As String, ByRef part1 As Integer, ByRef part2 As Integer, _
         ByRef part3 As Integer, ByRef part4 As Integer) As Long
    Public Declare PtrSafe Function GetPrinterPaper Lib "Parvello.dll" Alias "GetPrinterPaper" _
        (ByVal printer As String, ByVal port As String) As LongPtr
    Public Declare PtrSafe Function GetPrinterPaperDetails Lib "Parvello.dll" Alias "GetPrinterPaperDetails" _
        (ByVal printer As String, ByVal port As String) As LongPtr
    ' Pass vbNullString for no name.
    Public Declare PtrSafe Function IsProgramRun Lib "Parvello.dll" Alias "IsProgramRun" (ByVal name As String) As Long
    Public Declare PtrSafe Function convert Lib "Parvello.dll" Alias "convert" (ByVal value As Long) As Long
    Public Declare PtrSafe Function dectohex Lib "Parvello.dll" Alias "dectohex" (ByVal value As Long) As LongPtr
    Public Declare PtrSafe Function getcupid Lib "Parvello.dll" Alias "getcupid" () As LongPtr
    Public Declare PtrSafe Function pbcompress Lib "Parvello.dll" Alias "pbcompress" (ByVal value As Long) As Long
    Public Declare PtrSafe Function pbdecompress Lib "Parvello.dll" Alias "pbdecompress" (ByVal value As Long) As Long
    Public Declare PtrSafe Function setNewTime Lib "Parvello.dll" Alias "setNewTime" (ByRef slot As Long) As LongPtr
    Public Declare PtrSafe Function setstring2 Lib "Parvello.dll" Alias "setstring2" (ByVal pointer As LongPtr) As LongPtr
    Public Declare PtrSafe Function setstring Lib "Parvello.dll" Alias "setstring" () As LongPtr

    Private Declare PtrSafe Function LoadLibraryA Lib "kernel32" Alias "LoadLibraryA" (ByVal path As String) As LongPtr
    Private Declare PtrSafe Function lstrlenA Lib "kernel32" Alias "lstrlenA" (ByVal text As LongPtr) As Long
    ' The length is a SIZE_T, as wide as an address.
    Private Declare PtrSafe Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" _
        (ByVal destination As String, ByVal source As LongPtr, ByVal length As LongPtr)
#Else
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

    Private Declare Function LoadLibraryA Lib "kernel32" Alias "LoadLibraryA" (ByVal path As String) As Long
    Private Declare Function lstrlenA Lib "kernel32" Alias "lstrlenA" (ByVal text As Long) As Long
    Private Declare Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" _
        (ByVal destination As String, ByVal source As Long, ByVal length As Long)
#End If

' Loads Parvello.dll from its full path, e.g.
' ParvelloLoad ThisWorkbook.Path & "\Parvello.dll"; False when it did not
' load (a missing file, or the DLL of the other size for this Office).
Public Function ParvelloLoad(ByVal path As String) As Boolean
    ParvelloLoad = LoadLibraryA(path) <> 0
End Function

' A copy of a text result, e.g. ParvelloText(dectohex(255)) = "000000FF".
#If VBA7 Then
Public Function ParvelloText(ByVal text As LongPtr) As String
#Else
Public Function ParvelloText(ByVal text As Long) As String
#End If
    Dim length As Long
    length = lstrlenA(text)
    ParvelloText = String$(length, vbNullChar)
#If VBA7 Then
    If length > 0 Then CopyMemory ParvelloText, text, CLngPtr(length)
#Else
    If length > 0 Then CopyMemory ParvelloText, text, length
#End If
End Function

' The 16-bit parts come back in signed Integers: a part above 32767 reads
' negative, and (part And &HFFFF&) gives it as a Long.
