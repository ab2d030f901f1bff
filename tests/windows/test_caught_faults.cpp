// A fault inside a paper call that the host catches, as a host's __except,
// Python's ctypes on Windows or a vectored handler that longjmps back do:
// the printer name lies in a page no one may read, and this program's
// vectored handler longjmps out of the call (msvcrt's longjmp unwinds the
// SEH frames it crosses, as an __except would). Every later paper call, on
// any thread, must still answer. Each call runs on a thread of its own and
// is waited for with a bound, so that a wedged call fails the test rather
// than hanging it. A fault held in its handler also shows that a null
// printer waits for no paper call under way. The printer is
// PARVELLO_TEST_PRINTER, or the sample one.
#include <csetjmp>
#include <cstring>
#include <string>

#include "export_types.h"
#include "parvello_test.h"
#include "time_scale.h"

namespace {

using namespace parvello_exports;

// Far longer than any paper call takes, far shorter than the test's limit.
constexpr DWORD call_bound_ms = parvello::testing::scaled(30000);

// The thread whose fault in the unreadable page is to be caught, and where
// its handler returns to; one at a time. With hold set, the handler first
// sets inside and waits for hold, the fault's call still under way.
struct Catcher {
    DWORD thread;
    const char* page;
    std::size_t page_bytes;
    HANDLE inside, hold;
    std::jmp_buf back;
};
Catcher* volatile armed = nullptr;

LONG CALLBACK catch_fault(EXCEPTION_POINTERS* exception) {
    Catcher* c = armed;
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (!c || c->thread != GetCurrentThreadId() || record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    auto* at = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    if (at < c->page || at >= c->page + c->page_bytes) return EXCEPTION_CONTINUE_SEARCH;
    if (c->hold) {
        SetEvent(c->inside);
        WaitForSingleObject(c->hold, INFINITE);
    }
    std::longjmp(c->back, 1);
}

using PaperExport = const char*(PARVELLO_CALL*)(const char*, const char*);

// One thread's work: a paper call with the unreadable name, whose fault is
// caught, and then, when printer is set, a call for the printer's list.
struct Call {
    PaperExport paper;
    const char* page;
    std::size_t page_bytes;
    const char* printer;  // null: the faulting call only
    bool fault_first;
    volatile bool caught = false;
    std::string answer;
    HANDLE inside = nullptr, hold = nullptr;  // as the Catcher's
};

void fault(Call& call) {
    Catcher catcher{GetCurrentThreadId(), call.page, call.page_bytes, call.inside, call.hold, {}};
    if (setjmp(catcher.back) == 0) {
        armed = &catcher;
        call.paper(call.page, "");
        armed = nullptr;
        return;
    }
    armed = nullptr;
    call.caught = true;
}

DWORD WINAPI run_call(void* argument) {
    auto& call = *static_cast<Call*>(argument);
    if (call.fault_first) fault(call);
    if (call.printer) call.answer = call.paper(call.printer, "");
    return 0;
}

// Runs call on a new thread; false when it did not end within the bound.
bool on_new_thread(Call& call) {
    HANDLE thread = CreateThread(nullptr, 0, run_call, &call, 0, nullptr);
    REQUIRE(thread != nullptr);
    bool ended = WaitForSingleObject(thread, call_bound_ms) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

struct NullCalls {
    GetPrinterPaper_fn names;
    GetPrinterPaperDetails_fn details;
    std::string answers;
};

DWORD WINAPI ask_null_printer(void* argument) {
    auto& n = *static_cast<NullCalls*>(argument);
    n.answers = std::string(n.names(nullptr, "")) + "|" + n.details(nullptr, nullptr);
    return 0;
}

// The DLL's paper exports, a page no one may read, and the handler that
// catches a fault in it. The DLL is freed only by unload(), once no call
// can still be inside it.
struct FaultingHost {
    HMODULE module = parvello_test::load_parvello();
    GetPrinterPaper_fn names = nullptr;
    GetPrinterPaperDetails_fn details = nullptr;
    std::size_t page_bytes = 0;
    char* page = nullptr;
    PVOID handler = nullptr;

    FaultingHost() {
        REQUIRE(module != nullptr);
        names = parvello_test::require_export<GetPrinterPaper_fn>(module, "GetPrinterPaper");
        details = parvello_test::require_export<GetPrinterPaperDetails_fn>(module, "GetPrinterPaperDetails");
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        page_bytes = system.dwPageSize;
        page = static_cast<char*>(VirtualAlloc(nullptr, page_bytes, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
        REQUIRE(page != nullptr);
        handler = AddVectoredExceptionHandler(1, catch_fault);
        REQUIRE(handler != nullptr);
    }
    ~FaultingHost() {
        RemoveVectoredExceptionHandler(handler);
        VirtualFree(page, 0, MEM_RELEASE);
    }
    void unload() const { FreeLibrary(module); }
};

// One case of a table: who calls, and what.
struct Step {
    const char* what;
    bool details;      // GetPrinterPaperDetails, else GetPrinterPaper
    bool fault_first;  // the call with the unreadable name first
    bool printer;      // then the printer's list
};

// The cases run in order in this one process: the first paper call of the
// process faults, then a second one, then lists are asked for, on new
// threads and on a thread whose own call faulted before, and the same
// again once the spooler has answered.
TEST_CASE("a fault the host catches inside a paper call leaves every later paper call answering") {
    FaultingHost host;
    const parvello_test::TestPrinter printer = parvello_test::test_printer();
    INFO("printer " << printer.name);

    const Step steps[] = {
        {"the process's first paper call faults", true, true, false},
        {"a second call faults", false, true, false},
        {"a new thread asks for the details", true, false, true},
        {"a thread's call faults, then it asks for the names", false, true, true},
        {"after answers, a call faults, then the same thread asks for the details", true, true, true},
        {"a new thread asks for the names", false, false, true},
    };
    std::string expected_names, expected_details;
    for (const Step& step : steps) {
        const std::string what = step.what;
        CAPTURE(what);
        Call call{step.details ? host.details : host.names, host.page, host.page_bytes, step.printer ? printer.name.c_str() : nullptr, step.fault_first, false, {}, nullptr, nullptr};
        REQUIRE_MESSAGE(on_new_thread(call), "the call did not end within " << call_bound_ms / 1000 << " s");
        CHECK_EQ(call.caught, step.fault_first);
        if (!step.printer) continue;
        std::string& expected = step.details ? expected_details : expected_names;
        if (expected.empty()) expected = call.answer;
        CHECK_EQ(call.answer, expected);
        if (call.answer.empty()) {
            REQUIRE_MESSAGE(!printer.named, "PARVELLO_TEST_PRINTER names a printer without forms");
            PARVELLO_SKIP("no forms from a printer named " << printer.name);
        }
    }
    // And on this thread, which has made no paper call yet.
    CHECK_EQ(std::string(host.details(printer.name.c_str(), "")), expected_details);
    host.unload();
}

// While a thread is inside a paper call, held in the handler of its fault
// with the spooler's lock still taken, a null printer answers on another
// thread: it asks the spooler nothing, so it waits for no one.
TEST_CASE("a null printer answers while another thread's paper call is under way") {
    FaultingHost host;

    Call held{host.details, host.page, host.page_bytes, nullptr, true, false, {}, nullptr, nullptr};
    held.inside = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    held.hold = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE holder = CreateThread(nullptr, 0, run_call, &held, 0, nullptr);
    REQUIRE(holder != nullptr);
    REQUIRE_MESSAGE(WaitForSingleObject(held.inside, call_bound_ms) == WAIT_OBJECT_0, "no fault came");

    NullCalls null_calls{host.names, host.details, {}};
    HANDLE asker = CreateThread(nullptr, 0, ask_null_printer, &null_calls, 0, nullptr);
    REQUIRE(asker != nullptr);
    bool answered = WaitForSingleObject(asker, call_bound_ms) == WAIT_OBJECT_0;
    SetEvent(held.hold);
    bool held_ended = WaitForSingleObject(holder, call_bound_ms) == WAIT_OBJECT_0;
    bool asker_ended = answered || WaitForSingleObject(asker, call_bound_ms) == WAIT_OBJECT_0;
    CHECK_MESSAGE(answered, "the null printer's calls waited for the other thread's paper call");
    CHECK_EQ(null_calls.answers, "|");
    CHECK(held.caught);
    CloseHandle(asker);
    CloseHandle(holder);
    CloseHandle(held.inside);
    CloseHandle(held.hold);
    if (held_ended && asker_ended) host.unload();
}

}  // namespace
