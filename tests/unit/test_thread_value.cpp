// The thread value of libparvello.so: its thread-end calls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/linux/threads.h"

namespace parvello {
namespace {

// A host's thread_local object whose destructor sets a value.
struct SetsAtThreadEnd {
    ThreadLocalValue* value = nullptr;
    int* to_set = nullptr;
    std::atomic<int>* refused = nullptr;
    SetsAtThreadEnd() = default;
    SetsAtThreadEnd(const SetsAtThreadEnd&) = delete;
    SetsAtThreadEnd& operator=(const SetsAtThreadEnd&) = delete;
    ~SetsAtThreadEnd() {
        if (value && !value->set(to_set)) ++*refused;
    }
};
thread_local SetsAtThreadEnd host_object;

// One call for the open object's value, none once it is closed, no value of
// an earlier object seen by a later one, and no value taken once the call
// has run.
TEST(ThreadLocalValue, CallsAtThreadEndOnlyForTheOpenObject) {
    static std::atomic<int> calls{0};
    static std::atomic<void*> ended{nullptr};
    auto note = [](void* value) {
        ++calls;
        ended = value;
    };
    int a = 0, b = 0;
    {
        ThreadLocalValue first(note);
        std::thread([&] { first.set(&a); }).join();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ended, &a);

        std::atomic<bool> stored{false}, end{false};
        std::thread thread([&] {
            first.set(&b);
            stored = true;
            while (!end) std::this_thread::yield();
        });
        while (!stored) std::this_thread::yield();
        first.close();
        end = true;
        thread.join();
        EXPECT_EQ(calls, 1) << "a thread that ends after close() makes no call";
    }
    std::thread([&] {
        ThreadLocalValue earlier(note);
        earlier.set(&a);
        earlier.close();
        ThreadLocalValue later(note);
        EXPECT_EQ(later.get(), nullptr);
        later.set(&b);
        EXPECT_EQ(later.get(), &b);
    }).join();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ended, &b);

    // A host's thread_local destructor that runs after the thread-end call
    // is refused a value: no call would come for it.
    ThreadLocalValue open(note);
    std::atomic<int> refused{0};
    std::thread([&] {
        host_object.value = &open;  // constructed first, so destroyed after the library's call
        host_object.to_set = &b;
        host_object.refused = &refused;
        open.set(&a);
    }).join();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ended, &a);
    EXPECT_EQ(refused, 1);
}

}  // namespace
}  // namespace parvello
