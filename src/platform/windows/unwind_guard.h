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

}  // namespace parvello
