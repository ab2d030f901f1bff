#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_queries/host_queries.h"

namespace parvello {
namespace {

// PROCESSENTRY32's dwSize as 32-bit and 64-bit Windows set it.
constexpr std::uint32_t record_size = sizeof(void*) == 8 ? 304 : 296;

// A snapshot of fixed executable names, with failures on request and a log
// of how the check used it.
class FakeProcessList final : public ProcessList {
public:
    std::vector<std::string> names;
    // As on Windows, in a code page without double-byte characters unless set.
    FolderSeparators separators{"\\", "\\"};
    unsigned char lead_bytes_from = 0, lead_bytes_to = 0;
    bool snapshot_fails = false;
    bool null_handle = false;  // a snapshot whose handle is 0
    bool first_fails = false;
    std::size_t next_fails_at = SIZE_MAX;  // index of the record whose read fails

    int snapshots = 0, closes = 0, nexts = 0;
    SnapshotContent flags{};
    std::uint32_t process_id = 0xFFFFFFFF;
    SnapshotHandle closed = nullptr;
    bool record_prepared = false, same_record = true, size_kept = true;

    FolderSeparators folder_separators() noexcept override { return separators; }
    int IsDBCSLeadByte(unsigned char byte) noexcept override {
        return lead_bytes_from && byte >= lead_bytes_from && byte <= lead_bytes_to;
    }

    SnapshotHandle CreateToolhelp32Snapshot(SnapshotContent f, std::uint32_t pid) noexcept override {
        ++snapshots;
        flags = f;
        process_id = pid;
        return snapshot_fails ? invalid_snapshot() : handle();
    }
    int Process32First(SnapshotHandle snapshot, ProcessEntry32* entry) noexcept override {
        EXPECT_EQ(snapshot, handle());
        record_ = entry;
        const auto* bytes = reinterpret_cast<const unsigned char*>(entry);
        record_prepared = entry->dwSize == record_size;
        for (std::size_t i = sizeof entry->dwSize; i < sizeof *entry; ++i) record_prepared &= bytes[i] == 0;
        next_ = 0;
        return !first_fails && fill(entry);
    }
    int Process32Next(SnapshotHandle snapshot, ProcessEntry32* entry) noexcept override {
        EXPECT_EQ(snapshot, handle());
        ++nexts;
        same_record &= entry == record_;
        return fill(entry);
    }
    int CloseHandle(SnapshotHandle snapshot) noexcept override {
        ++closes;
        closed = snapshot;
        return 1;
    }

    SnapshotHandle handle() noexcept { return null_handle ? nullptr : this; }

private:
    // Writes the next record the way the system does: every field, the name
    // terminated when it is shorter than the array.
    int fill(ProcessEntry32* entry) noexcept {
        size_kept &= entry->dwSize == record_size;
        if (next_ >= names.size() || next_ == next_fails_at) return 0;
        const std::string& name = names[next_];
        entry->th32ProcessID = static_cast<std::uint32_t>(100 + next_++);
        entry->cntThreads = 3;
        std::memset(entry->szExeFile, 0, sizeof entry->szExeFile);
        std::memcpy(entry->szExeFile, name.data(), std::min(name.size(), sizeof entry->szExeFile));
        return 1;
    }

