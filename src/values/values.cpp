/*
 * Stores local midnight of one fixed date through the caller's slot.
 */
#include "values/values.h"

namespace parvello {

std::int32_t* set_new_time(LocalTime& local_time, std::int32_t* slot) noexcept {
    if (!slot) return nullptr;
    std::tm date{};
    // Years count from 1900 and months from 0: 99 and 11 mean December 1999.
    date.tm_year = 99;
    date.tm_mon = 11;
    date.tm_mday = 25;
    date.tm_isdst = -1;
    *slot = static_cast<std::int32_t>(local_time.mktime(date));
    return slot;
}

}  // namespace parvello
