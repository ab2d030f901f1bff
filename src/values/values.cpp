#include "values/values.h"

#include <atomic>

#include "values/settings.h"

namespace parvello {

std::int32_t convert_value(std::int32_t value) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) ^ settings::convert_mask);
}

std::uint32_t pb_compress(std::uint32_t value) noexcept {
    std::uint32_t b = value & 0xFF;
    std::uint32_t rotated = ((b >> 1) | (b << 7)) & 0xFF;
    return rotated ^ settings::pb_mask;
}

std::uint32_t pb_decompress(std::uint32_t value) noexcept {
    std::uint32_t b = (value & 0xFF) ^ settings::pb_mask;
    return ((b << 1) | (b >> 7)) & 0xFF;
}

void fill_setstring(char* buffer) noexcept {
    // Concurrent callers store the same bytes; atomic stores keep that
    // well-defined while other threads read the buffer.
    const char letters[6] = {
        settings::setstring_letter_1, settings::setstring_letter_2,
        settings::setstring_letter_3, settings::setstring_letter_4,
        settings::setstring_letter_5, settings::setstring_letter_6,
    };
    for (int i = 0; i < 6; ++i)
        std::atomic_ref<char>(buffer[i]).store(letters[i], std::memory_order_relaxed);
}

std::int32_t* set_new_time(LocalTime& local_time, std::int32_t* slot) noexcept {
    if (!slot) return nullptr;
    std::tm date{};
    date.tm_year = 99;
    date.tm_mon = 11;
    date.tm_mday = 25;
    date.tm_isdst = -1;
    *slot = static_cast<std::int32_t>(local_time.mktime(date));
    return slot;
}

}  // namespace parvello
