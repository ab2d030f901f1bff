// What the module holds for its whole life: its text storage over the
// platform's thread value, defined by the platform's module file. Both are
// seen here with their own types, so that an export reaches its slot
// without a call.
#pragma once

#include "exports/exported_text.h"

#if defined(_WIN32)
#include "platform/windows/threads.h"
#else
#include "platform/linux/threads.h"
#endif

namespace parvello {

#if defined(_WIN32)
using ModuleThreadValue = TlsThreadValue;
#else
using ModuleThreadValue = ThreadLocalValue;
#endif

extern ModuleThreadValue module_thread_sets;
extern ExportedText module_texts;

inline ExportedText& module_text() noexcept {
    return module_texts;
}

// The calling thread's slot for the export: ExportedText::slot_for.
inline char* module_slot_for(TextExport owner, std::size_t length) noexcept {
    return module_texts.slot_for(module_thread_sets, owner, length);
}

}  // namespace parvello
