// The process list over a /proc of many processes with long names, more
// than the snapshot's first block holds: the OS calls are a stand-in that
// lists them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "failing_heap.h"
#include "platform/linux/process_list_linux.h"

namespace parvello {
namespace {

using testing::FailingHeap;

// A /proc whose processes 1 to names.size() have those executables.
class ListedProcesses final : public OsCalls {
public:
    explicit ListedProcesses(std::vector<std::string> names) : names_(std::move(names)) {}

    DIR* opendir(const char*) noexcept override { return reinterpret_cast<DIR*>(&entry_); }
    int dirfd(DIR*) noexcept override { return 100; }
    dirent* readdir(DIR*) noexcept override {
        if (next_ == names_.size()) return nullptr;
        std::string id = std::to_string(++next_);
        std::memcpy(entry_.d_name, id.c_str(), id.size() + 1);
        return &entry_;
    }
    int closedir(DIR*) noexcept override { return 0; }
    ssize_t readlinkat(int, const char* path, char* out, std::size_t capacity) noexcept override {
        std::string link = "/opt/listed/" + names_[std::stoul(path) - 1];
        std::size_t length = std::min(link.size(), capacity);
        std::memcpy(out, link.data(), length);
        return static_cast<ssize_t>(length);
    }

    int open(const char*, int) noexcept override { return refused(); }
    int openat(int, const char*, int) noexcept override { return refused(); }
    int stat(const char*, struct stat*) noexcept override { return refused(); }
    int fstat(int, struct stat*) noexcept override { return refused(); }
    ssize_t read(int, void*, std::size_t) noexcept override { return refused(); }
    ssize_t pread(int, void*, std::size_t, off_t) noexcept override { return refused(); }
    int close(int) noexcept override { return 0; }

    void rewind() { next_ = 0; }

private:
    static int refused() noexcept {
        errno = ENOENT;
        return -1;
    }

    std::vector<std::string> names_;
    std::size_t next_ = 0;
    dirent entry_{};
};

std::vector<std::string> listed(ProcessList& list) {
    std::vector<std::string> names;
    SnapshotHandle snapshot = list.CreateToolhelp32Snapshot(SnapshotContent::processes, 0);
    if (snapshot == invalid_snapshot()) return names;
    ProcessEntry32 entry{};
    entry.dwSize = sizeof entry;
    for (int more = list.Process32First(snapshot, &entry); more; more = list.Process32Next(snapshot, &entry))
        names.emplace_back(entry.szExeFile);
    EXPECT_EQ(list.CloseHandle(snapshot), 1);
    return names;
}

// 400 names of 200 bytes and more fill the first 16 KiB block several times
// over: each is kept, in order, and one longer than a record's field is cut
// to what the field holds.
TEST(ProcessListGrowth, AListLongerThanItsFirstBlockKeepsEveryName) {
    std::vector<std::string> names, expected;
    for (int k = 0; k < 400; ++k) {
        std::string name = "listed-" + std::to_string(k) + "-" + std::string(k == 7 ? 300 : 200, static_cast<char>('a' + k % 26));
        names.push_back(name);
        expected.push_back(name.substr(0, sizeof(ProcessEntry32::szExeFile) - 1));
    }
    ListedProcesses calls(names);
    FailingHeap heap;
    {
        ProcProcessList list(heap, calls);
        EXPECT_EQ(listed(list), expected);
    }
    EXPECT_EQ(heap.held(), 0);

    // Each larger block failing in turn: no list, nothing held.
    const long allocations = heap.allocations();
    ASSERT_GT(allocations, 3);
    for (long nth = 2; nth <= allocations; ++nth) {
        calls.rewind();
        FailingHeap failing;
        failing.fail_allocation(nth);
        ProcProcessList list(failing, calls);
        EXPECT_EQ(list.CreateToolhelp32Snapshot(SnapshotContent::processes, 0), invalid_snapshot()) << nth;
        EXPECT_EQ(failing.held(), 0) << nth;
    }
}

// What the toolhelp calls answer without a snapshot, for another kind of
// snapshot, or without a record that can hold a name: 0, and nothing taken.
TEST(ProcessListGrowth, CallsWithoutASnapshotOrARecordAnswerZero) {
    ListedProcesses calls({"one", "two"});
    FailingHeap heap;
    ProcProcessList list(heap, calls);
    EXPECT_EQ(list.CreateToolhelp32Snapshot(static_cast<SnapshotContent>(0x4), 0), invalid_snapshot());
    EXPECT_EQ(heap.allocations(), 0);

    ProcessEntry32 entry{};
    entry.dwSize = sizeof entry;
    for (SnapshotHandle none : {SnapshotHandle{}, invalid_snapshot()}) {
        EXPECT_EQ(list.Process32First(none, &entry), 0);
        EXPECT_EQ(list.Process32Next(none, &entry), 0);
        EXPECT_EQ(list.CloseHandle(none), 0);
    }
    SnapshotHandle snapshot = list.CreateToolhelp32Snapshot(SnapshotContent::processes, 0);
    ASSERT_NE(snapshot, invalid_snapshot());
    EXPECT_EQ(list.Process32First(snapshot, nullptr), 0);
    ProcessEntry32 small{};
    small.dwSize = sizeof small - 1;
    EXPECT_EQ(list.Process32First(snapshot, &small), 0);
    EXPECT_EQ(list.Process32First(snapshot, &entry), 1);
    EXPECT_STREQ(entry.szExeFile, "one");
    EXPECT_EQ(list.CloseHandle(snapshot), 1);
    EXPECT_EQ(heap.held(), 0);
}

}  // namespace
}  // namespace parvello
