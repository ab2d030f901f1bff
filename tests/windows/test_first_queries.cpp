// Paper queries made at once by many threads as a process's very first
// questions to the spooler, or as its first questions about one printer
// after another printer has answered. Each round is a fresh child copy of
// this program, since a spooler that has answered once in a process is
// warm; the child releases its threads together and reports in its exit
// code how many of them did not get the whole list.
//
//   test_first_queries [--rounds=N] [doctest options]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export_types.h"
#include "fnv1a.h"
#include "parvello_test.h"
#include "time_scale.h"

namespace {

using namespace parvello_exports;

int rounds = 8;
constexpr int threads_per_child = 16;
// A second printer of the test scheduler, asked first in some children.
constexpr char other_printer[] = "ParvelloLabels";

// The expected text goes to a child on its command line as its hash.
using parvello::testing::fnv1a;

struct Asker {
    GetPrinterPaperDetails_fn details;
    const char* printer;
    HANDLE go;
    uint32_t hash;
};

DWORD WINAPI ask(void* argument) {
    auto* a = static_cast<Asker*>(argument);
    WaitForSingleObject(a->go, INFINITE);
    a->hash = fnv1a(a->details(a->printer, ""));
    return 0;
}

// A crash ends the child with the exception's code, without a debugger.
LONG WINAPI end_with_code(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The child: its threads' first queries of printer, all at once, after one
// query of warm_printer on this thread when it is not null. Answers the
// number of threads whose text was not the expected one.
int child(const char* printer, uint32_t expected, const char* warm_printer) {
    SetUnhandledExceptionFilter(end_with_code);
    HMODULE module = parvello_test::load_parvello();
    if (!module) return 100;
    auto details = parvello_test::get_export<GetPrinterPaperDetails_fn>(module, "GetPrinterPaperDetails");
    if (!details) return 101;
    if (warm_printer && !*details(warm_printer, "")) return 103;
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Asker askers[threads_per_child];
    HANDLE threads[threads_per_child];
    for (int i = 0; i < threads_per_child; ++i) {
        askers[i] = {details, printer, go, 0};
        threads[i] = CreateThread(nullptr, 0, ask, &askers[i], 0, nullptr);
        if (!threads[i]) return 102;
    }
    // Every thread waits at the event before any is let go.
    Sleep(50);
    SetEvent(go);
    WaitForMultipleObjects(threads_per_child, threads, TRUE, INFINITE);
    int wrong = 0;
    for (int i = 0; i < threads_per_child; ++i) {
        wrong += askers[i].hash != expected;
        CloseHandle(threads[i]);
    }
    CloseHandle(go);
    FreeLibrary(module);
    return wrong;
}

// Runs one child to its end; its exit code, or ~0u when it did not start.
DWORD run_child(const std::string& printer, uint32_t expected, const std::string& warm_printer) {
    char arguments[64];
    std::snprintf(arguments, sizeof arguments, "%08lX", static_cast<unsigned long>(expected));
    std::string self = parvello_test::module_path(nullptr);
    std::string command = "\"" + self + "\" child \"" + printer + "\" " + arguments;
    if (!warm_printer.empty()) command += " \"" + warm_printer + "\"";
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(self.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return ~0u;
    DWORD code = ~0u;
    if (WaitForSingleObject(process.hProcess, parvello::testing::scaled(120000)) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    else TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

bool answers_forms(const std::string& printer) {
    parvello_test::Dll dll;
    return *dll.require<GetPrinterPaperDetails_fn>("GetPrinterPaperDetails")(printer.c_str(), "") != '\0';
}

// The first queries of a printer at once, in a fresh process or after
// another printer has answered there: whatever the DLL serialises, it must
// be enough for both.
TEST_CASE("threads whose first paper queries come at once each get the whole list") {
    const parvello_test::TestPrinter printer = parvello_test::test_printer();
    std::string expected;
    {
        parvello_test::Dll dll;
        expected = dll.require<GetPrinterPaperDetails_fn>("GetPrinterPaperDetails")(printer.name.c_str(), "");
    }
    if (expected.empty()) {
        REQUIRE_MESSAGE(!printer.named, "PARVELLO_TEST_PRINTER names a printer without forms");
        PARVELLO_SKIP("no forms from a printer named " << printer.name);
        return;
    }
    const struct {
        const char* what;
        std::string warm_printer;
    } cases[] = {
        {"the process's first queries", ""},
        {"the first queries of this printer, after another printer's", other_printer},
    };
    for (const auto& c : cases) {
        const std::string what = c.what;
        CAPTURE(what);
        if (!c.warm_printer.empty() && !answers_forms(c.warm_printer)) {
            PARVELLO_SKIP("no forms from a printer named " << c.warm_printer);
            continue;
        }
        int failed = 0;
        for (int round = 0; round < rounds; ++round) {
            DWORD code = run_child(printer.name, fnv1a(expected.c_str()), c.warm_printer);
            if (code == 0) continue;
            ++failed;
            // A count of threads, or the exception that ended the child.
            char shown[16];
            std::snprintf(shown, sizeof shown, "0x%lX", static_cast<unsigned long>(code));
            MESSAGE("round " << round << ": child exit code " << shown);
        }
        CHECK_MESSAGE(failed == 0, failed << " of " << rounds << " children with " << threads_per_child
                                          << " threads each crashed or had a thread without the whole list");
    }
}

}  // namespace

// This program is also the child: "child PRINTER HASH [WARM_PRINTER]".
int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "child") == 0)
        return child(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16)), argc == 5 ? argv[4] : nullptr);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::atoi(argv[i] + 9);
    return parvello_test::run(argc, argv);
}
