// The exports of the printer paper catalogue.
#include "frame/module.h"
#include "parvello.h"

/* GetPrinterPaper */
extern "C" const char* PARVELLO_CALL GetPrinterPaper(const char*, const char*) {
    return parvello::ExportedText::empty();
}

/* GetPrinterPaperDetails */
extern "C" const char* PARVELLO_CALL GetPrinterPaperDetails(const char*, const char*) {
    return parvello::ExportedText::empty();
}
