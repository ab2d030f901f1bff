// The exports that never wait on the loader's lock answer while this
// program's main thread holds it, as a DllMain or TLS callback running on
// another thread does; a call that waits stops the worker thread where it
// is. (GetAppVersion and the paper calls that ask the spooler do wait:
// docs/hosts.md.)
#include <cstdint>
#include <string>

#include "export_types.h"
#include "parvello_test.h"

extern "C" {
LONG NTAPI LdrLockLoaderLock(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
LONG NTAPI LdrUnlockLoaderLock(ULONG flags, ULONG_PTR cookie);
}

namespace {

using namespace parvello_exports;

// Far longer than the calls take, far shorter than the test's limit.
constexpr DWORD bound_ms = 30000;

struct Exports {
    IsProgramRun_fn IsProgramRun;
    convert_fn convert;
    dectohex_fn dectohex;
    getcupid_fn getcupid;
    pbcompress_fn pbcompress;
    pbdecompress_fn pbdecompress;
    setNewTime_fn setNewTime;
    setstring2_fn setstring2;
    setstring_fn setstring;
    GetPrinterPaper_fn GetPrinterPaper;
    GetPrinterPaperDetails_fn GetPrinterPaperDetails;
};

// The calls, in turn; each is the first of its export on the worker thread.
const char* const call_names[] = {"IsProgramRun", "convert", "dectohex", "getcupid",
                                  "pbcompress", "pbdecompress", "setNewTime", "setstring2",
                                  "setstring", "GetPrinterPaper with a null printer",
                                  "GetPrinterPaperDetails with a null printer"};
constexpr int call_count = sizeof call_names / sizeof *call_names;

struct Worker {
    const Exports* exports;
    HANDLE ready, go, done;
    volatile LONG reached = 0;  // the calls that returned
    volatile LONG sink = 0;
};

void make_call(const Exports& e, int i, Worker& w) {
    std::int32_t slot = 0;
    switch (i) {
    case 0: w.sink = e.IsProgramRun("parvello_no_such_program.exe"); break;
    case 1: w.sink = e.convert(1); break;
    case 2: w.sink = e.dectohex(255)[0]; break;
    case 3: w.sink = e.getcupid()[0]; break;
    case 4: w.sink = e.pbcompress(7); break;
    case 5: w.sink = e.pbdecompress(7); break;
    case 6: w.sink = e.setNewTime(&slot) == &slot; break;
    case 7: w.sink = e.setstring2(&slot) == &slot; break;
    case 8: w.sink = e.setstring()[0]; break;
    case 9: w.sink = e.GetPrinterPaper(nullptr, "")[0]; break;
    default: w.sink = e.GetPrinterPaperDetails(nullptr, nullptr)[0]; break;
    }
}

DWORD WINAPI work(void* argument) {
    auto& w = *static_cast<Worker*>(argument);
    SetEvent(w.ready);
    WaitForSingleObject(w.go, INFINITE);
    for (int i = 0; i < call_count; ++i) {
        make_call(*w.exports, i, w);
        InterlockedIncrement(&w.reached);
    }
    SetEvent(w.done);
    return 0;
}

TEST_CASE("the exports but GetAppVersion and the spooler's answer while another thread holds the loader's lock") {
    parvello_test::Dll dll;
    const Exports exports{dll.require<IsProgramRun_fn>("IsProgramRun"),
                          dll.require<convert_fn>("convert"),
                          dll.require<dectohex_fn>("dectohex"),
                          dll.require<getcupid_fn>("getcupid"),
                          dll.require<pbcompress_fn>("pbcompress"),
                          dll.require<pbdecompress_fn>("pbdecompress"),
                          dll.require<setNewTime_fn>("setNewTime"),
                          dll.require<setstring2_fn>("setstring2"),
                          dll.require<setstring_fn>("setstring"),
                          dll.require<GetPrinterPaper_fn>("GetPrinterPaper"),
                          dll.require<GetPrinterPaperDetails_fn>("GetPrinterPaperDetails")};
    Worker worker{&exports, CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr),
                  CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    // Started, and so past its thread attach, before the lock is taken.
    HANDLE thread = CreateThread(nullptr, 0, work, &worker, 0, nullptr);
    REQUIRE(thread != nullptr);
    REQUIRE(WaitForSingleObject(worker.ready, bound_ms) == WAIT_OBJECT_0);

    ULONG_PTR cookie = 0;
    REQUIRE(LdrLockLoaderLock(0, nullptr, &cookie) == 0);
    SetEvent(worker.go);
    const bool answered = WaitForSingleObject(worker.done, bound_ms) == WAIT_OBJECT_0;
    const LONG reached = worker.reached;
    LdrUnlockLoaderLock(0, cookie);

    const std::string waited = reached < call_count ? call_names[reached] : "none";
    CHECK_MESSAGE(answered, "waited on the loader's lock: " << waited);
    CHECK_EQ(reached, call_count);
    // Its thread detach needs the lock, now given back.
    CHECK(WaitForSingleObject(thread, bound_ms) == WAIT_OBJECT_0);
    CloseHandle(thread);
    for (HANDLE event : {worker.ready, worker.go, worker.done}) CloseHandle(event);
}

}  // namespace
