/*
 * Takes the printer list from EnumPrintersA in two calls, one for the size and one for the data,
 * and passes each name on with whether it equals the default printer's.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "printer_list.h"

int for_each_printer(EachPrinter each, void* context, char* error, std::size_t error_size) {
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0, count = 0;
    // Count, then fill: a null buffer asks for the size.
    EnumPrintersA(flags, nullptr, 4, nullptr, 0, &needed, &count);
    if (needed == 0) return 0;
    auto* buffer = static_cast<BYTE*>(std::malloc(needed));
    if (!buffer) {
        std::snprintf(error, error_size, "out of memory");
        return -1;
    }
    char preferred[MAX_PATH + 1] = "";
    DWORD preferred_size = sizeof preferred;
    // With no default printer the name stays empty, so no named printer is marked as default.
    if (!GetDefaultPrinterA(preferred, &preferred_size)) preferred[0] = '\0';
    // Stays -1 unless the second call succeeds, so a failed fill reaches each with nothing.
    int listed = -1;
    if (EnumPrintersA(flags, nullptr, 4, buffer, needed, &needed, &count)) {
        const auto* printers = reinterpret_cast<const PRINTER_INFO_4A*>(buffer);
        for (DWORD i = 0; i < count; ++i)
            each(printers[i].pPrinterName, std::strcmp(printers[i].pPrinterName, preferred) == 0, context);
        listed = static_cast<int>(count);
    } else {
        std::snprintf(error, error_size, "EnumPrintersA failed, error %lu", GetLastError());
    }
    // The names lie in this buffer too, so a callback must copy what it keeps.
    std::free(buffer);
    return listed;
}

// The spooler takes no setting of ours on Windows.
void warn_about_spooler_settings(std::FILE*) {}
