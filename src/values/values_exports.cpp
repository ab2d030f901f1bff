// The exports of the value helpers.
#include "module/module.h"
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

/* convert(value): value with its low 16 bits XORed by the mask; its own inverse. */
extern "C" int32_t PARVELLO_CALL convert(int32_t value) {
    return parvello::convert_value(value);
}

/* pbcompress(value): the low byte rotated right by one, XORed by the mask; 0 to 255. */
extern "C" int32_t PARVELLO_CALL pbcompress(int32_t value) {
    return static_cast<int32_t>(parvello::pb_compress(static_cast<uint32_t>(value)));
}

/* pbdecompress(value): the low byte XORed by the mask, rotated left by one; 0 to 255. */
extern "C" int32_t PARVELLO_CALL pbdecompress(int32_t value) {
    return static_cast<int32_t>(parvello::pb_decompress(static_cast<uint32_t>(value)));
}

/* dectohex(value): "%08X" of value in the thread's slot; the empty text without memory. */
extern "C" const char* PARVELLO_CALL dectohex(int32_t value) {
    // Formatted straight into the slot: this export is called in tight loops.
    char* slot = parvello::module_text().slot_for(parvello::TextExport::dectohex, 8);
    if (!slot) return parvello::ExportedText::empty();
    parvello::format_hex8(static_cast<uint32_t>(value), slot);
    slot[8] = '\0';
    return slot;
}

/* setstring(): the six letters, rewritten in the one module-wide buffer. */
extern "C" char* PARVELLO_CALL setstring(void) {
    parvello::fill_setstring(setstring_buffer);
    return setstring_buffer;
}

/* setstring2(pointer): pointer, unchanged and unread. */
extern "C" void* PARVELLO_CALL setstring2(void* pointer) {
    return pointer;
}

/* setNewTime(slot): *slot = time value of 1999-12-25 00:00 local time (-1 on failure); answers slot. */
extern "C" int32_t* PARVELLO_CALL setNewTime(int32_t* slot) {
    return parvello::set_new_time(parvello::system_local_time(), slot);
}
