// A system DLL loaded when first needed rather than imported.
#pragma once

#include <windows.h>

namespace parvello {

// The module name, loaded and pinned: it stays mapped until the process
// ends, held by the one reference that pinning takes, and the load's own
// reference is given back, so that loading it again, in this load of the
// DLL or a later one, adds nothing. Null when it cannot be loaded or
// pinned; nothing is then held. Takes the loader's lock: never from
// DllMain.
HMODULE load_pinned_module(const wchar_t* name) noexcept;

}  // namespace parvello
