// The printer paper catalogue through the exports of Parvello.dll, against
// the system's own spooler. The printer is the one that PARVELLO_TEST_PRINTER
// names, which must exist, or else ParvelloSample, skipped when absent.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export_types.h"
#include "parvello_test.h"

namespace {

using namespace parvello_exports;

// The member initializers look up both exports once the Dll base is built, so each test body can
// call names and details directly. The tests compare their answers with ask_spooler, which builds
// the same texts independently.
struct Paper : parvello_test::Dll {
    GetPrinterPaper_fn names = require<GetPrinterPaper_fn>("GetPrinterPaper");
    GetPrinterPaperDetails_fn details = require<GetPrinterPaperDetails_fn>("GetPrinterPaperDetails");
};

// Keeps a null answer distinct from an empty one, and avoids building a std::string from a null
// pointer.
std::string text_or_null(const char* text) {
    return text ? text : "(null)";
}

// A count of zero or less, as from a failed query, goes with two empty texts.
struct Expected {
    LONG count = -1;
    std::string names, details;
};

// The two texts, assembled from the spooler's own answers.
Expected ask_spooler(const char* printer, const char* port) {
    Expected e;
    e.count = DeviceCapabilitiesA(printer, port, DC_PAPERNAMES, nullptr, nullptr);
    if (e.count <= 0) return e;
    // DC_PAPERNAMES fills a fixed 64 characters per form, so five forms need 320 bytes. The three
    // arrays are filled by separate calls and matched by index.
    std::vector<char> names(e.count * 64u);
    std::vector<POINT> sizes(e.count);
    std::vector<WORD> codes(e.count);
    DeviceCapabilitiesA(printer, port, DC_PAPERNAMES, names.data(), nullptr);
    DeviceCapabilitiesA(printer, port, DC_PAPERSIZE, reinterpret_cast<char*>(sizes.data()), nullptr);
    DeviceCapabilitiesA(printer, port, DC_PAPERS, reinterpret_cast<char*>(codes.data()), nullptr);
    for (LONG k = 0; k < e.count; ++k) {
        const char* name = &names[k * 64u];
        // A name that fills all 64 characters has no terminating zero, so the length must be
        // bounded.
        std::string line(name, strnlen(name, 64));
        e.names += line + "\n";
        char numbers[64];
        // Sizes are in tenths of a millimetre: an A4 form of 2100 by 2970 with code 9 gives its
        // name, then 2100, 2970 and 9, each after a tab.
        std::snprintf(numbers, sizeof numbers, "\t%ld\t%ld\t%u\n", (long)sizes[k].x, (long)sizes[k].y,
                      (unsigned)codes[k]);
        e.details += line + numbers;
    }
    return e;
}

// The printer's port as the spooler records it; empty when it has no such printer.
bool find_printer(const char* printer, std::string* port) {
    HANDLE handle = nullptr;
    if (!OpenPrinterA(const_cast<char*>(printer), &handle, nullptr)) return false;
    DWORD needed = 0;
    // This call has no buffer and serves only to learn the size needed.
    GetPrinterA(handle, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    // If this query fails, *port keeps what the caller put there and the answer is still true,
    // since the printer could be opened. The port name points into info, so it is copied out
    // before info is destroyed.
    if (needed && GetPrinterA(handle, 2, info.data(), needed, &needed)) {
        const char* name = reinterpret_cast<PRINTER_INFO_2A*>(info.data())->pPortName;
        *port = name ? name : "";
    }
    ClosePrinter(handle);
    return true;
}

// Counts newlines, which equals the number of forms because ask_spooler ends each with one; a last
// line without a newline would not count.
int count_lines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

TEST_CASE_FIXTURE(Paper, "a printer the spooler does not know gets one empty text from both exports") {
    const char unknown[] = "Parvello No Such Printer";
    const char* no_names = names(unknown, "");
    const char* no_details = details(unknown, "");
    CHECK_EQ(text_or_null(no_names), "");
    CHECK_EQ(text_or_null(no_details), "");
    // The casts compare the addresses, not the characters: both exports must hand out the very
    // same empty text.
    CHECK_EQ(static_cast<const void*>(no_names), static_cast<const void*>(no_details));
}

// Wine's spooler ends the process for a null printer once it has answered
// a real query, so one comes first. A null port with the printer is asked
// as ever.
TEST_CASE_FIXTURE(Paper, "a null printer gets the empty text from both exports, whatever the port") {
    const parvello_test::TestPrinter chosen = parvello_test::test_printer();
    const char* printer = chosen.name.c_str();
    INFO("printer " << chosen.name);
    std::string port;
    if (!find_printer(printer, &port)) {
        REQUIRE_MESSAGE(!chosen.named, "PARVELLO_TEST_PRINTER names a printer the spooler does not have");
        PARVELLO_SKIP("no printer named " << chosen.name << " (set PARVELLO_TEST_PRINTER to use another)");
        return;
    }
    const Expected e = ask_spooler(printer, port.c_str());
    REQUIRE_MESSAGE(e.count > 0, "DeviceCapabilitiesA(DC_PAPERNAMES) answered " << e.count);
    REQUIRE_EQ(text_or_null(details(printer, port.c_str())), e.details);

    // The cast gives the null the same type as the other elements; a bare nullptr would leave the
    // list's type undeducible.
    for (const char* null_port_or : {static_cast<const char*>(nullptr), "", port.c_str(), "LPT1:"}) {
        const std::string shown = text_or_null(null_port_or);
        CAPTURE(shown);
        CHECK_EQ(text_or_null(names(nullptr, null_port_or)), "");
        CHECK_EQ(text_or_null(details(nullptr, null_port_or)), "");
    }
    // The expected texts are asked for with a null port too. If the spooler refuses that, both are
    // empty and the exports must answer empty as well.
    const Expected null_port = ask_spooler(printer, nullptr);
    CHECK_EQ(text_or_null(names(printer, nullptr)), null_port.names);
    CHECK_EQ(text_or_null(details(printer, nullptr)), null_port.details);
}

TEST_CASE_FIXTURE(Paper, "the paper texts are the spooler's own forms") {
    const parvello_test::TestPrinter chosen = parvello_test::test_printer();
    const char* printer = chosen.name.c_str();
    INFO("printer " << chosen.name);
    std::string port;
    if (!find_printer(printer, &port)) {
        REQUIRE_MESSAGE(!chosen.named, "PARVELLO_TEST_PRINTER names a printer the spooler does not have");
        PARVELLO_SKIP("no printer named " << chosen.name << " (set PARVELLO_TEST_PRINTER to use another)");
        return;
    }
    INFO("port " << port);
    Expected e = ask_spooler(printer, port.c_str());
    REQUIRE_MESSAGE(e.count > 0, "DeviceCapabilitiesA(DC_PAPERNAMES) answered " << e.count);

    // The raw pointers are kept on purpose: the checks below read them again after further calls
    // to see whether the texts behind them changed.
    const char* got_names = names(printer, port.c_str());
    const char* got_details = details(printer, port.c_str());
    REQUIRE_EQ(text_or_null(got_names), e.names);
    REQUIRE_EQ(text_or_null(got_details), e.details);
    // Each export keeps its own text; a new call asks the spooler afresh.
    CHECK_MESSAGE(e.names == got_names, "GetPrinterPaper's text changed after GetPrinterPaperDetails");
    // From here on got_names is not read again, since this call may replace its text; got_details
    // must still hold.
    const char* again = names(printer, port.c_str());
    CHECK_MESSAGE(e.details == got_details, "GetPrinterPaperDetails's text changed after GetPrinterPaper");
    CHECK_EQ(text_or_null(again), e.names);
    // The forms of any other printer are not known in advance, so the checks by name stop here.
    if (chosen.name != parvello_test::sample_printer) return;

    CHECK_EQ(count_lines(e.names), e.count);
    CHECK_GE(e.count, 5);
    // The card's size is exact in the sample's description; the standard
    // forms' sizes are rounded by the driver, their codes are fixed.
    const struct {
        const char* name;
        long width, height, code;  // -1: any
    } rows[] = {
        {"Card 85 x 55 mm", 850, 550, -1},
        {"A4", -1, -1, DMPAPER_A4},
        {"US Letter", -1, -1, DMPAPER_LETTER},
        {"A5", -1, -1, DMPAPER_A5},
        {"Envelope DL", -1, -1, DMPAPER_ENV_DL},
    };
    for (const auto& row : rows) {
        INFO("form " << std::string(row.name));
        // The tab ends the name, so "A4" does not match a longer name such as "A4 Small". The
        // newline in the second search keeps it from matching the tail of another name; the text's
        // first line has none before it and is compared separately.
        std::string start = std::string(row.name) + "\t";
        const char* line = std::strncmp(got_details, start.c_str(), start.size()) == 0
                               ? got_details
                               : std::strstr(got_details, ("\n" + start).c_str());
        CHECK_MESSAGE(line != nullptr, "no line for it in\n"
                                           << std::string(got_details));
        // CHECK_MESSAGE carries on after a failure, so a missing form has to be skipped here
        // before line is used.
        if (!line) continue;
        if (*line == '\n') ++line;
        // The -2 differs from every expected value, so a field that was not read cannot pass. For
        // the card, scanning starts after its 16 characters of name and tab and must give 850 and
        // 550.
        long width = -2, height = -2, code = -2;
        int fields = std::sscanf(line + start.size(), "%ld\t%ld\t%ld", &width, &height, &code);
        CHECK_EQ(fields, 3);
        if (row.width >= 0) CHECK_EQ(width, row.width);
        if (row.height >= 0) CHECK_EQ(height, row.height);
        if (row.code >= 0) CHECK_EQ(code, row.code);
    }
}

}  // namespace
