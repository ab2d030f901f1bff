// On its own in this file, so that a test program can link a
// system_os_calls() of its own in its place.
#include "platform/linux/os_calls.h"

namespace parvello {

OsCalls& system_os_calls() noexcept {
    static SystemOsCalls calls;
    return calls;
}

}  // namespace parvello
