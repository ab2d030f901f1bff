/*
 * Passes local times to std::mktime through one shared, stateless object.
 */
#include "platform/local_time.h"

namespace parvello {

namespace {
class CLibraryLocalTime final : public LocalTime {
public:
    std::int64_t mktime(std::tm& local) noexcept override {
        // Also normalises local in place: 32 January becomes 1 February.
        return static_cast<std::int64_t>(std::mktime(&local));
    }
};
}  // namespace

LocalTime& system_local_time() noexcept {
    static CLibraryLocalTime local_time;
    return local_time;
}

}  // namespace parvello
