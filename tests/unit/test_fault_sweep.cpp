// Every export with each of its allocations failing in turn, and then with
// every allocation from each one on failing: the export answers its failure
// answer, throws nothing, holds nothing afterwards, and the next call on the
// same thread answers in full.
//
// This program links the exports and the module with a system_heap() and a
// system_os_calls() of its own, in place of the platform's; the second
// fails the OS calls of the version and process adapters on request.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "failing_heap.h"
#include "failing_os_calls.h"
#include "exports/exported_text.h"
#include "own_process_name.h"
#include "parvello.h"
#include "pe_builder.h"
#include "temp_path.h"

namespace {
parvello::testing::FailingHeap sweep_heap;
parvello::testing::FailingOsCalls sweep_calls;
}  // namespace

namespace parvello {
Heap& system_heap() noexcept {
    return sweep_heap;
}
OsCalls& system_os_calls() noexcept {
    return sweep_calls;
}
}  // namespace parvello

namespace {

struct Export {
    const char* name;
    std::function<std::string()> call;  // the answer, written out
    std::string failure;                // the failure answer, written out
};

std::string text(const char* answer) {
    if (answer == nullptr) return "(null)";
    if (*answer == '\0' && answer != parvello::ExportedText::empty()) return "(an empty text of its own)";
    return answer;
}

std::string number(std::int32_t answer) {
    return std::to_string(answer);
}

// A PE file with a version, written for the suite.
std::string pe_path;

class FaultSweep : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string path = parvello::testing::temp_pattern("parvello-sweep-XXXXXX.dll");
        int fd = mkstemps(path.data(), 4);
        ASSERT_GE(fd, 0);
        auto pe = parvello::testing::build_pe();
        ASSERT_EQ(write(fd, pe.bytes.data(), pe.bytes.size()), static_cast<ssize_t>(pe.bytes.size()));
        close(fd);
        pe_path = path;
    }
    static void TearDownTestSuite() { std::remove(pe_path.c_str()); }

    // Runs the sweep of one export in each way of failing, on threads of
    // its own, one per k.
    static void sweep(const Export& e) {
        std::string full;
        std::thread([&] { full = e.call(); }).join();
        ASSERT_NE(full, e.failure) << e.name << " fails without a fault";
        ASSERT_EQ(sweep_heap.held(), 0) << e.name;
        struct Way {
            const char* what;
            void (parvello::testing::FailingHeap::*fail)(long) noexcept;
        };
        const Way ways[] = {
            {"each failing in turn", &parvello::testing::FailingHeap::fail_allocation},
            {"every one from each on failing", &parvello::testing::FailingHeap::fail_from},
        };
        for (const Way& way : ways) {
            sweep_in(e, full, way.what, way.fail);
            if (HasFailure()) break;
        }
    }

    static void sweep_in(const Export& e, const std::string& full, const char* what,
                         void (parvello::testing::FailingHeap::*fail)(long) noexcept) {
        for (long k = 1;; ++k) {
            bool done = false;
            std::thread([&] {
                (sweep_heap.*fail)(k);
                long before = sweep_heap.allocations();
                std::string answer = e.call();
                long used = sweep_heap.allocations() - before;
                sweep_heap.succeed();
                if (used < k) {
                    // The call needed fewer than k allocations: nothing failed.
                    EXPECT_EQ(answer, full) << e.name << ", allocation " << k << " never reached";
                    done = true;
                    return;
                }
                EXPECT_EQ(answer, e.failure) << e.name << ", allocations from " << k << ", " << what;
                EXPECT_EQ(e.call(), full) << e.name << ": the call after allocations from " << k << ", " << what;
            }).join();
            EXPECT_EQ(sweep_heap.held(), 0) << e.name << " holds memory after its thread ended, allocations from " << k << ", " << what;
            if (done) {
                std::printf("%s: %ld allocation%s, %s\n", e.name, k - 1, k == 2 ? "" : "s", what);
                break;
            }
            if (HasFailure()) break;
        }
    }
};

