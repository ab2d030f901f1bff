// libcups loaded by libparvello.so only at the first paper call, in a
// program that links neither: a host that asks for no paper never maps it;
// threads that make the first paper calls at once all get the whole answer;
// the library still unloads after it; and when libcups cannot be had, or
// lacks a function, the paper exports answer the empty text.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "failing_heap.h"
#include "platform/linux/cups_calls.h"
#include "platform/linux/printer_capabilities_linux.h"
#include "time_scale.h"

namespace {

using TextOfPrinter = const char* (*)(const char*, const char*);
using ValueOfValue = std::int32_t (*)(std::int32_t);

bool mapped(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// glibc unmaps a library whose threads' texts were pending at its dlclose
// at the next dlclose, once they have ended. A name lookup's thread keeps
// it mapped as well, and ends just after the call, in its own time: the
// next dlclose is tried again for a while.
bool unloaded_soon() {
    auto give_up = std::chrono::steady_clock::now() + parvello::testing::scaled(std::chrono::seconds(30));
    for (;;) {
        dlclose(dlopen(PARVELLO_LIBRARY, RTLD_NOW | RTLD_LOCAL));
        if (!mapped(PARVELLO_LIBRARY)) return true;
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct Library {
    void* handle = dlopen(PARVELLO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    TextOfPrinter details =
        handle ? reinterpret_cast<TextOfPrinter>(dlsym(handle, "GetPrinterPaperDetails")) : nullptr;
    ValueOfValue convert = handle ? reinterpret_cast<ValueOfValue>(dlsym(handle, "convert")) : nullptr;
};

// The sample printer's details from threads that start together.
std::vector<std::string> details_at_once(const Library& library, int threads) {
    std::vector<std::string> texts(static_cast<std::size_t>(threads));
    std::vector<std::thread> running;
    std::atomic<bool> go{false};
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            texts[static_cast<std::size_t>(t)] = library.details("ParvelloSample", "");
        });
    go = true;
    for (auto& thread : running) thread.join();
    return texts;
}

TEST(CupsLoading, OnlyAtTheFirstPaperCallAndTheLibraryStillUnloads) {
    ASSERT_FALSE(mapped(PARVELLO_CUPS_LIBRARY)) << "the test program must not link libcups";
    std::string first;
    {
        Library library;
        ASSERT_TRUE(library.details && library.convert) << dlerror();
        EXPECT_EQ(library.convert(library.convert(12345)), 12345);
        EXPECT_FALSE(mapped(PARVELLO_CUPS_LIBRARY)) << "loaded before any paper call";

        std::vector<std::string> texts = details_at_once(library, 8);
        EXPECT_TRUE(mapped(PARVELLO_CUPS_LIBRARY));
        first = texts[0];
        EXPECT_NE(first, "") << "the sample printer's forms (CUPS_SERVER)";
        for (const std::string& text : texts) EXPECT_EQ(text, first);
        dlclose(library.handle);
    }
    EXPECT_TRUE(unloaded_soon()) << "still mapped after its paper calls";

    // libcups stays, and a library loaded again finds it again. (On threads
    // of their own: a thread that holds a text keeps the library mapped.)
    Library again;
    ASSERT_TRUE(again.details);
    EXPECT_EQ(details_at_once(again, 1)[0], first);
    dlclose(again.handle);
    EXPECT_TRUE(unloaded_soon());
}

// A libcups that is not there, and a library that is there without
// libcups's functions: every call fails, and the paper query with it.
TEST(CupsLoading, ALibcupsThatCannotBeHadGivesTheFailureAnswers) {
    for (const char* name : {"libparvello-no-such-library.so.2", "libm.so.6"}) {
        parvello::LoadedCupsCalls cups(name);
        EXPECT_EQ(cups.cupsServer(), nullptr) << name;
        EXPECT_EQ(cups.httpConnect2("localhost", 631, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr),
                  nullptr)
            << name;
        parvello::testing::FailingHeap heap;
        {
            parvello::CupsCapabilities spooler(heap, cups, 1.0);
            EXPECT_EQ(spooler.DeviceCapabilitiesA("ParvelloSample", "", parvello::PaperCapability::paper_names,
                                                  nullptr, 0),
                      -1)
                << name;
        }
        EXPECT_EQ(heap.held(), 0) << name;
    }
    // The libcups the library was built for has them all.
    parvello::LoadedCupsCalls cups(PARVELLO_CUPS_LIBRARY);
    EXPECT_NE(cups.cupsServer(), nullptr);
}

}  // namespace
