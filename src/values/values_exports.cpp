// The exports of the value helpers.
#include "frame/module.h"
#include "frame/text_builder.h"
#include "parvello.h"
#include "values/values.h"

namespace {
// Zero at load; setstring stores its six letters, the seventh byte stays zero.
char setstring_buffer[7];
}  // namespace

/* convert */
extern "C" int32_t PARVELLO_CALL convert(int32_t value) {
    return parvello::convert_value(value);
}

/* pbcompress */
extern "C" int32_t PARVELLO_CALL pbcompress(int32_t value) {
    return static_cast<int32_t>(parvello::pb_compress(static_cast<uint32_t>(value)));
}

/* pbdecompress */
extern "C" int32_t PARVELLO_CALL pbdecompress(int32_t value) {
    return static_cast<int32_t>(parvello::pb_decompress(static_cast<uint32_t>(value)));
}

/* dectohex */
extern "C" const char* PARVELLO_CALL dectohex(int32_t value) {
    char digits[8];
    parvello::format_hex8(static_cast<uint32_t>(value), digits);
    return parvello::module_text().store(parvello::TextExport::dectohex, digits, sizeof digits);
}

/* setstring */
extern "C" char* PARVELLO_CALL setstring(void) {
    parvello::fill_setstring(setstring_buffer);
    return setstring_buffer;
}

/* setstring2 */
extern "C" void* PARVELLO_CALL setstring2(void* pointer) {
    return pointer;
}

/* setNewTime */
extern "C" int32_t* PARVELLO_CALL setNewTime(int32_t* slot) {
    return parvello::set_new_time(parvello::system_local_time(), slot);
}
