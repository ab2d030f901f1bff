// Module of libparvello.so: the module-wide text storage over this
// library's thread-local storage.
#include <type_traits>

#include "exports/module.h"

namespace parvello {

// None of the three has a destructor, and nothing runs at unload: each
// thread's slots are released when it ends, and dlclose() leaves the
// library mapped until then (see ThreadLocalValue::set), so by the time
// the library goes no slot is left. At exit() other threads may still be
// calling the exports; freeing their slots then would pull them from under
// those calls.
ModuleThreadValue module_thread_sets(&ExportedText::release_thread_value);
namespace {
PthreadLock registry_lock;
}  // namespace
ExportedText module_texts(system_heap(), module_thread_sets, registry_lock);
static_assert(std::is_trivially_destructible_v<ThreadLocalValue> && std::is_trivially_destructible_v<PthreadLock> &&
              std::is_trivially_destructible_v<ExportedText>);

}  // namespace parvello
