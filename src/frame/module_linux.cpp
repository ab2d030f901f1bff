// Module of libparvello.so: the module-wide text storage over POSIX
// thread-specific data.
#include "frame/module.h"
#include "platform/linux/threads.h"

namespace parvello {

namespace {
PthreadThreadValue thread_sets(&ExportedText::release_thread_value);
PthreadLock registry_lock;
ExportedText text(system_heap(), thread_sets, registry_lock);

// Destroyed first of the three, at unload: the key goes with the slots, so
// no thread that ends later calls into an unloaded module.
// NOLINTNEXTLINE(cppcoreguidelines-special-member-functions): one object, never copied.
struct Unload {
    ~Unload() {
        text.release_all();
        thread_sets.close();
    }
} unload;
}  // namespace

ExportedText& module_text() noexcept {
    return text;
}

}  // namespace parvello
