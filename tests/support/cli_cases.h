// The command lines that parvello answers alike on Windows and natively,
// one case a line; each platform's test program runs them all. What only
// one platform can answer stays with that platform's tests.
#pragma once

#include <string>

#include "parvello_version.h"

namespace parvello_cli {

enum class Match {
    first_line,  // out: the first line on stdout; err: the start of the one line on stderr
    whole,       // out and err: the whole of stdout and of stderr, '*' standing for any run of characters
};

struct Case {
    int exit_code;          // 0 an answer, 1 a failure answer, 2 a bad command line
    const char* arguments;  // as a shell or CreateProcess takes them
    const char* out;        // 0 and 1: stdout (2: stdout stays empty)
    const char* err;        // 1 and 2: stderr; "" for 0: stderr stays empty
    Match match = Match::first_line;
};

// Whether text is all of pattern, a '*' in it standing for any run of
// characters (newlines too).
inline bool matches(const char* pattern, const std::string& text) {
    std::size_t at = 0, star_at = std::string::npos;
    const char* star = nullptr;
    while (at < text.size()) {
        if (*pattern == '*') {
            star = pattern++;
            star_at = at;
        } else if (*pattern && *pattern == text[at]) {
            ++pattern;
            ++at;
        } else if (star) {
            pattern = star + 1;
            at = ++star_at;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// The usage: every export a line, in ordinal order.
#define PARVELLO_EXPORT(name, ordinal, stack_bytes) "  #" #ordinal "*" #name "*\n"
inline constexpr char usage[] = "usage: parvello EXPORT *\nexports:\n"
#include "parvello_exports.inc"
                                "exit status: *\nenvironment: PARVELLO_PRINTER *\n"
                                "*PARVELLO_CUPS_TIMEOUT *\n*CUPS_SERVER *";
#undef PARVELLO_EXPORT

// The tour: every export's heading, at the start of a line, in ordinal order.
#define PARVELLO_EXPORT(name, ordinal, stack_bytes) "== #" #ordinal " " #name "*\n"
inline constexpr char tour[] =
#include "parvello_exports.inc"
    ;
#undef PARVELLO_EXPORT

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
    {0, "dectohex -0x1F", "FFFFFFE1", ""},
    {0, "setstring2 4096", "4096", ""},
    {0, "IsProgramRun no-such-parvello-program", "0", ""},
    // Failure answers: the answer as ever, and one line that says so.
    {1, "GetAppVersion no-such-file.dll", "0", "parvello: GetAppVersion answered 0"},
    // Which of no such printer, no forms and no spooler, as the spooler tells it.
    {1, "GetPrinterPaper NoSuchParvelloPrinter LPT1:", "",
     "parvello: no paper forms: the spooler knows no printer 'NoSuchParvelloPrinter' (parvello printers lists them)\n",
     Match::whole},
    {1, "#3 NoSuchParvelloPrinter \"\"", "", "parvello: no paper forms: the spooler knows no printer 'NoSuchParvelloPrinter'"},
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
    {2, "--help extra", "", "parvello: --help takes no arguments"},
    {2, "-h extra", "", "parvello: -h takes no arguments"},
    {2, "--version extra", "", "parvello: --version takes no arguments"},
    // Numbers and ordinals take one plain form: no '+', no spaces.
    {2, "dectohex +5", "", "parvello: argument 1 of dectohex is not a 32-bit number: '+5'"},
    {2, "dectohex \" 5\"", "", "parvello: argument 1 of dectohex is not a 32-bit number: ' 5'"},
    {2, "dectohex \"5 \"", "", "parvello: argument 1 of dectohex is not a 32-bit number: '5 '"},
    {2, "dectohex \"- 5\"", "", "parvello: argument 1 of dectohex is not a 32-bit number: '- 5'"},
    {2, "dectohex -+5", "", "parvello: argument 1 of dectohex is not a 32-bit number: '-+5'"},
    {2, "dectohex 0x", "", "parvello: argument 1 of dectohex is not a 32-bit number: '0x'"},
    {2, "dectohex \"0x 1f\"", "", "parvello: argument 1 of dectohex is not a 32-bit number: '0x 1f'"},
    {2, "#+3 -1", "", "parvello: unknown export '#+3'"},
    {2, "\"# 6\" -1", "", "parvello: unknown export '# 6'"},
    {2, "\"#6 \" -1", "", "parvello: unknown export '#6 '"},
    {2, "#0x6 -1", "", "parvello: unknown export '#0x6'"},
    {2, "#-1 -1", "", "parvello: unknown export '#-1'"},
    // The program's own answers.
    {0, "--help", usage, "", Match::whole},
    {0, "-h", usage, "", Match::whole},
    {0, "--version", PARVELLO_VERSION "\n", "", Match::whole},
    // The tour takes the file and printer the system has, or skips the call and says why.
    {0, "tour", tour, "*", Match::whole},
    // The printer names it lists are the ones the paper exports take.
    {0, "printers", "*ParvelloSample\n*", "", Match::whole},
    {0, "GetPrinterPaper ParvelloSample \"\"", "A4", ""},
};

// Command lines run with a stdout that every write fails on: each exits 1,
// and stderr, as in Match::whole, is unwritable_err.
inline constexpr const char* unwritable[] = {"dectohex 255", "--help", "--version", "tour"};
inline constexpr char unwritable_err[] = "*parvello: cannot write the output\n";

}  // namespace parvello_cli
