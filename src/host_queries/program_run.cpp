// Whether a program with a given executable name is running.
#include <cstring>

#include "host_queries/host_queries.h"
#include "base/text_span.h"
#include "base/unique_handle.h"

namespace parvello {

namespace {
// A snapshot, closed through the list that took it. INVALID_HANDLE_VALUE
// is the only failure the call answers.
using UniqueSnapshot = UniqueHandle<ProcessList, SnapshotHandle, &ProcessList::CloseHandle, &invalid_snapshot>;

struct Name {
    const char* bytes;
    std::size_t length;
};

// The part after the last separator, read a character at a time: the
// second byte of a double-byte character is never one.
Name base_name(ProcessList& platform, const char* separators, const char* text, std::size_t length) noexcept {
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (platform.IsDBCSLeadByte(byte)) ++i;
        else if (byte && std::strchr(separators, byte)) start = i + 1;  // GCOVR_EXCL_BR_LINE: byte 0 is past length, but strchr would find it
    }
    return {text + start, length - start};
}

// Only A to Z fold, whatever the locale.
unsigned char ascii_lower(unsigned char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Letters fold one byte at a time; the second byte of a double-byte
// character is no letter, and must match as it stands.
bool same_name(ProcessList& platform, Name a, Name b) noexcept {
    if (a.length != b.length) return false;
    for (std::size_t i = 0; i < a.length; ++i) {
        auto x = static_cast<unsigned char>(a.bytes[i]), y = static_cast<unsigned char>(b.bytes[i]);
        if (ascii_lower(x) != ascii_lower(y)) return false;
        if (platform.IsDBCSLeadByte(x) && i + 1 < a.length) {
            ++i;
            if (a.bytes[i] != b.bytes[i]) return false;
        }
    }
    return true;
}

std::size_t exe_file_length(const ProcessEntry32& entry) noexcept {
    return fixed_field_length(entry.szExeFile, sizeof entry.szExeFile);
}
}  // namespace

std::int32_t program_run(ProcessList& process_list, const char* name) noexcept {
    if (!name || !*name) return 0;
    const FolderSeparators separators = process_list.folder_separators();
    Name wanted = base_name(process_list, separators.argument, name, std::strlen(name));

    UniqueSnapshot owner(process_list, process_list.CreateToolhelp32Snapshot(SnapshotContent::processes, 0));
    if (!owner) return 0;
    SnapshotHandle snapshot = owner.get();

    ProcessEntry32 entry{};
    entry.dwSize = sizeof entry;
    for (int more = process_list.Process32First(snapshot, &entry); more;
         more = process_list.Process32Next(snapshot, &entry)) {
        Name running = base_name(process_list, separators.exe_file, entry.szExeFile, exe_file_length(entry));
        if (same_name(process_list, running, wanted)) return 1;
    }
    return 0;
}

}  // namespace parvello
