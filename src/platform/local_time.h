// The C library's conversion of a broken-down local time to a time value.
#pragma once

#include <cstdint>
#include <ctime>

namespace parvello {

class LocalTime {
public:
    // mktime under the process's time-zone settings; -1 on failure.
    virtual std::int64_t mktime(std::tm& local) noexcept = 0;

protected:
    ~LocalTime() = default;
};

// The C library's own mktime.
LocalTime& system_local_time() noexcept;

}  // namespace parvello
