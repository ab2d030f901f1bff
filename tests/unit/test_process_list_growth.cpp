// The process list over a stand-in /proc: many processes with long names,
// more than the snapshot's first block holds, and processes whose stat
// line and command line name them, or fail to.
#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>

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

// One process of a stand-in /proc: its executable link, or the error
// reading it gives, and its stat and cmdline files, or the error opening
// them gives.
struct ListedProcess {
    std::string id, link;
    int link_error = 0;
    std::string stat = {};
    int stat_error = 0;
    std::string cmdline = {};
    int cmdline_error = 0;
};

// A /proc of those processes, in that order.
class ListedProcesses final : public OsCalls {
public:
    explicit ListedProcesses(std::vector<ListedProcess> processes) : processes_(std::move(processes)) {}
    // Processes 1 to names.size(), each with a link to its executable.
    explicit ListedProcesses(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            processes_.push_back({std::to_string(processes_.size() + 1), "/opt/listed/" + name});
    }

    DIR* opendir(const char*) noexcept override { return reinterpret_cast<DIR*>(&entry_); }
    int dirfd(DIR*) noexcept override { return 100; }
    dirent* readdir(DIR*) noexcept override {
        if (next_ == processes_.size()) return nullptr;
        const std::string& id = processes_[next_++].id;
        std::memcpy(entry_.d_name, id.c_str(), std::min(id.size() + 1, sizeof entry_.d_name));
        return &entry_;
    }
    int closedir(DIR*) noexcept override { return 0; }
    ssize_t readlinkat(int, const char* path, char* out, std::size_t capacity) noexcept override {
        const ListedProcess* process = find(path);
        if (!process || process->link_error) return refused(process ? process->link_error : ENOENT);
        std::size_t length = std::min(process->link.size(), capacity);
        std::memcpy(out, process->link.data(), length);
        return static_cast<ssize_t>(length);
    }
    // A file's descriptor is 1000 and twice the process's place, and one
    // more for cmdline; each file is read whole by one read.
    int openat(int, const char* path, int) noexcept override {
        const ListedProcess* process = find(path);
        if (!process) return refused(ENOENT);
        bool cmdline = std::strstr(path, "/cmdline") != nullptr;
        int error = cmdline ? process->cmdline_error : process->stat_error;
        if (error) return refused(error);
        return 1000 + 2 * static_cast<int>(process - processes_.data()) + (cmdline ? 1 : 0);
    }
    ssize_t read(int fd, void* out, std::size_t bytes) noexcept override {
        const ListedProcess& process = processes_[static_cast<std::size_t>(fd - 1000) / 2];
        const std::string& text = fd % 2 ? process.cmdline : process.stat;
        std::size_t length = std::min(text.size(), bytes);
        std::memcpy(out, text.data(), length);
        return static_cast<ssize_t>(length);
    }
    int close(int) noexcept override { return 0; }

    int open(const char*, int) noexcept override { return refused(ENOENT); }
    int stat(const char*, struct stat*) noexcept override { return refused(ENOENT); }
    int fstat(int, struct stat*) noexcept override { return refused(ENOENT); }
    ssize_t pread(int, void*, std::size_t, off_t) noexcept override { return refused(ENOENT); }
    int nanosleep(const timespec*) noexcept override { return refused(ENOSYS); }

    void rewind() { next_ = 0; }

private:
    static int refused(int error) noexcept {
        errno = error;
        return -1;
    }
    const ListedProcess* find(const char* path) const noexcept {
        std::string id(path, std::strcspn(path, "/"));
        for (const ListedProcess& process : processes_)
            if (process.id == id) return &process;
        return nullptr;
    }