    ProcessEntry32* record_ = nullptr;
    std::size_t next_ = 0;
};

void expect_released(FakeProcessList& list, const std::string& what) {
    EXPECT_EQ(list.snapshots, 1) << what;
    EXPECT_EQ(list.closes, 1) << what;
    EXPECT_EQ(list.closed, list.handle()) << what;
    EXPECT_EQ(list.flags, SnapshotContent::processes) << what;
    EXPECT_EQ(list.process_id, 0u) << what;
}

TEST(ProgramRun, ComparesBaseNamesWithAsciiCaseFolded) {
    struct Case {
        const char* argument;
        std::vector<std::string> processes;
        std::int32_t answer;
    } cases[] = {
        {"editor.exe", {"EDITOR.EXE"}, 1},
        {"editor.exe", {"C:\\Programs\\Editor.exe"}, 1},
        {"C:\\Apps\\editor.exe", {"editor.exe"}, 1},
        {"C:\\Apps\\editor.exe", {"D:\\Other\\EDITOR.exe"}, 1},
        {"editor.exe", {"system", "shell.exe", "C:\\x\\editor.exe"}, 1},
        {"editor", {"editor.exe"}, 0},
        {"edit.exe", {"editor.exe"}, 0},
        {"editor.exe", {"editor.exe.bak", "editor.ex", "xeditor.exe"}, 0},
        {"C:/Apps/editor.exe", {"editor.exe"}, 0},
        {"C:/Apps/editor.exe", {"D:\\C:/Apps/editor.exe"}, 1},
        {"C:\\Apps\\", {"editor.exe"}, 0},
        {"C:\\Apps\\", {"D:\\Other\\"}, 1},
        {"\\", {"C:\\"}, 1},
        {"\xC4pp.exe", {"\xE4pp.exe"}, 0},
        {"\xC4pp.exe", {"\xC4PP.EXE"}, 1},
        {"@[`{.exe", {"`{@[.exe"}, 0},
        {"@[`{.exe", {"@[`{.EXE"}, 1},
        // In a code page without double-byte characters every 0x5C cuts.
        {"\xB1\\.exe", {"\xC4\\.exe"}, 1},
        {"\x95\\x.exe", {"x.exe"}, 1},
        {"editor.exe", {}, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        FakeProcessList list;
        list.names = cases[i].processes;
        std::string what = std::to_string(i) + ": " + cases[i].argument;
        EXPECT_EQ(program_run(list, cases[i].argument), cases[i].answer) << what;
        expect_released(list, what);
        EXPECT_TRUE(list.record_prepared) << what;
        EXPECT_TRUE(list.same_record) << what;
        EXPECT_TRUE(list.size_kept) << what;
    }
}

// In a double-byte code page (936: lead bytes 0x81 to 0xFE) a 0x5C that is
// the second byte of a character is no separator.
TEST(ProgramRun, DoubleByteCharactersAreNeverCut) {
    struct Case {
        const char* argument;
        std::vector<std::string> processes;
        std::int32_t answer;
    } cases[] = {
        {"\xB1\\.exe", {"\xC4\\.exe"}, 0},
        {"\xB1\\.exe", {"C:\\Apps\\\xB1\\.exe"}, 1},
        {"C:\\Apps\\\xB1\\.exe", {"\xB1\\.exe"}, 1},
        {"\xB1\\x.exe", {"x.exe"}, 0},
        {"\xB1\\\\x.exe", {"x.exe"}, 1},  // the character, then a separator
        {"a\xB1\\", {"\xB1\\"}, 0},       // ends in a character, not a separator
        {"a\\\xB1", {"\xB1"}, 1},         // a lead byte at the very end stands alone
        {"\x41\\x.exe", {"x.exe"}, 1},    // ASCII is never a lead byte
        // A second byte is no letter: 0x41 and 0x61 after a lead byte are two characters.
        {"\x81\x41.exe", {"\x81\x61.exe"}, 0},
        {"\x81\x41.EXE", {"\x81\x41.exe"}, 1},
    };
    for (const Case& k : cases) {
        FakeProcessList list;
        list.names = k.processes;
        list.lead_bytes_from = 0x81;
        list.lead_bytes_to = 0xFE;
        EXPECT_EQ(program_run(list, k.argument), k.answer) << k.argument;
        expect_released(list, k.argument);
    }
}

// Natively: an argument's folders end at "\\" or "/", and a record is a
// base name taken whole.
TEST(ProgramRun, NativeSeparators) {
    struct Case {
        const char* argument;
        std::vector<std::string> processes;
        std::int32_t answer;
    } cases[] = {
        {"/usr/bin/sleep", {"sleep"}, 1},
        {"C:\\Apps\\sleep", {"sleep"}, 1},
        {"slash", {"back\\slash"}, 0},
        {"back\\slash", {"back\\slash"}, 0},
        {"gone", {"gone (deleted)"}, 0},
        {"gone (deleted)", {"gone (deleted)"}, 1},
        {"/usr/bin/", {""}, 1},
    };
    for (const Case& k : cases) {
        FakeProcessList list;
        list.names = k.processes;
        list.separators = {"\\/", ""};
        EXPECT_EQ(program_run(list, k.argument), k.answer) << k.argument;
    }
}

TEST(ProgramRun, NullAndEmptyNamesTakeNoSnapshot) {
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        FakeProcessList list;
        list.names = {""};
        EXPECT_EQ(program_run(list, name), 0);
        EXPECT_EQ(list.snapshots, 0);
    }
}

TEST(ProgramRun, StopsAtTheFirstMatch) {
    FakeProcessList list;
    list.names = {"a.exe", "editor.exe", "editor.exe", "b.exe"};
    EXPECT_EQ(program_run(list, "editor.exe"), 1);
    EXPECT_EQ(list.nexts, 1);
    expect_released(list, "first match");
}

TEST(ProgramRun, FailuresAnswerZeroAndReleaseTheSnapshot) {
    FakeProcessList no_snapshot;
    no_snapshot.names = {"editor.exe"};
    no_snapshot.snapshot_fails = true;
    EXPECT_EQ(program_run(no_snapshot, "editor.exe"), 0);
    EXPECT_EQ(no_snapshot.closes, 0);

    FakeProcessList no_first;
    no_first.names = {"editor.exe"};
    no_first.first_fails = true;
    EXPECT_EQ(program_run(no_first, "editor.exe"), 0);
    expect_released(no_first, "first record fails");

    // Only INVALID_HANDLE_VALUE is a failure: a handle of 0 is used and closed.
    FakeProcessList null_handle;
    null_handle.names = {"editor.exe"};
    null_handle.null_handle = true;
    EXPECT_EQ(program_run(null_handle, "editor.exe"), 1);
    expect_released(null_handle, "a handle of 0");

    FakeProcessList broken_list;
    broken_list.names = {"a.exe", "b.exe", "editor.exe"};
    broken_list.next_fails_at = 2;
    EXPECT_EQ(program_run(broken_list, "editor.exe"), 0);
    expect_released(broken_list, "next record fails");
}

TEST(ProgramRun, ReadsAnUnterminatedNameToTheEndOfItsArrayOnly) {
    const std::string full(260, 'a');
    FakeProcessList list;
    list.names = {full + "bcd"};  // the fake keeps the first 260 bytes, no terminator
    EXPECT_EQ(program_run(list, full.c_str()), 1);
    FakeProcessList longer;
    longer.names = {full + "bcd"};
    EXPECT_EQ(program_run(longer, (full + "b").c_str()), 0);
    FakeProcessList path;
    path.names = {std::string(200, 'd') + "\\" + std::string(59, 'x')};
    EXPECT_EQ(program_run(path, (std::string("C:\\") + std::string(59, 'X')).c_str()), 1);
}

}  // namespace
}  // namespace parvello
