// Parvello.dll with its own HeapAlloc failing: the module's entry in its
// import table is pointed at a stub that fails the nth call. Each export,
// with each of its allocations failing in turn on a fresh thread, answers
// its failure answer, and every block it took through the stub is given
// back through HeapFree by the time the thread has ended.
#include <cstdint>
#include <cstring>
#include <string>

#include "export_types.h"
#include "parvello_test.h"
#include "parvello_version.h"
#include "pe_view.h"

namespace {

using namespace parvello_exports;

// The stubs' state; one export call at a time.
decltype(&HeapAlloc) real_heap_alloc;
decltype(&HeapFree) real_heap_free;
volatile LONG heap_alloc_calls, fail_at, blocks_held;

LPVOID WINAPI failing_heap_alloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (InterlockedIncrement(&heap_alloc_calls) == fail_at) return nullptr;
    LPVOID block = real_heap_alloc(heap, flags, bytes);
    if (block) InterlockedIncrement(&blocks_held);
    return block;
}

BOOL WINAPI counting_heap_free(HANDLE heap, DWORD flags, LPVOID block) {
    if (block) InterlockedDecrement(&blocks_held);
    return real_heap_free(heap, flags, block);
}

// The import table entry through which module calls dll!function; its
// entries are pointer-sized, as the module is built for this program.
void** import_slot(HMODULE module, const char* dll, const char* function) {
    PeView image = PeView::image(module);
    const IMAGE_DATA_DIRECTORY& dir = image.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    for (auto* import = image.at<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress); import->Name; ++import) {
        if (lstrcmpiA(image.at<char>(import->Name), dll) != 0) continue;
        auto* names = image.at<IMAGE_THUNK_DATA>(import->OriginalFirstThunk);
        auto* slots = const_cast<IMAGE_THUNK_DATA*>(image.at<IMAGE_THUNK_DATA>(import->FirstThunk));
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* by_name = image.at<IMAGE_IMPORT_BY_NAME>(static_cast<DWORD>(names->u1.AddressOfData));
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

void patch(void** slot, void* value) {
    DWORD protection;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

struct Exports {
    GetAppVersion_fn app_version;
    GetPrinterPaper_fn paper;
    GetPrinterPaperDetails_fn details;
    dectohex_fn dectohex;
    getcupid_fn getcupid;
    std::string dll, printer;
};

// One export's answer as text, so that a table can say what is right.
struct Case {
    const char* name;
    std::string (*call)(const Exports&);
    bool needs_printer;
};

std::string text(const char* answer) {
    return answer ? std::string(answer) : std::string("(null)");
}

const Case cases[] = {
    {"GetAppVersion",
     [](const Exports& e) {
         uint16_t part[4] = {0, 0, 0, 0};
         int32_t answer = e.app_version(e.dll.c_str(), &part[0], &part[1], &part[2], &part[3]);
         if (!answer) return std::string("0");
         char parts[64];
         wsprintfA(parts, "%d.%u.%u.%u.%u", answer, part[0], part[1], part[2], part[3]);
         return std::string(parts);
     },
     false},
    {"GetPrinterPaper", [](const Exports& e) { return text(e.paper(e.printer.c_str(), "")); }, true},
    {"GetPrinterPaperDetails", [](const Exports& e) { return text(e.details(e.printer.c_str(), "")); }, true},
    {"dectohex", [](const Exports& e) { return text(e.dectohex(-256)); }, false},
    {"getcupid", [](const Exports& e) { return text(e.getcupid()); }, false},
};

// A failure answer: 0, or the empty text.
bool is_failure_answer(const std::string& answer) {
    return answer.empty() || answer == "0";
}

struct Call {
    const Exports* exports;
    const Case* c;
    std::string answer;
};

// On a thread of its own, so that the text exports start without slots and
// the thread's end releases what they kept.
DWORD WINAPI call_on_thread(void* argument) {
    auto* call = static_cast<Call*>(argument);
    call->answer = call->c->call(*call->exports);
    return 0;
}

std::string call_once(const Exports& exports, const Case& c, LONG fail_call) {
    Call call = {&exports, &c, ""};
    // The thread's own start-up allocates nothing through the module.
    HANDLE thread = CreateThread(nullptr, 0, call_on_thread, &call, CREATE_SUSPENDED, nullptr);
    heap_alloc_calls = 0;
    blocks_held = 0;
    fail_at = fail_call;
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    fail_at = 0;
    return call.answer;
}

TEST_CASE("each allocation of the module failing in turn gives the failure answer and keeps nothing") {
    parvello_test::Dll dll;
    void** alloc_slot = import_slot(dll.module(), "kernel32.dll", "HeapAlloc");
    void** free_slot = import_slot(dll.module(), "kernel32.dll", "HeapFree");
    REQUIRE_MESSAGE(alloc_slot != nullptr, "the module imports no HeapAlloc from kernel32.dll");
    REQUIRE_MESSAGE(free_slot != nullptr, "the module imports no HeapFree from kernel32.dll");
    Exports exports = {dll.require<GetAppVersion_fn>("GetAppVersion"),
                       dll.require<GetPrinterPaper_fn>("GetPrinterPaper"),
                       dll.require<GetPrinterPaperDetails_fn>("GetPrinterPaperDetails"),
                       dll.require<dectohex_fn>("dectohex"),
                       dll.require<getcupid_fn>("getcupid"),
                       parvello_test::module_path(dll.module()),
                       parvello_test::test_printer().name};
    real_heap_alloc = reinterpret_cast<decltype(&HeapAlloc)>(*alloc_slot);
    real_heap_free = reinterpret_cast<decltype(&HeapFree)>(*free_slot);
    patch(alloc_slot, reinterpret_cast<void*>(&failing_heap_alloc));
    patch(free_slot, reinterpret_cast<void*>(&counting_heap_free));
    for (const Case& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        const std::string right = call_once(exports, c, 0);
        const LONG allocations = heap_alloc_calls;
        if (c.needs_printer && right.empty()) {
            PARVELLO_SKIP("no forms from a printer named " << exports.printer);
            continue;
        }
        REQUIRE_FALSE(is_failure_answer(right));
        CHECK_GT(allocations, 0);
        CHECK_EQ(blocks_held, 0);
        for (LONG n = 1; n <= allocations; ++n) {
            CAPTURE(n);
            std::string answer = call_once(exports, c, n);
            INFO("answered: " << answer);
            CHECK(is_failure_answer(answer));
            CHECK_EQ(blocks_held, 0);
        }
        MESSAGE(name << ": " << allocations << " allocations through the module's HeapAlloc, each failed in turn");
        CHECK_EQ(call_once(exports, c, 0), right);
    }
    patch(alloc_slot, reinterpret_cast<void*>(real_heap_alloc));
    patch(free_slot, reinterpret_cast<void*>(real_heap_free));
}

}  // namespace
