// The Tool Help process snapshot over /proc.
#pragma once

#include "base/heap.h"
#include "platform/linux/os_calls.h"
#include "platform/process_list.h"

namespace parvello {

// Each snapshot is a block of the heap holding the names of every process
// at one instant. A process is named by its executable's file name, the
// link's text after its last "/" as it stands (a removed executable's
// " (deleted)" included: a file may have that name itself); where
// that link cannot be read for any reason (other users' processes,
// zombies, kernel threads, a path longer than PATH_MAX), by its comm when
// comm is shorter than the 15 bytes the kernel keeps, and otherwise by the
// base name of its argv[0] when that begins with comm; a process with no
// whole name is left out. A failure of the walk, or of reading a comm or
// argv[0] other than a process ending or being hidden, fails the snapshot.
class ProcProcessList final : public ProcessList {
public:
    ProcProcessList(Heap& heap, OsCalls& calls) noexcept : heap_(heap), calls_(calls) {}

    // An argument's folders end at "\\" or "/"; a record holds a base name,
    // to be taken whole. Names are UTF-8, where no byte of a longer
    // character is a separator.
    FolderSeparators folder_separators() noexcept override { return {"\\/", ""}; }
    int IsDBCSLeadByte(unsigned char) noexcept override { return 0; }

    SnapshotHandle CreateToolhelp32Snapshot(SnapshotContent flags, std::uint32_t process_id) noexcept override;
    int Process32First(SnapshotHandle snapshot, ProcessEntry32* entry) noexcept override;
    int Process32Next(SnapshotHandle snapshot, ProcessEntry32* entry) noexcept override;
    int CloseHandle(SnapshotHandle snapshot) noexcept override;

private:
    Heap& heap_;
    OsCalls& calls_;
};

}  // namespace parvello
