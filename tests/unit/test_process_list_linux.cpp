// The process list over /proc, with its OS calls failing on request.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "failing_heap.h"
#include "failing_os_calls.h"
#include "host_queries/host_queries.h"
#include "platform/linux/process_list_linux.h"
#include "sleeper.h"

namespace parvello {
namespace {

using testing::FailingHeap;
using testing::FailingOsCalls;
using testing::Sleeper;

class ProcessListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        name_ = "parvello-listed-sleeper-" + std::to_string(getpid());
        sleeper_ = new Sleeper(name_);
    }
    static void TearDownTestSuite() { delete sleeper_; }

    // The answer for name, with nothing left open or held afterwards.
    static std::int32_t ask(FailingOsCalls& calls, const std::string& name, const std::string& what) {
        FailingHeap heap;
        ProcProcessList list(heap, calls);
        std::int32_t answer = program_run(list, name.c_str());
        EXPECT_EQ(calls.still_open(), 0) << what;
        EXPECT_EQ(heap.held(), 0) << what;
        return answer;
    }

    static std::string name_;
    static Sleeper* sleeper_;
};

std::string ProcessListTest::name_;
Sleeper* ProcessListTest::sleeper_ = nullptr;

// Each call of the walk failing with an error that is no process ending:
// the list is incomplete, so there is none, and the answer is 0.
TEST_F(ProcessListTest, EachCallFailingInTurnAnswersZero) {
    ASSERT_TRUE(sleeper_->started());
    FailingOsCalls clean;
    ASSERT_EQ(ask(clean, name_, "no failure"), 1);
    // Every process's comm and argv[0] are read too when no link can be.
    FailingOsCalls no_links;
    no_links.fail_every("readlinkat", EACCES);
    ASSERT_EQ(ask(no_links, name_, "no link readable"), 1);

    const char* walk_calls[] = {"opendir", "dirfd", "readdir"};
    const char* name_calls[] = {"openat", "read"};
    auto sweep = [&](const char* call, const FailingOsCalls& counted, bool links) {
        long total = counted.calls(call);
        ASSERT_GT(total, 0) << call;
        // Not the last: processes come and go between two walks.
        for (long nth : {1L, 2L, total / 2}) {
            if (nth < 1 || nth > total) continue;
            FailingOsCalls calls;
            if (!links) calls.fail_every("readlinkat", EACCES);
            calls.fail(call, nth, EIO);
            std::string what = std::string(call) + " #" + std::to_string(nth) + " of " + std::to_string(total);
            EXPECT_EQ(ask(calls, name_, what), 0) << what;
        }
    };
    for (const char* call : walk_calls) sweep(call, clean, true);
    for (const char* call : name_calls) sweep(call, no_links, false);
}

// A process that ends while it is read, or is hidden from this user, is
// left out; the others are still seen.
TEST_F(ProcessListTest, AProcessGoneWhileReadIsLeftOut) {
    for (int error : {ENOENT, ESRCH, EACCES}) {
        for (const char* call : {"openat", "read"}) {
            FailingOsCalls calls;
            calls.fail_every("readlinkat", EACCES);
            calls.fail(call, 1, error);
            std::string what = std::string(call) + " errno " + std::to_string(error);
            EXPECT_EQ(ask(calls, name_, what), 1) << what;
        }
    }
}

// An executable link that cannot be read, for any reason, leaves the
// process's comm and argv[0] to name it: no one process fails the list.
TEST_F(ProcessListTest, AnUnreadableLinkLeavesTheOtherNames) {
    for (int error : {ENAMETOOLONG, EIO, ELOOP, ENOMEM, ENOENT, EACCES}) {
        const std::string what = std::string("readlinkat failing with ") + std::strerror(error);
        FailingOsCalls first;
        first.fail("readlinkat", 1, error);
        EXPECT_EQ(ask(first, name_, what + ", once"), 1) << what;
        FailingOsCalls every;
        every.fail_every("readlinkat", error);
        EXPECT_EQ(ask(every, name_, what + ", for every process"), 1) << what;
    }
}

// Without the executable links, a comm of 15 bytes may be cut short: it
// names the process only when argv[0] gives the whole name and agrees.
TEST_F(ProcessListTest, ACommOfFifteenBytesIsNoWholeName) {
    FailingOsCalls calls;
    calls.fail_every("readlinkat", EACCES);
    EXPECT_EQ(ask(calls, name_, "whole name"), 1);
    EXPECT_EQ(ask(calls, name_.substr(0, 15), "comm's 15 bytes"), 0);
    EXPECT_EQ(ask(calls, name_.substr(0, 16), "16 bytes"), 0);

    Sleeper short_name("parvello-short");   // 14 bytes: comm is the whole name
    Sleeper exact_name("parvello-15char");  // 15 bytes, and so is argv[0]'s base name
    ASSERT_TRUE(short_name.started() && exact_name.started());
    EXPECT_EQ(ask(calls, "parvello-short", "a comm under 15 bytes"), 1);
    EXPECT_EQ(ask(calls, "parvello-15char", "a name of exactly 15 bytes"), 1);
}

}  // namespace
}  // namespace parvello
