// The paper forms of a printer as text, from the spooler's capability query
// asked afresh on every call.
#pragma once

#include "base/text_builder.h"
#include "platform/printer_capabilities.h"

namespace parvello {

// One paper name per line, each C0 control byte of a name a space. Scratch
// lists come from the text's heap. False when memory ran out or a fill step
// failed; the text is then to be dropped.
bool build_paper_names(PrinterCapabilities& printer, const char* device, const char* port,
                       TextBuilder& text) noexcept;

// Name, width, height and paper code, tab-separated, one form per line.
bool build_paper_details(PrinterCapabilities& printer, const char* device, const char* port,
                         TextBuilder& text) noexcept;

}  // namespace parvello
