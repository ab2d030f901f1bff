// The Windows platform's frames of its own and its late-loaded modules,
// called directly: call_catching_faults answers whether a fault inside its
// body was caught, and runs the unwind guards between on the way back;
// load_pinned_module loads a system DLL for the rest of the process.
#include <string>

#include "parvello_test.h"
#include "platform/windows/pinned_module.h"
#include "platform/windows/unwind_guard.h"

namespace {

using parvello::call_catching_faults;
using parvello::call_with_unwind_guard;

// A page no one may read, for the bodies to fault in.
struct Forbidden {
    char* page = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
    Forbidden() { REQUIRE(page != nullptr); }
    ~Forbidden() { VirtualFree(page, 0, MEM_RELEASE); }
    Forbidden(const Forbidden&) = delete;
    Forbidden& operator=(const Forbidden&) = delete;
};

// What a body did, step by step.
struct Trace {
    char* page = nullptr;
    std::string steps;
};

void append(Trace& trace, const char* step) {
    trace.steps += step;
}

void returns(void* context) noexcept {
    append(*static_cast<Trace*>(context), "body ");
}

void reads_forbidden(void* context) noexcept {
    auto& trace = *static_cast<Trace*>(context);
    append(trace, "body ");
    volatile char* page = trace.page;
    page[0] = page[1];
    append(trace, "after-fault ");
}

void on_unwind(void* context) noexcept {
    append(*static_cast<Trace*>(context), "unwound ");
}

void guarded_fault(void* context) noexcept {
    call_with_unwind_guard(reads_forbidden, on_unwind, context);
    append(*static_cast<Trace*>(context), "after-guard ");
}

void guarded_return(void* context) noexcept {
    call_with_unwind_guard(returns, on_unwind, context);
}

// An inner catching call that catches the fault; the outer one answers true.
void inner_catch(void* context) noexcept {
    auto& trace = *static_cast<Trace*>(context);
    append(trace, call_catching_faults(reads_forbidden, context) ? "inner-true " : "inner-false ");
}

struct GuardCase {
    const char* what;
    parvello::GuardedStep body;
    bool answer;
    const char* steps;
};

TEST_CASE("call_catching_faults answers whether a fault was caught, and runs the unwind guards on the way") {
    Forbidden forbidden;
    // clang-format off
    const GuardCase cases[] = {
        {"a body that returns",                         returns,        true,  "body "},
        {"a body that faults",                          reads_forbidden, false, "body "},
        {"a fault under an unwind guard",               guarded_fault,  false, "body unwound "},
        {"an unwind guard that is not unwound",         guarded_return, true,  "body "},
        {"a fault caught by an inner catching call",    inner_catch,    true,  "body inner-false "},
    };
    // clang-format on
    for (const GuardCase& c : cases) {
        const std::string what = c.what;
        CAPTURE(what);
        // Twice, so that the thread's chain of frames is whole after each.
        for (int round = 0; round < 2; ++round) {
            Trace trace{forbidden.page, {}};
            CHECK_EQ(call_catching_faults(c.body, &trace), c.answer);
            CHECK_EQ(trace.steps, c.steps);
        }
    }
}

struct ThreadFault {
    char* page;
    bool answer = true;
    std::string steps;
};

DWORD WINAPI fault_on_thread(void* argument) {
    auto& t = *static_cast<ThreadFault*>(argument);
    Trace trace{t.page, {}};
    t.answer = call_catching_faults(guarded_fault, &trace);
    t.steps = trace.steps;
    return 0;
}

TEST_CASE("call_catching_faults catches a fault on threads of their own, at once") {
    Forbidden forbidden;
    constexpr int count = 8;
    ThreadFault faults[count];
    HANDLE threads[count];
    for (int i = 0; i < count; ++i) {
        faults[i].page = forbidden.page;
        threads[i] = CreateThread(nullptr, 0, fault_on_thread, &faults[i], 0, nullptr);
        REQUIRE(threads[i] != nullptr);
    }
    REQUIRE(WaitForMultipleObjects(count, threads, TRUE, 30000) == WAIT_OBJECT_0);
    for (int i = 0; i < count; ++i) {
        CAPTURE(i);
        CHECK_FALSE(faults[i].answer);
        CHECK_EQ(faults[i].steps, "body unwound ");
        CloseHandle(threads[i]);
    }
}

TEST_CASE("load_pinned_module loads a system DLL for good, and answers null for one that is not there") {
    CHECK(parvello::load_pinned_module(L"parvello_no_such_module.dll") == nullptr);
    HMODULE module = parvello::load_pinned_module(L"msimg32.dll");
    REQUIRE(module != nullptr);
    CHECK_EQ(GetModuleHandleA("msimg32.dll"), module);
    CHECK_EQ(parvello::load_pinned_module(L"msimg32.dll"), module);
    // Pinned: freeing it, more often than it was loaded, leaves it.
    for (int i = 0; i < 4; ++i) FreeLibrary(module);
    CHECK_EQ(GetModuleHandleA("msimg32.dll"), module);
}

}  // namespace
