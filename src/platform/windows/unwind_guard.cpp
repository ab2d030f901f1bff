#include "platform/windows/unwind_guard.h"

#include <windows.h>

namespace parvello {

namespace {

struct Guard {
    GuardedStep on_unwind;
    void* context;
};

// The handler is asked on the way up past its frame (the target frame of
// the unwind is further up, never this one).
bool unwinding_past(const EXCEPTION_RECORD* record) noexcept {
    DWORD flags = record->ExceptionFlags;
    return (flags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 && (flags & EXCEPTION_TARGET_UNWIND) == 0;
}

// A fault that call_catching_faults catches, seen as it is dispatched.
bool catchable_fault(const EXCEPTION_RECORD* record) noexcept {
    DWORD code = record->ExceptionCode;
    return (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) == 0 &&
           (code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR);
}

}  // namespace

#if defined(__i386__)

namespace {

// A record of the thread's chain of handlers (EXCEPTION_REGISTRATION_RECORD,
// the TIB's ExceptionList), on the stack as the system requires, with the
// guard after its two fields.
struct Frame {
    Frame* next;
    EXCEPTION_DISPOSITION(__cdecl* handler)
    (EXCEPTION_RECORD*, void*, CONTEXT*, void*);
    Guard guard;
};

// The thread's TIB, by the address it holds of itself (NtCurrentTeb's way,
// without the segment read that gcc takes for an out-of-bounds access).
NT_TIB* thread_tib() noexcept {
    NT_TIB* tib = nullptr;
    asm volatile("movl %%fs:0x18, %0"
                 : "=r"(tib));
    return tib;
}

EXCEPTION_DISPOSITION __cdecl on_frame(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if (unwinding_past(record)) {
        const Guard& guard = static_cast<Frame*>(frame)->guard;
        guard.on_unwind(guard.context);
    }
    return ExceptionContinueSearch;
}

}  // namespace

void call_with_unwind_guard(GuardedStep body, GuardedStep on_unwind, void* context) noexcept {
    NT_TIB* tib = thread_tib();
    Frame frame{reinterpret_cast<Frame*>(tib->ExceptionList), &on_frame, {on_unwind, context}};
    tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&frame);
    body(context);
    // An unwind past the frame takes it off the chain itself.
    tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(frame.next);
}

namespace {

// A record of the chain whose handler catches a fault: where to resume,
// as __builtin_setjmp keeps it.
struct CatchingFrame {
    CatchingFrame* next;
    EXCEPTION_DISPOSITION(__cdecl* handler)
    (EXCEPTION_RECORD*, void*, CONTEXT*, void*);
    void* resume[5];
};

// Unwinds the frames above this one, so that their unwind handlers run and
// the chain's head is this frame again, then resumes in its call.
EXCEPTION_DISPOSITION __cdecl on_catching_frame(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if (!catchable_fault(record)) return ExceptionContinueSearch;
    auto* catching = static_cast<CatchingFrame*>(frame);
    RtlUnwind(catching, nullptr, record, nullptr);
    __builtin_longjmp(catching->resume, 1);
}

}  // namespace

bool call_catching_faults(GuardedStep body, void* context) noexcept {
    CatchingFrame frame{reinterpret_cast<CatchingFrame*>(thread_tib()->ExceptionList), &on_catching_frame, {}};
    if (__builtin_setjmp(frame.resume) != 0) {
        thread_tib()->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(frame.next);
        return false;
    }
    thread_tib()->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&frame);
    body(context);
    thread_tib()->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(frame.next);
    return true;
}

#elif defined(__x86_64__)

// x86-64 finds handlers in the image's unwind tables: parvello_guarded_call
// is written out so that its entry names parvello_unwind_handler for the
// unwind, and keeps the guard in the slot above the callee's home space,
// at 32 bytes from its frame as the system reports it.
extern "C" void parvello_guarded_call(GuardedStep body, void* context, const void* guard) noexcept;

extern "C" EXCEPTION_DISPOSITION parvello_unwind_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                         void*) noexcept {
    if (unwinding_past(record)) {
        const auto& guard = **reinterpret_cast<const Guard* const*>(static_cast<char*>(frame) + 32);
        guard.on_unwind(guard.context);
    }
    return ExceptionContinueSearch;
}

asm(R"(
    .text
    .p2align 4
    .globl parvello_guarded_call
    .def parvello_guarded_call; .scl 2; .type 32; .endef
    .seh_proc parvello_guarded_call
parvello_guarded_call:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %r8, 32(%rsp)
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    nop  # a return address in the epilogue would have the unwinder ask no handler
    addq $40, %rsp
    ret
    .seh_handler parvello_unwind_handler, @unwind
    .seh_endproc
)");

void call_with_unwind_guard(GuardedStep body, GuardedStep on_unwind, void* context) noexcept {
    const Guard guard{on_unwind, context};
    parvello_guarded_call(body, context, &guard);
}

// parvello_catching_call runs body(context) and answers 1; its handler
// unwinds a fault back to it, and the unwind resumes at
// parvello_catching_resume with the frame as it was, which answers 0.
extern "C" int parvello_catching_call(GuardedStep body, void* context) noexcept;
extern "C" char parvello_catching_resume[];

extern "C" EXCEPTION_DISPOSITION parvello_catching_handler(EXCEPTION_RECORD* record, void* frame,
                                                           CONTEXT* context, void*) noexcept {
    if (catchable_fault(record)) RtlUnwindEx(frame, parvello_catching_resume, record, nullptr, context, nullptr);
    return ExceptionContinueSearch;
}

asm(R"(
    .text
    .p2align 4
    .globl parvello_catching_call
    .def parvello_catching_call; .scl 2; .type 32; .endef
    .seh_proc parvello_catching_call
parvello_catching_call:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movl $1, %eax
    addq $40, %rsp
    ret
    .globl parvello_catching_resume
parvello_catching_resume:
    xorl %eax, %eax
    addq $40, %rsp
    ret
    .seh_handler parvello_catching_handler, @except, @unwind
    .seh_endproc
)");

bool call_catching_faults(GuardedStep body, void* context) noexcept {
    return parvello_catching_call(body, context) != 0;
}

#else
#error "no unwind guard for this processor"
#endif

}  // namespace parvello
