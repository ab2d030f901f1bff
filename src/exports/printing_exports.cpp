// The exports of the printer paper catalogue; their contracts are in
// parvello.h.
#include "exports/module.h"
#include "base/text_builder.h"
#include "parvello.h"
#include "platform/system_printer.h"
#include "printing/paper_catalogue.h"

namespace {
using Build = bool (*)(parvello::PrinterCapabilities&, const char*, const char*, parvello::TextBuilder&) noexcept;

// The system's printer is held while the text is built, and let go before
// the text is stored.
bool build_over_system_printer(Build build, const char* printer, const char* port,
                               parvello::TextBuilder& text) noexcept {
    parvello::SystemPrinter spooler(text.heap());
    return build(spooler, printer, port, text);
}

// Builds the text and hands it to the export's slot.
const char* paper_text(parvello::TextExport owner, Build build, const char* printer, const char* port) {
    parvello::TextBuilder text(parvello::system_heap());
    if (!build_over_system_printer(build, printer, port, text)) return parvello::ExportedText::empty();
    return parvello::module_text().store(owner, text.data(), text.size());
}
}  // namespace

extern "C" const char* PARVELLO_CALL GetPrinterPaper(const char* printer, const char* port) {
    return paper_text(parvello::TextExport::GetPrinterPaper, parvello::build_paper_names, printer, port);
}

extern "C" const char* PARVELLO_CALL GetPrinterPaperDetails(const char* printer, const char* port) {
    return paper_text(parvello::TextExport::GetPrinterPaperDetails, parvello::build_paper_details, printer, port);
}
