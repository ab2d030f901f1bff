// The exports of the printer paper catalogue.
#include "frame/module.h"
#include "frame/text_builder.h"
#include "parvello.h"
#include "printing/paper_catalogue.h"

/* GetPrinterPaper */
extern "C" const char* PARVELLO_CALL GetPrinterPaper(const char* printer, const char* port) {
    parvello::TextBuilder text(parvello::system_heap());
    if (!parvello::build_paper_names(parvello::system_printer_capabilities(), parvello::system_heap(), printer,
                                     port, text))
        return parvello::ExportedText::empty();
    return parvello::module_text().store(parvello::TextExport::GetPrinterPaper, text.data(), text.size());
}

/* GetPrinterPaperDetails */
extern "C" const char* PARVELLO_CALL GetPrinterPaperDetails(const char* printer, const char* port) {
    parvello::TextBuilder text(parvello::system_heap());
    if (!parvello::build_paper_details(parvello::system_printer_capabilities(), parvello::system_heap(),
                                       printer, port, text))
        return parvello::ExportedText::empty();
    return parvello::module_text().store(parvello::TextExport::GetPrinterPaperDetails, text.data(),
                                         text.size());
}
