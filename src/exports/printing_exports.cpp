// The exports of the printer paper catalogue; their contracts are in
// parvello.h.
#include "exports/module.h"
#include "base/text_builder.h"
#include "parvello.h"
#include "printing/paper_catalogue.h"

namespace {
using Build = bool (*)(parvello::PrinterCapabilities&, const char*, const char*, parvello::TextBuilder&) noexcept;

struct PaperQuery {
    Build build;
    const char* printer;
    const char* port;
    parvello::TextBuilder& text;
};

bool build_with_spooler(parvello::PrinterCapabilities& spooler, void* context) noexcept {
    auto& query = *static_cast<PaperQuery*>(context);
    return query.build(spooler, query.printer, query.port, query.text);
}

// Builds the text over the spooler and hands it to the export's slot.
const char* paper_text(parvello::TextExport owner, Build build, const char* printer, const char* port) {
    parvello::Heap& heap = parvello::system_heap();
    parvello::TextBuilder text(heap);
    PaperQuery query{build, printer, port, text};
    if (!parvello::with_system_printer_capabilities(heap, build_with_spooler, &query))
        return parvello::ExportedText::empty();
    return parvello::module_text().store(owner, text.data(), text.size());
}
}  // namespace

extern "C" const char* PARVELLO_CALL GetPrinterPaper(const char* printer, const char* port) {
    return paper_text(parvello::TextExport::GetPrinterPaper, parvello::build_paper_names, printer, port);
}

extern "C" const char* PARVELLO_CALL GetPrinterPaperDetails(const char* printer, const char* port) {
    return paper_text(parvello::TextExport::GetPrinterPaperDetails, parvello::build_paper_details, printer, port);
}
