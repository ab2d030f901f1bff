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

namespace {
void store_letter(char& at, char letter) noexcept {
    std::atomic_ref<char>(at).store(letter, std::memory_order_relaxed);
}
}  // namespace

void fill_setstring(char* buffer) noexcept {
    // Concurrent callers store the same bytes; atomic stores keep that
    // well-defined while other threads read the buffer. One store per
    // letter constant: the module holds the text only as six letters.
    store_letter(buffer[0], settings::setstring_letter_1);
    store_letter(buffer[1], settings::setstring_letter_2);
    store_letter(buffer[2], settings::setstring_letter_3);
    store_letter(buffer[3], settings::setstring_letter_4);
    store_letter(buffer[4], settings::setstring_letter_5);
    store_letter(buffer[5], settings::setstring_letter_6);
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
