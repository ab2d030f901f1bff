// ProcessList over the Tool Help functions.
#include <windows.h>
#include <tlhelp32.h>

#include "platform/process_list.h"

#include <cstddef>

namespace parvello {

// Hands process enumeration to the Tool Help functions: a caller takes a snapshot, walks it with
// the first and next calls, and closes it. The caller's entry goes to the system in place, seen as
// a PROCESSENTRY32 and never copied, so these assertions stop the build if size or field offsets
// differ. The object behind system_process_list holds no state; a walk lives in its snapshot
// handle.
static_assert(sizeof(ProcessEntry32) == sizeof(PROCESSENTRY32), "ProcessEntry32 is PROCESSENTRY32");
static_assert(offsetof(ProcessEntry32, dwSize) == offsetof(PROCESSENTRY32, dwSize));
static_assert(offsetof(ProcessEntry32, th32ProcessID) == offsetof(PROCESSENTRY32, th32ProcessID));
static_assert(offsetof(ProcessEntry32, th32DefaultHeapID) == offsetof(PROCESSENTRY32, th32DefaultHeapID));
static_assert(offsetof(ProcessEntry32, th32ParentProcessID) == offsetof(PROCESSENTRY32, th32ParentProcessID));
static_assert(offsetof(ProcessEntry32, dwFlags) == offsetof(PROCESSENTRY32, dwFlags));
static_assert(offsetof(ProcessEntry32, szExeFile) == offsetof(PROCESSENTRY32, szExeFile));
static_assert(sizeof(ProcessEntry32::szExeFile) == sizeof(PROCESSENTRY32::szExeFile));

namespace {
PROCESSENTRY32* system_entry(ProcessEntry32* entry) noexcept {
    // Nothing here fills in dwSize: the caller sets it before Process32First, which fails without
    // it.
    return reinterpret_cast<PROCESSENTRY32*>(entry);
}

class SystemProcessList final : public ProcessList {
public:
    FolderSeparators folder_separators() noexcept override { return {"\\", "\\"}; }
    // The leading :: reaches the Win32 function; without it the member would call itself.
    int IsDBCSLeadByte(unsigned char byte) noexcept override { return ::IsDBCSLeadByte(byte); }
    SnapshotHandle CreateToolhelp32Snapshot(SnapshotContent flags, std::uint32_t process_id) noexcept override {
        // Failure comes back as INVALID_HANDLE_VALUE, not null.
        return ::CreateToolhelp32Snapshot(static_cast<DWORD>(flags), process_id);
    }
    int Process32First(SnapshotHandle snapshot, ProcessEntry32* entry) noexcept override {
        return ::Process32First(snapshot, system_entry(entry));
    }
    int Process32Next(SnapshotHandle snapshot, ProcessEntry32* entry) noexcept override {
        return ::Process32Next(snapshot, system_entry(entry));
    }
    int CloseHandle(SnapshotHandle snapshot) noexcept override {
        return ::CloseHandle(snapshot);
    }
};
}  // namespace

ProcessList& system_process_list() noexcept {
    static SystemProcessList process_list;
    return process_list;
}

}  // namespace parvello