    std::vector<ListedProcess> processes_;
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
    ListedProcesses calls(std::vector<std::string>{"one", "two"});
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

// A stat line with that state and, as its 18th field after the state,
// that many threads, then the fields after them.
std::string stat_line(const std::string& comm, char state, const std::string& threads, const char* after = " 0 0\n") {
    std::string line = "4242 (" + comm + ") " + state;
    for (int k = 0; k < 16; ++k) line += " 0";
    return line + " " + threads + after;
}

// Processes whose executables cannot be read: each is named by its comm,
// or by argv[0] where the comm may be cut, as far as the stat line and the
// command line let it; what cannot be read is left out.
TEST(ProcessListGrowth, NamesComeFromTheStatLineAndTheCommandLine) {
    const std::string comm15 = "fifteen-bytes-x", whole = comm15 + "-and-more";
    const std::string cmdline = "/usr/bin/" + whole + std::string("\0--flag\0", 8);
    const struct {
        ListedProcess process;
        const char* name;  // null for none
    } cases[] = {
        {{"1", "/usr/bin/linked"}, "linked"},
        {{"2", "", EACCES, stat_line("plain", 'S', "1")}, "plain"},
        {{"3", "", ENOENT, "", ENOENT}, nullptr},  // ended before its stat was read
        {{"4", "", EACCES, "4242 plain S 0\n"}, nullptr},
        {{"5", "", EACCES, "4242 (plain S 0\n"}, nullptr},
        {{"6", "", EACCES, "4242 (plain)"}, nullptr},
        {{"7", "", EACCES, "x) (plain"}, nullptr},
        {{"8", "", EACCES, stat_line("", 'S', "1")}, nullptr},
        {{"9", "", EACCES, stat_line("a) (b", 'R', "1")}, "a) (b"},
        {{"10", "", EACCES, stat_line("zombie", 'Z', "1")}, nullptr},
        {{"11", "", EACCES, stat_line("dead", 'X', "1")}, nullptr},
        {{"12", "", EACCES, stat_line("leader", 'Z', "3")}, "leader"},
        {{"13", "", EACCES, stat_line("leader12", 'Z', "12")}, "leader12"},
        {{"14", "", EACCES, "4242 (short) Z 0 0\n"}, nullptr},
        {{"15", "", EACCES, stat_line(comm15, 'S', "1"), 0, cmdline}, "fifteen-bytes-x-and-more"},
        {{"16", "", EACCES, stat_line(comm15, 'S', "1"), 0, "/usr/bin/" + whole}, nullptr},  // no NUL
        {{"17", "", EACCES, stat_line(comm15, 'S', "1"), 0, std::string("/bin/other-name-entirely\0", 25)}, nullptr},
        {{"18", "", EACCES, stat_line(comm15, 'S', "1"), 0, std::string("short\0", 6)}, nullptr},
        {{"19", "", EACCES, stat_line(comm15, 'S', "1"), 0, ""}, nullptr},          // an empty command line
        {{"20", "", EACCES, stat_line(comm15, 'S', "1"), 0, "", ENOENT}, nullptr},  // no command line
        {{"21", "", EACCES, ""}, nullptr},                                          // an empty stat
        {{"22", std::string(PATH_MAX, 'p')}, nullptr},                              // a link longer than a path
        {{std::string(60, '9'), "/usr/bin/long-id"}, nullptr},
        {{"self", "/usr/bin/not-a-process"}, nullptr},
        {{"", "/usr/bin/no-id"}, nullptr},
        {{"24", "", EPERM, "", EPERM}, nullptr},  // hidden from this user
        {{"25", "", EACCES, stat_line(comm15, 'S', "1"), 0, "/" + comm15 + std::string(NAME_MAX, 'n') + std::string("\0", 1)},
         nullptr},                                                    // argv[0] longer than a file name
        {{"26", "", EACCES, "4242 (zend) Z 0 "}, nullptr},            // the fields end before num_threads
        {{"27", "", EACCES, stat_line("ztext", 'Z', "x")}, nullptr},  // num_threads no number
        {{"28", "", EACCES, stat_line("zmark", 'Z', "!")}, nullptr},
        {{"29", "", EACCES, stat_line("zlast", 'Z', "2", "")}, "zlast"},  // num_threads ends the text
        {{"23", "/usr/bin/last"}, "last"},
    };
    std::vector<ListedProcess> processes;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        processes.push_back(c.process);
        if (c.name) expected.emplace_back(c.name);
    }
    ListedProcesses calls(processes);
    FailingHeap heap;
    {
        ProcProcessList list(heap, calls);
        EXPECT_EQ(listed(list), expected);
    }
    EXPECT_EQ(heap.held(), 0);

    // A stat file that cannot be read for another reason than a process's
    // end leaves the list incomplete: there is none. (An executable link
    // that cannot be read only leaves the other names to judge by.)
    {
        ListedProcesses failing({ListedProcess{"1", "", EACCES, "", EIO}});
        ProcProcessList list(heap, failing);
        EXPECT_EQ(list.CreateToolhelp32Snapshot(SnapshotContent::processes, 0), invalid_snapshot());
    }
    EXPECT_EQ(heap.held(), 0);
}

}  // namespace
}  // namespace parvello