TEST_F(FaultSweep, TextExports) {
    const Export exports[] = {
        {"dectohex", [] { return text(dectohex(-256)); }, ""},
        {"getcupid", [] { return text(getcupid()); }, ""},
    };
    for (const Export& e : exports) sweep(e);
}

TEST_F(FaultSweep, PrinterExports) {
    std::string forms;
    std::thread([&] { forms = text(GetPrinterPaper("ParvelloSample", "")); }).join();
    if (forms.empty())
        GTEST_SKIP() << "no printer ParvelloSample at CUPS_SERVER: the sample printer's scheduler is not running";
    const Export exports[] = {
        {"GetPrinterPaper", [] { return text(GetPrinterPaper("ParvelloSample", "")); }, ""},
        {"GetPrinterPaperDetails", [] { return text(GetPrinterPaperDetails("ParvelloSample", "")); }, ""},
    };
    for (const Export& e : exports) sweep(e);
}

std::uint16_t parts[4];

const Export host_exports[] = {
    {"GetAppVersion",
     [] {
         for (auto& part : parts) part = 0xBEEF;
         std::int32_t answer = GetAppVersion(pe_path.c_str(), &parts[0], &parts[1], &parts[2], &parts[3]);
         return number(answer) + " " + number(parts[0]) + "." + number(parts[1]) + "." + number(parts[2]) + "." +
                number(parts[3]);
     },
     "0 48879.48879.48879.48879"},
    {"IsProgramRun", [] { return number(IsProgramRun(own_process_name().c_str())); }, "0"},
};

TEST_F(FaultSweep, FileAndProcessQueries) {
    for (const Export& e : host_exports) sweep(e);
}

// The OS calls of GetAppVersion and IsProgramRun, each failing with EIO in
// turn (the first, second and last of each kind; for the process list,
// whose length changes between two calls, the middle one in place of the
// last): the failure answer, nothing open or held, and the next call whole.
TEST_F(FaultSweep, OsCallsOfTheHostQueries) {
    struct Case {
        const Export& e;
        const char* calls[4];
        bool steady;  // the same calls each time
    } cases[] = {
        {host_exports[0], {"open", "fstat", "pread", nullptr}, true},
        {host_exports[1], {"opendir", "dirfd", "readdir", nullptr}, false},
    };
    for (const Case& c : cases) {
        std::string full;
        long before_open = sweep_calls.still_open();
        std::map<std::string, long> before = sweep_calls.counts();
        std::thread([&] { full = c.e.call(); }).join();
        ASSERT_NE(full, c.e.failure) << c.e.name;
        std::map<std::string, long> after = sweep_calls.counts();
        for (const char* call : c.calls) {
            if (!call) break;
            long total = after[call] - before[call];
            ASSERT_GT(total, 0) << c.e.name << " " << call;
            for (long nth : {1L, 2L, c.steady ? total : total / 2}) {
                if (nth < 1 || nth > total) continue;
                std::string what = std::string(c.e.name) + " with " + call + " #" + std::to_string(nth) + " failing";
                std::thread([&] {
                    sweep_calls.fail(call, nth, EIO);
                    EXPECT_EQ(c.e.call(), c.e.failure) << what;
                    sweep_calls.succeed();
                    EXPECT_EQ(sweep_calls.still_open(), before_open) << what;
                    EXPECT_EQ(c.e.call(), full) << what << ": the next call";
                }).join();
                EXPECT_EQ(sweep_heap.held(), 0) << what;
            }
        }
    }
}

TEST_F(FaultSweep, ExportsThatTakeNoMemory) {
    static std::int32_t slot;
    const Export exports[] = {
        {"convert", [] { return number(convert(7)); }, "(none)"},
        {"pbcompress", [] { return number(pbcompress(7)); }, "(none)"},
        {"pbdecompress", [] { return number(pbdecompress(7)); }, "(none)"},
        {"setNewTime", [] { return number(*setNewTime(&slot)); }, "-1"},
        {"setstring2", [] { return number(setstring2(&slot) == &slot); }, "(none)"},
        {"setstring", [] { return text(setstring()); }, "(none)"},
    };
    for (const Export& e : exports) sweep(e);
}

}  // namespace
