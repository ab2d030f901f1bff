// Parvello.dll and the spooler, winspool.drv, as a host sees them: loading
// the DLL neither maps the spooler nor waits for the print scheduler, which
// Wine's spooler asks for its printers while it loads; the first paper call
// maps it, and it then stays for the rest of the process, pinned, whatever
// the host loads and frees. What must happen in a process of its own runs
// in a child copy of this program. The printer is PARVELLO_TEST_PRINTER,
// or the sample one.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export_types.h"
#include "parvello_test.h"

namespace {

using namespace parvello_exports;

// Far longer than a load takes, far shorter than the test's limit.
constexpr DWORD child_bound_ms = 30000;

// The child's exit codes.
constexpr int child_ok = 0, child_no_dll = 2, child_spooler_mapped = 3;

bool spooler_mapped() {
    return GetModuleHandleA("winspool.drv") != nullptr;
}

// Every export but the two paper ones, once each, on a DLL loaded and
// freed twice.
int call_all_but_paper() {
    for (int round = 0; round < 2; ++round) {
        HMODULE module = parvello_test::load_parvello();
        if (!module) return child_no_dll;
        using parvello_test::get_export;
        std::uint16_t part = 0;
        std::int32_t slot = 0;
        const std::string own = parvello_test::module_path(module);
        get_export<GetAppVersion_fn>(module, "GetAppVersion")(own.c_str(), &part, &part, &part, &part);
        get_export<IsProgramRun_fn>(module, "IsProgramRun")("parvello_no_such_program.exe");
        get_export<convert_fn>(module, "convert")(1);
        get_export<dectohex_fn>(module, "dectohex")(255);
        get_export<getcupid_fn>(module, "getcupid")();
        get_export<pbcompress_fn>(module, "pbcompress")(7);
        get_export<pbdecompress_fn>(module, "pbdecompress")(7);
        get_export<setNewTime_fn>(module, "setNewTime")(&slot);
        get_export<setstring2_fn>(module, "setstring2")(&slot);
        get_export<setstring_fn>(module, "setstring")();
        if (spooler_mapped()) return child_spooler_mapped;
        FreeLibrary(module);
    }
    return spooler_mapped() ? child_spooler_mapped : child_ok;
}

// One load, one convert, one unload.
int load_convert_unload() {
    HMODULE module = parvello_test::load_parvello();
    if (!module) return child_no_dll;
    parvello_test::get_export<convert_fn>(module, "convert")(1);
    FreeLibrary(module);
    return child_ok;
}

struct Child {
    bool ended = false;
    DWORD exit_code = 0;
};

// This program again with mode as its argument; a child still running at
// the bound is ended and reported as not ended.
Child run_child(const char* mode) {
    std::string command = "\"";
    command += parvello_test::module_path(nullptr);
    command += "\" ";
    command += mode;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    Child child;
    bool started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process);
    REQUIRE_MESSAGE(started, "cannot start " << command << ", error " << GetLastError());
    child.ended = WaitForSingleObject(process.hProcess, child_bound_ms) == WAIT_OBJECT_0;
    if (!child.ended) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, child_bound_ms);
    }
    GetExitCodeProcess(process.hProcess, &child.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return child;
}

TEST_CASE("loading the DLL and calling every export but the paper ones never maps the spooler") {
    Child child = run_child("no-paper");
    REQUIRE_MESSAGE(child.ended, "the child did not end within " << child_bound_ms / 1000 << " s");
    CHECK_MESSAGE(child.exit_code != child_spooler_mapped, "winspool.drv was mapped");
    CHECK_EQ(child.exit_code, child_ok);
}

// Run by silent_scheduler.sh (test test_spooler_loading.silent_scheduler),
// which names the scheduler in PARVELLO_SILENT_SCHEDULER and CUPS_SERVER;
// the child inherits both, and without them this case has nothing to do. It
// never loads the spooler, so nothing of the prefix's printers is asked for
// or changed.
TEST_CASE("the DLL loads and unloads while the print scheduler takes connections and never answers") {
    char server[512];
    DWORD length = GetEnvironmentVariableA("PARVELLO_SILENT_SCHEDULER", server, sizeof server);
    if (length == 0 || length >= sizeof server) {
        MESSAGE("no silent scheduler: silent_scheduler.sh runs this case");
        return;
    }
    INFO("CUPS_SERVER " << server);
    Child child = run_child("load");
    CHECK_MESSAGE(child.ended, "the load did not end within " << child_bound_ms / 1000 << " s");
    CHECK_EQ(child.exit_code, child_ok);
}

// Each load of the DLL makes a paper call and is freed: the spooler stays
// mapped after the first. It is pinned, so that no load of the DLL adds a
// reference that would have to be given back: however often the host frees
// it (more often than there were loads), it stays, and the DLL's next load
// still asks it.
TEST_CASE("after the first paper call the spooler stays mapped for the process, pinned") {
    const parvello_test::TestPrinter printer = parvello_test::test_printer();
    INFO("printer " << printer.name);
    constexpr int loads = 3;
    std::string first;
    auto paper_round = [&](int round) {
        CAPTURE(round);
        HMODULE module = parvello_test::load_parvello();
        REQUIRE(module != nullptr);
        auto names = parvello_test::require_export<GetPrinterPaper_fn>(module, "GetPrinterPaper");
        const std::string answer = names(printer.name.c_str(), "");
        if (round == 0) first = answer;
        CHECK_EQ(answer, first);
        FreeLibrary(module);
        CHECK_MESSAGE(spooler_mapped(), "winspool.drv went with the DLL");
    };
    for (int round = 0; round < loads; ++round) paper_round(round);
    if (first.empty()) {
        REQUIRE_MESSAGE(!printer.named, "PARVELLO_TEST_PRINTER names a printer without forms");
        PARVELLO_SKIP("no forms from a printer named " << printer.name);
    }
    HMODULE spooler = GetModuleHandleA("winspool.drv");
    REQUIRE(spooler != nullptr);
    for (int i = 0; i < 2 * loads + 2; ++i) FreeLibrary(spooler);
    CHECK_MESSAGE(spooler_mapped(), "winspool.drv went when the host freed it");
    paper_round(loads);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "no-paper") == 0) return call_all_but_paper();
    if (argc == 2 && std::strcmp(argv[1], "load") == 0) return load_convert_unload();
    return parvello_test::run(argc, argv);
}
