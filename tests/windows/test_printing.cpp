// The printer paper catalogue through the exports of Parvello.dll, against
// the system's own spooler. The printer is the one that PARVELLO_TEST_PRINTER
// names, which must exist, or else ParvelloSample, skipped when absent.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wintest.h"

namespace {

using PaperFn = const char*(__stdcall*)(const char*, const char*);

PaperFn p_GetPrinterPaper, p_GetPrinterPaperDetails;

const char sample_printer[] = "ParvelloSample";

struct Expected {
    LONG count = -1;
    std::string names, details;
};

// The two texts, assembled from the spooler's own answers.
Expected ask_spooler(const char* printer, const char* port) {
    Expected e;
    e.count = DeviceCapabilitiesA(printer, port, DC_PAPERNAMES, nullptr, nullptr);
    if (e.count <= 0) return e;
    std::vector<char> names(e.count * 64u);
    std::vector<POINT> sizes(e.count);
    std::vector<WORD> codes(e.count);
    DeviceCapabilitiesA(printer, port, DC_PAPERNAMES, names.data(), nullptr);
    DeviceCapabilitiesA(printer, port, DC_PAPERSIZE, reinterpret_cast<char*>(sizes.data()), nullptr);
    DeviceCapabilitiesA(printer, port, DC_PAPERS, reinterpret_cast<char*>(codes.data()), nullptr);
    for (LONG k = 0; k < e.count; ++k) {
        const char* name = &names[k * 64u];
        std::string line(name, strnlen(name, 64));
        e.names += line + "\n";
        char numbers[64];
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
    GetPrinterA(handle, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    if (needed && GetPrinterA(handle, 2, info.data(), needed, &needed)) {
        const char* name = reinterpret_cast<PRINTER_INFO_2A*>(info.data())->pPortName;
        *port = name ? name : "";
    }
    ClosePrinter(handle);
    return true;
}

int count_lines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

void test_catalogue(const char* printer, const char* port, bool sample) {
    Expected e = ask_spooler(printer, port);
    ok(e.count > 0, "DeviceCapabilitiesA(%s, %s, DC_PAPERNAMES) = %ld, expected some forms\n", printer, port,
       e.count);
    if (e.count <= 0) return;

    const char* names = p_GetPrinterPaper(printer, port);
    ok(names && e.names == names, "GetPrinterPaper(%s): expected\n%s got\n%s", printer, e.names.c_str(),
       names ? names : "(null)");
    const char* details = p_GetPrinterPaperDetails(printer, port);
    ok(details && e.details == details, "GetPrinterPaperDetails(%s): expected\n%s got\n%s", printer,
       e.details.c_str(), details ? details : "(null)");
    if (!names || !details) return;

    // Each export keeps its own text; a new call asks the spooler afresh.
    ok(e.names == names, "GetPrinterPaper's text changed after GetPrinterPaperDetails: got\n%s", names);
    const char* again = p_GetPrinterPaper(printer, port);
    ok(e.details == details, "GetPrinterPaperDetails's text changed after GetPrinterPaper: got\n%s", details);
    ok(again && e.names == again, "second GetPrinterPaper: expected\n%s got\n%s", e.names.c_str(),
       again ? again : "(null)");
    if (!sample) return;

    ok(count_lines(e.names) == e.count, "expected %ld lines, got %d\n", e.count, count_lines(e.names));
    ok(e.count >= 5, "expected the sample's five forms, got %ld\n", e.count);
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
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        std::string start = std::string(rows[i].name) + "\t";
        const char* line = std::strncmp(details, start.c_str(), start.size()) == 0
                               ? details
                               : std::strstr(details, ("\n" + start).c_str());
        if (!ok(line != nullptr, "row %u: expected a line for \"%s\", got\n%s", (unsigned)i, rows[i].name, details))
            continue;
        if (*line == '\n') ++line;
        long width = -2, height = -2;
        unsigned long code = 0xdeadbeef;
        int fields = std::sscanf(line + start.size(), "%ld\t%ld\t%lu", &width, &height, &code);
        ok(fields == 3 && (rows[i].width < 0 || width == rows[i].width) &&
               (rows[i].height < 0 || height == rows[i].height) &&
               (rows[i].code < 0 || code == (unsigned long)rows[i].code),
           "row %u (%s): expected %ld x %ld, code %ld, got %ld x %ld, code %lu\n", (unsigned)i, rows[i].name,
           rows[i].width, rows[i].height, rows[i].code, width, height, code);
    }
}

void test_unknown_printer() {
    const char unknown[] = "Parvello No Such Printer";
    const char* names = p_GetPrinterPaper(unknown, "");
    const char* details = p_GetPrinterPaperDetails(unknown, "");
    ok(names && *names == '\0', "GetPrinterPaper(%s): expected the empty text, got %s\n", unknown,
       names ? names : "(null)");
    ok(details && *details == '\0', "GetPrinterPaperDetails(%s): expected the empty text, got %s\n", unknown,
       details ? details : "(null)");
    ok(names == details, "expected one empty text, got %p and %p\n", (const void*)names, (const void*)details);
}

}  // namespace

int main() {
    HMODULE module = load_parvello();
    if (!ok(module != nullptr, "LoadLibrary(Parvello.dll) failed, error %lu\n", GetLastError()))
        return wintest_summary();
    p_GetPrinterPaper = get_export<PaperFn>(module, "GetPrinterPaper");
    p_GetPrinterPaperDetails = get_export<PaperFn>(module, "GetPrinterPaperDetails");
    if (!ok(p_GetPrinterPaper && p_GetPrinterPaperDetails, "the paper exports are missing\n"))
        return wintest_summary();

    test_unknown_printer();

    char chosen[256];
    DWORD length = GetEnvironmentVariableA("PARVELLO_TEST_PRINTER", chosen, sizeof chosen);
    bool named = length && length < sizeof chosen;
    const char* printer = named ? chosen : sample_printer;
    std::string port;
    // A printer named on purpose must be there; the default one may be absent.
    if (find_printer(printer, &port))
        test_catalogue(printer, port.c_str(), std::strcmp(printer, sample_printer) == 0);
    else if (named)
        ok(false, "PARVELLO_TEST_PRINTER names %s, but the spooler has no such printer\n", printer);
    else
        skip("no printer named %s (set PARVELLO_TEST_PRINTER to use another)\n", printer);

    FreeLibrary(module);
    return wintest_summary();
}
