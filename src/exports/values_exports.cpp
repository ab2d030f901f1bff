// The exports of the value helpers; their contracts are in parvello.h.
#include "exports/module.h"
#include "base/hex_text.h"
#include "parvello.h"
#include "values/values.h"

namespace {
// Zero at load; setstring stores its six letters, the seventh byte stays zero.
// The text is six one-letter constants stored one at a time, never a string
// of the module, so the module file holds no copy of it as text. Each call
// puts back any letter a host wrote over, and only those six bytes: a host
// reading the buffer meanwhile always sees the whole text and its zero.
char setstring_buffer[7];
}  // namespace

extern "C" int32_t PARVELLO_CALL convert(int32_t value) {
    return parvello::convert_value(value);
}

extern "C" int32_t PARVELLO_CALL pbcompress(int32_t value) {
    return static_cast<int32_t>(parvello::pb_compress(static_cast<uint32_t>(value)));
}

extern "C" int32_t PARVELLO_CALL pbdecompress(int32_t value) {
    return static_cast<int32_t>(parvello::pb_decompress(static_cast<uint32_t>(value)));
}

extern "C" const char* PARVELLO_CALL dectohex(int32_t value) {
    // Formatted straight into the slot: this export is called in tight loops.
    char* slot = parvello::module_slot_for(parvello::TextExport::dectohex, 8);
    if (!slot) return parvello::ExportedText::empty();
    parvello::format_hex8(static_cast<uint32_t>(value), slot);
    slot[8] = '\0';
    return slot;
}

extern "C" char* PARVELLO_CALL setstring(void) {
    parvello::fill_setstring(setstring_buffer);
    return setstring_buffer;
}

extern "C" void* PARVELLO_CALL setstring2(void* pointer) {
    return pointer;
}

extern "C" int32_t* PARVELLO_CALL setNewTime(int32_t* slot) {
    return parvello::set_new_time(parvello::system_local_time(), slot);
}
