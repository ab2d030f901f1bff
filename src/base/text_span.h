// Small measures of text in fixed buffers, shared by the layers above.
#pragma once

#include <cstddef>

namespace parvello {

// A text in a field of size bytes: up to its terminator, and never past the
// field's last byte when it has none. A loop of its own, not memchr: the
// texts are a few bytes, and the C runtime's call costs more than the search.
inline std::size_t fixed_field_length(const void* field, std::size_t size) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(field);
    std::size_t length = 0;
    while (length < size && bytes[length]) ++length;
    return length;
}

// Where the last part of a '/'-separated path of length bytes starts: just
// past its last '/', or 0 when it has none.
inline std::size_t base_name_start(const char* path, std::size_t length) noexcept {
    std::size_t start = length;
    while (start > 0 && path[start - 1] != '/') --start;
    return start;
}

}  // namespace parvello
