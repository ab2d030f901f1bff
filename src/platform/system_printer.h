// The system's printer capability query for one export call, as each
// platform makes it: constructed by the export and handed to the catalogue,
// it holds what every step of the call needs (on Windows the spooler, one
// call at a time; natively the printer's PPD, fetched once).
#pragma once

#ifdef _WIN32
#include "platform/windows/printer_capabilities_windows.h"
#else
#include "platform/linux/printer_capabilities_linux.h"
#endif
