// The exports of the printer paper catalogue.
#include "frame/module.h"
#include "frame/text_builder.h"
#include "parvello.h"
#include "printing/paper_catalogue.h"

namespace {
using Build = bool (*)(parvello::PrinterCapabilities&, parvello::Heap&, const char*, const char*,
                       parvello::TextBuilder&) noexcept;

// Builds the text over the spooler and hands it to the export's slot.
const char* paper_text(parvello::TextExport owner, Build build, const char* printer, const char* port) {
    parvello::TextBuilder text(parvello::system_heap());
    if (!build(parvello::system_printer_capabilities(), parvello::system_heap(), printer, port, text))
        return parvello::ExportedText::empty();
    return parvello::module_text().store(owner, text.data(), text.size());
}
}  // namespace

/* GetPrinterPaper */
extern "C" const char* PARVELLO_CALL GetPrinterPaper(const char* printer, const char* port) {
    return paper_text(parvello::TextExport::GetPrinterPaper, parvello::build_paper_names, printer, port);
}

/* GetPrinterPaperDetails */
extern "C" const char* PARVELLO_CALL GetPrinterPaperDetails(const char* printer, const char* port) {
    return paper_text(parvello::TextExport::GetPrinterPaperDetails, parvello::build_paper_details, printer, port);
}
