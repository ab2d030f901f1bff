// The command lines that parvello answers alike on Windows and natively,
// one case a line; each platform's test program runs them all. What only
// one platform can answer stays with that platform's tests.
#pragma once

namespace parvello_cli {

struct Case {
    int exit_code;          // 0 an answer, 1 a failure answer, 2 a bad command line
    const char* arguments;  // as a shell or CreateProcess takes them
    const char* out;        // 0 and 1: the first line on stdout (2: stdout stays empty)
    const char* err;        // 1 and 2: the start of the one line on stderr (0: stderr stays empty)
};

inline constexpr Case cases[] = {
    {0, "dectohex 255", "000000FF", ""},
    {0, "dectohex -256", "FFFFFF00", ""},
    {0, "#6 -1", "FFFFFFFF", ""},
    {0, "dectohex 0x80000000", "80000000", ""},
    {0, "dectohex 0X1f", "0000001F", ""},
    // Numbers are decimal, or hexadecimal after 0x; never octal.
    {0, "dectohex 010", "0000000A", ""},
    {0, "dectohex -010", "FFFFFFF6", ""},
    {0, "dectohex 09", "00000009", ""},
    {0, "setstring2 4096", "4096", ""},
    {0, "IsProgramRun no-such-parvello-program", "0", ""},
    // Failure answers: the answer as ever, and one line that says so.
    {1, "GetAppVersion no-such-file.dll", "0", "parvello: GetAppVersion answered 0"},
    {1, "GetPrinterPaper NoSuchParvelloPrinter LPT1:", "", "parvello: no paper forms"},
    {1, "#3 NoSuchParvelloPrinter \"\"", "", "parvello: no paper forms"},
    // Bad command lines: one line with a hint, never the whole usage.
    {2, "", "", "parvello: no export given"},
    {2, "nosuch 1", "", "parvello: unknown export 'nosuch'"},
    {2, "#13", "", "parvello: unknown export '#13'"},
    {2, "#", "", "parvello: unknown export '#'"},
    {2, "--nosuch", "", "parvello: unknown export '--nosuch'"},
    {2, "dectohex", "", "parvello: dectohex takes 1 argument: NUMBER, got 0"},
    {2, "setstring2", "", "parvello: setstring2 takes 1 argument: ADDRESS, got 0"},
    {2, "GetPrinterPaper a", "", "parvello: GetPrinterPaper takes 2 arguments: PRINTER PORT, got 1"},
    {2, "getcupid x", "", "parvello: getcupid takes 0 arguments, got 1"},
    {2, "convert x1", "", "parvello: argument 1 of convert is not a 32-bit number: 'x1'"},
    {2, "pbcompress 1x", "", "parvello: argument 1 of pbcompress is not a 32-bit number: '1x'"},
    {2, "dectohex 99999999999", "", "parvello: argument 1 of dectohex is not a 32-bit number"},
    {2, "tour now", "", "parvello: tour takes no arguments"},
    {2, "printers now", "", "parvello: printers takes no arguments"},
};

}  // namespace parvello_cli
