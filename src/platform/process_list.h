// The Tool Help process snapshot.
#pragma once

#include <cstdint>

namespace parvello {

// The 8-bit PROCESSENTRY32 record, laid out as on Windows: the default
// heap's ID is pointer-sized (ULONG_PTR), which makes it 304 bytes on
// 64-bit Windows.
struct ProcessEntry32 {
    std::uint32_t dwSize;
    std::uint32_t cntUsage;
    std::uint32_t th32ProcessID;
    std::uintptr_t th32DefaultHeapID;
    std::uint32_t th32ModuleID;
    std::uint32_t cntThreads;
    std::uint32_t th32ParentProcessID;
    std::int32_t pcPriClassBase;
    std::uint32_t dwFlags;
    char szExeFile[260];
};
static_assert(sizeof(ProcessEntry32) == (sizeof(void*) == 8 ? 304 : 296), "PROCESSENTRY32 is 296 or 304 bytes");

using SnapshotHandle = void*;
// INVALID_HANDLE_VALUE: the handle with all bits set.
inline SnapshotHandle invalid_snapshot() noexcept {
    return reinterpret_cast<SnapshotHandle>(~static_cast<std::uintptr_t>(0));  // NOLINT(performance-no-int-to-ptr)
}
// What a snapshot takes in, by the flag values of CreateToolhelp32Snapshot.
enum class SnapshotContent : std::uint32_t {
    processes = 2,  // TH32CS_SNAPPROCESS
};

// Where base names begin on a platform: after the last of these bytes, in
// IsProgramRun's argument and in a record's szExeFile.
struct FolderSeparators {
    const char* argument;
    const char* exe_file;
};

class ProcessList {
public:
    virtual FolderSeparators folder_separators() noexcept = 0;
    // Nonzero when byte begins a double-byte character in the system's ANSI
    // code page; its next byte is then never a separator.
    virtual int IsDBCSLeadByte(unsigned char byte) noexcept = 0;

    virtual SnapshotHandle CreateToolhelp32Snapshot(SnapshotContent flags, std::uint32_t process_id) noexcept = 0;
    virtual int Process32First(SnapshotHandle snapshot, ProcessEntry32* entry) noexcept = 0;
    virtual int Process32Next(SnapshotHandle snapshot, ProcessEntry32* entry) noexcept = 0;
    virtual int CloseHandle(SnapshotHandle snapshot) noexcept = 0;

protected:
    ~ProcessList() = default;
};

ProcessList& system_process_list() noexcept;

}  // namespace parvello
