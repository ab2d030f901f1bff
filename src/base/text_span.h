// Small measures of text in fixed buffers, shared by the layers above.
#pragma once

#include <cstddef>
#include <cstring>

namespace parvello {

// A text in a field of size bytes: up to its terminator, and never past the
// field's last byte when it has none.
inline std::size_t fixed_field_length(const void* field, std::size_t size) noexcept {
    const void* end = std::memchr(field, '\0', size);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - static_cast<const char*>(field)) : size;
}

// Where the last part of a '/'-separated path of length bytes starts: just
// past its last '/', or 0 when it has none.
inline std::size_t base_name_start(const char* path, std::size_t length) noexcept {
    std::size_t start = length;
    while (start > 0 && path[start - 1] != '/') --start;
    return start;
}

}  // namespace parvello
