// All twelve exports of libparvello.so at once from 16 threads, while other
// threads keep starting, calling and ending.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "concurrency_rounds.h"
#include "own_process_name.h"
#include "parvello.h"

namespace {

// Answers taken by one thread before the others start; from then on they are only read, so the
// threads share them without a lock.
struct Expected {
    std::string cpu, paper, details, setstring;
    std::int32_t time;
};

// setstring's buffer is rewritten by every caller at once; a reader that
// shares it with other threads reads it with atomic loads too.
std::string shared_text(char* buffer) {
    std::string text;
    // Seven characters at most, so the read is bounded even when no zero byte is met. Relaxed
    // order is enough, as nothing but the byte itself is passed on.
    for (int i = 0; i < 7; ++i) {
        char c = std::atomic_ref<char>(buffer[i]).load(std::memory_order_relaxed);
        if (c == '\0') break;
        text += c;
    }
    return text;
}

// One round of every export; answers whether each gave what it gives alone.
bool call_all(const Expected& expected, std::int32_t value, const char* self) {
    bool right = true;
    // A wrong answer does not end the round, so each export that went wrong is named.
    auto note = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "wrong: %s\n", what);
            right = false;
        }
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(value));
    // These pointers are held while the other exports run and compared only at the end; compared
    // at once, a text overwritten by a later call would go unseen.
    const char* my_hex = dectohex(value);
    const char* my_cpu = getcupid();
    const char* my_paper = GetPrinterPaper("ParvelloSample", "");
    const char* my_details = GetPrinterPaperDetails("ParvelloSample", "");
    std::uint16_t parts[4] = {};
    std::int32_t slot = 0;
    note(GetAppVersion("/nonexistent/parvello.dll", &parts[0], &parts[1], &parts[2], &parts[3]) == 0, "GetAppVersion");
    note(IsProgramRun(self) == 1, "IsProgramRun");
    note(convert(convert(value)) == value, "convert");
    // Only the low byte survives the round trip: 1000 is 0x3E8 and comes back as 0xE8, 232.
    note(pbdecompress(pbcompress(value)) == (value & 0xFF), "pbcompress");
    note(setNewTime(&slot) == &slot && slot == expected.time, "setNewTime");
    note(setstring2(&slot) == &slot, "setstring2");
    note(expected.setstring == shared_text(setstring()), "setstring");
    // Each text is still this thread's own after the other calls.
    note(std::strcmp(my_hex, hex) == 0, "dectohex");
    note(expected.cpu == my_cpu, "getcupid");
    note(expected.paper == my_paper, "GetPrinterPaper");
    note(expected.details == my_details, "GetPrinterPaperDetails");
    return right;
}

TEST(Concurrency, AllExportsFromManyThreadsWhileThreadsComeAndGo) {
    Expected expected;
    // The texts are copied into strings before this thread ends, since they belong to the thread
    // that asked.
    std::thread([&] {
        expected.cpu = getcupid();
        expected.paper = GetPrinterPaper("ParvelloSample", "");
        expected.details = GetPrinterPaperDetails("ParvelloSample", "");
        expected.setstring = setstring();
        std::int32_t slot = 0;
        expected.time = *setNewTime(&slot);
    }).join();
    ASSERT_FALSE(expected.details.empty()) << "no forms: is the sample printer's scheduler at CUPS_SERVER running?";
    const std::string own_name = own_process_name();
    const char* self = own_name.c_str();

    const int rounds = parvello::testing::concurrency_rounds();
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 16; ++t)
        workers.emplace_back([&, t] {
            // Thread 3 passes 3000, 3001 and so on, so in any one round the workers' values differ
            // and a mixed-up dectohex text shows.
            for (int i = 0; i < rounds; ++i)
                if (!call_all(expected, t * 1000 + i, self)) ++wrong;
        });
    std::thread churn([&] {
        int started = 0;
        // Goes on until the workers are done, and for at least rounds threads, one after another,
        // even if the workers finish first.
        while (!stop || started < rounds) {
            std::thread([&, started] {
                if (!call_all(expected, -started, self)) ++wrong;
            }).join();
            ++started;
        }
    });
    // The workers are joined before stop is set, so threads keep coming and going while they run.
    for (auto& worker : workers) worker.join();
    stop = true;
    churn.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
