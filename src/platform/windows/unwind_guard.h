// Code that runs when a fault's handler unwinds the stack past a call.
#pragma once

namespace parvello {

using GuardedStep = void (*)(void* context) noexcept;

// Runs body(context). When a fault inside it is handled further up the
// stack and the handler unwinds past this call (a host's __except, or
// msvcrt's longjmp out of a vectored handler), on_unwind(context) runs on
// the way. Neither compiler runs destructors of this library's frames
// then, so this frame of the system's own kind is the one way to release
// what the call holds.
void call_with_unwind_guard(GuardedStep body, GuardedStep on_unwind, void* context) noexcept;

// Runs body(context) and answers true. When a fault inside it (an access
// violation, or a page of a file that could not be read in) is handled by
// no frame below, the stack is unwound back to this call, the unwind
// guards on the way run, and it answers false: for the system's calls that
// fault on what a file holds instead of failing. What such a call had
// taken and not yet given back (a mapping, a lock of its own) stays so.
bool call_catching_faults(GuardedStep body, void* context) noexcept;

}  // namespace parvello
