// Parvello.dll loaded while the process has no TLS index left: the load
// succeeds, the exports without text work, the text exports answer the
// empty text, and the module unloads cleanly.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "export_types.h"
#include "parvello_test.h"
#include "values/settings.h"

namespace {

using namespace parvello_exports;

// Every TLS index of the process, given back when it goes.
class AllTlsIndexes {
public:
    AllTlsIndexes() {
        for (DWORD index; taken_.size() < 100000 && (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
            taken_.push_back(index);
    }
    ~AllTlsIndexes() {
        for (DWORD index : taken_) TlsFree(index);
    }
    AllTlsIndexes(const AllTlsIndexes&) = delete;
    AllTlsIndexes& operator=(const AllTlsIndexes&) = delete;
    std::size_t count() const { return taken_.size(); }

private:
    std::vector<DWORD> taken_;
};

DWORD WINAPI hex_on_thread(void* argument) {
    auto dectohex =
        parvello_test::get_export<dectohex_fn>(GetModuleHandleA("Parvello.dll"), "dectohex");
    *static_cast<const char**>(argument) = dectohex ? dectohex(1) : nullptr;
    return 0;
}

// The system libraries the module imports, loaded first as in a host that
// has them already: some take a TLS index of their own at load (Wine's
// ucrtbase, under version.dll), and this is about the module's own.
struct Imports {
    HMODULE version = LoadLibraryA("version.dll");
    HMODULE winspool = LoadLibraryA("winspool.drv");
    ~Imports() {
        if (version) FreeLibrary(version);
        if (winspool) FreeLibrary(winspool);
    }
};

// What the module answered while no TLS index could be had. Nothing of the
// test framework runs meanwhile: its first use of thread-local storage
// would need an index of its own.
struct Answers {
    std::size_t indexes_taken = 0;
    bool none_left = false;
    bool loaded = false;
    DWORD load_error = 0;
    bool exports_found = false;
    std::string hex = "(none)";
    bool hex_is_empty_text = false, cpu_is_empty_text = false, thread_is_empty_text = false;
    int32_t convert_twice = 0, convert_zero = 0, pb_round_trip = 0;
    std::size_t setstring_length = 0;
    bool pointer_kept = false, time_slot_kept = false;
    int32_t time = 0, app_version = 0;
    uint16_t parts[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    bool freed = false, gone = false;
};

Answers answers_without_tls_index() {
    Answers a;
    AllTlsIndexes taken;
    a.indexes_taken = taken.count();
    a.none_left = TlsAlloc() == TLS_OUT_OF_INDEXES;
    HMODULE module = parvello_test::load_parvello();
    a.load_error = GetLastError();
    a.loaded = module != nullptr;
    if (!module) return a;

    using parvello_test::get_export;
    auto dectohex = get_export<dectohex_fn>(module, "dectohex");
    auto getcupid = get_export<getcupid_fn>(module, "getcupid");
    auto convert = get_export<convert_fn>(module, "convert");
    auto pbcompress = get_export<pbcompress_fn>(module, "pbcompress");
    auto pbdecompress = get_export<pbdecompress_fn>(module, "pbdecompress");
    auto setstring = get_export<setstring_fn>(module, "setstring");
    auto setstring2 = get_export<setstring2_fn>(module, "setstring2");
    auto set_new_time = get_export<setNewTime_fn>(module, "setNewTime");
    auto app_version = get_export<GetAppVersion_fn>(module, "GetAppVersion");
    a.exports_found = dectohex && getcupid && convert && pbcompress && pbdecompress && setstring && setstring2 &&
                      set_new_time && app_version;
    if (a.exports_found) {
        // Every text export answers the one empty text, on every thread.
        const char* hex = dectohex(255);
        a.hex = hex ? hex : "(null)";
        a.hex_is_empty_text = hex && *hex == '\0';
        a.cpu_is_empty_text = getcupid() == hex;
        const char* on_thread = nullptr;
        if (HANDLE thread = CreateThread(nullptr, 0, hex_on_thread, &on_thread, 0, nullptr)) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        a.thread_is_empty_text = on_thread == hex;

        // The exports without text answer as ever.
        a.convert_twice = convert(convert(-12345));
        a.convert_zero = convert(0);
        a.pb_round_trip = pbdecompress(pbcompress(0x5A));
        const char* letters = setstring();
        a.setstring_length = letters ? std::strlen(letters) : 0;
        int32_t slot = 0;
        a.pointer_kept = setstring2(&slot) == &slot;
        a.time_slot_kept = set_new_time(&slot) == &slot;
        a.time = slot;
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(module, path, sizeof path);
        if (length && length < sizeof path)
            a.app_version = app_version(path, &a.parts[0], &a.parts[1], &a.parts[2], &a.parts[3]);
    }
    a.freed = FreeLibrary(module);
    a.gone = GetModuleHandleA("Parvello.dll") == nullptr;
    return a;
}

}  // namespace

TEST_CASE("the module loads and answers with no TLS index left") {
    Imports imports;
    REQUIRE(imports.version != nullptr);
    REQUIRE(imports.winspool != nullptr);
    Answers a = answers_without_tls_index();
    CAPTURE(a.indexes_taken);
    REQUIRE(a.indexes_taken > 0);
    REQUIRE(a.none_left);
    REQUIRE_MESSAGE(a.loaded, "LoadLibraryA failed with no TLS index left, error " << a.load_error);
    REQUIRE(a.exports_found);

    CHECK(a.hex == "");
    CHECK(a.hex_is_empty_text);
    CHECK(a.cpu_is_empty_text);
    CHECK(a.thread_is_empty_text);
    CHECK(a.convert_twice == -12345);
    CHECK(a.convert_zero == parvello::settings::convert_mask);
    CHECK(a.pb_round_trip == 0x5A);
    CHECK(a.setstring_length == 6);
    CHECK(a.pointer_kept);
    CHECK(a.time_slot_kept);
    CHECK(a.time != 0);
    CHECK(a.time != -1);
    CHECK(a.app_version == 1);
    CHECK(a.parts[0] == PARVELLO_VERSION_MAJOR);
    CHECK(a.parts[1] == PARVELLO_VERSION_MINOR);
    CHECK(a.parts[2] == PARVELLO_VERSION_PATCH);
    CHECK(a.parts[3] == PARVELLO_VERSION_TWEAK);
    CHECK(a.freed);
    CHECK(a.gone);

    // With indexes to be had again, a new load answers texts once more.
    parvello_test::Dll dll;
    auto dectohex = dll.require<dectohex_fn>("dectohex");
    CHECK(std::string(dectohex(255)) == "000000FF");
}
