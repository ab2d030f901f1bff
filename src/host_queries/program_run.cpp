// Whether a program with a given executable name is running.
#include <cstring>

#include "host_queries/host_queries.h"
#include "base/unique_resource.h"

namespace parvello {

namespace {
// A snapshot, closed through the list that took it. INVALID_HANDLE_VALUE
// is the only failure the call answers.
struct SnapshotTraits {
    struct handle {
        ProcessList* list;
        SnapshotHandle snapshot;
    };
    static handle empty() noexcept { return {nullptr, invalid_snapshot()}; }
    static bool is_empty(handle h) noexcept { return h.snapshot == invalid_snapshot(); }
    static void release(handle h) noexcept { h.list->CloseHandle(h.snapshot); }
};
using UniqueSnapshot = UniqueResource<SnapshotTraits>;

struct Name {
    const char* bytes;
    std::size_t length;
};

// The part after the last backslash, byte by byte: a 0x5C that is the
// second byte of a double-byte character counts too.
Name base_name(const char* text, std::size_t length) noexcept {
    std::size_t start = length;
    while (start > 0 && text[start - 1] != '\\') --start;
    return {text + start, length - start};
}

// Only A to Z fold, whatever the locale.
unsigned char ascii_lower(unsigned char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool same_name(Name a, Name b) noexcept {
    if (a.length != b.length) return false;
    for (std::size_t i = 0; i < a.length; ++i)
        if (ascii_lower(static_cast<unsigned char>(a.bytes[i])) != ascii_lower(static_cast<unsigned char>(b.bytes[i])))
            return false;
    return true;
}

// szExeFile up to its terminator, and never past its last byte.
Name exe_file(const ProcessEntry32& entry) noexcept {
    const void* end = std::memchr(entry.szExeFile, '\0', sizeof entry.szExeFile);
    std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - entry.szExeFile)
                             : sizeof entry.szExeFile;
    return base_name(entry.szExeFile, length);
}
}  // namespace

std::int32_t program_run(ProcessList& process_list, const char* name) noexcept {
    if (!name || !*name) return 0;
    Name wanted = base_name(name, std::strlen(name));

    UniqueSnapshot owner({&process_list, process_list.CreateToolhelp32Snapshot(SnapshotContent::processes, 0)});
    if (!owner) return 0;
    SnapshotHandle snapshot = owner.get().snapshot;

    ProcessEntry32 entry{};
    entry.dwSize = sizeof entry;
    for (int more = process_list.Process32First(snapshot, &entry); more;
         more = process_list.Process32Next(snapshot, &entry)) {
        if (same_name(exe_file(entry), wanted)) return 1;
    }
    return 0;
}

}  // namespace parvello
