#include "platform/linux/process_list_linux.h"

#include <fcntl.h>
#include <limits.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "base/text_span.h"

namespace parvello {

namespace {

// The head of a snapshot's block; the names follow it, each NUL-terminated.
struct ProcessNames {
    std::size_t capacity;  // bytes for names after the head
    std::size_t size;      // bytes of names so far
    std::size_t cursor;    // the next name to read
};

char* names_of(ProcessNames* head) noexcept {
    return reinterpret_cast<char*>(head + 1);
}

const char* names_of(const ProcessNames* head) noexcept {
    return reinterpret_cast<const char*>(head + 1);
}

// A snapshot's block, given back to the heap it came from.
using UniqueNames = UniqueHandle<Heap, ProcessNames*, &Heap::release, nullptr>;

// A block with capacity for that many bytes of names, holding those of from.
UniqueNames allocate_names(Heap& heap, std::size_t capacity, const ProcessNames* from) noexcept {
    void* block = heap.allocate(sizeof(ProcessNames) + capacity);
    if (!block) return {};
    ProcessNames head{capacity, from ? from->size : 0, 0};
    // memcpy starts the head's lifetime in the heap's bytes.
    std::memcpy(block, &head, sizeof head);
    auto* names = static_cast<ProcessNames*>(block);
    if (from && from->size) std::memcpy(names_of(names), names_of(from), from->size);
    return UniqueNames(heap, names);
}

bool add_name(Heap& heap, UniqueNames& list, const char* name, std::size_t length) noexcept {
    if (length > sizeof(ProcessEntry32::szExeFile) - 1) length = sizeof(ProcessEntry32::szExeFile) - 1;
    ProcessNames* names = list.get();
    if (names->capacity - names->size < length + 1) {
        std::size_t capacity = names->capacity * 2;
        while (capacity - names->size < length + 1) capacity *= 2;
        UniqueNames larger = allocate_names(heap, capacity, names);
        if (!larger) return false;
        list = std::move(larger);
        names = list.get();
    }
    std::memcpy(names_of(names) + names->size, name, length);
    names_of(names)[names->size + length] = '\0';
    names->size += length + 1;
    return true;
}

bool is_process_id(const char* name) noexcept {
    if (!*name) return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

enum class Found {
    name,
    none,
    failure,
};

// The process ended since the listing, or is hidden from this user: it is
// left out. Anything else leaves the list incomplete.
Found without_name(int error) noexcept {
    return error == ENOENT || error == ESRCH || error == EACCES || error == EPERM ? Found::none : Found::failure;
}

// comm keeps the first 15 bytes of the name the process was started by.
constexpr std::size_t comm_keeps = 15;
// The capacity after the id for the longest file name read there, terminated.
constexpr std::size_t leaf_capacity = sizeof "/cmdline";

class NameReader {
public:
    NameReader(OsCalls& calls, int proc, const char* id) noexcept : calls_(calls), proc_(proc) {
        std::size_t length = std::strlen(id);
        if (length > sizeof path_ - leaf_capacity) return;
        std::memcpy(path_, id, length);  // NOLINT(bugprone-not-null-terminated-result)
        id_length_ = length;
    }

    // The process's name into out, its length into *length.
    Found read(char (&out)[PATH_MAX], std::size_t* length) noexcept {
        if (!id_length_) return Found::none;
        // A link that cannot be read, whatever the reason (one too long for
        // PATH_MAX, a process gone or not this user's), leaves the other names.
        ssize_t link = calls_.readlinkat(proc_, path("/exe"), out, sizeof out);
        if (link > 0 && static_cast<std::size_t>(link) < sizeof out) {
            *length = exe_base_name(out, static_cast<std::size_t>(link));
            return Found::name;
        }

        // stat gives comm and whether the process has ended, in one read.
        char stat[1024];
        std::size_t stat_length = 0;
        Found found = read_file("/stat", stat, sizeof stat, &stat_length);
        if (found != Found::name) return found;
        const char* comm = nullptr;
        std::size_t comm_length = 0;
        if (!running_comm(stat, stat_length, &comm, &comm_length) || comm_length == 0) return Found::none;
        if (comm_length < comm_keeps) {
            std::memcpy(out, comm, comm_length);
            *length = comm_length;
            return Found::name;
        }

        // Perhaps cut short: argv[0] may give the whole name.
        std::size_t read_length = 0;
        found = read_file("/cmdline", out, sizeof out, &read_length);
        if (found != Found::name) return found;
        const void* end = std::memchr(out, '\0', read_length);
        if (!end) return Found::none;
        std::size_t argv0 = static_cast<std::size_t>(static_cast<const char*>(end) - out);
        std::size_t start = base_name_start(out, argv0);
        std::size_t base = argv0 - start;
        if (base < comm_keeps || base > NAME_MAX || std::memcmp(out + start, comm, comm_keeps) != 0)
            return Found::none;
        std::memmove(out, out + start, base);
        *length = base;
        return Found::name;
    }

private:
    const char* path(const char* leaf) noexcept {
        std::memcpy(path_ + id_length_, leaf, std::strlen(leaf) + 1);
        return path_;
    }

    // The comm of a stat line, "pid (comm) state ... num_threads ...", of a
    // process that has not ended: false for a zombie, whose only thread has
    // ended (a leader that ended before its other threads still runs).
    // comm may hold any byte, ')' too, so it ends at the last ')'.
    static bool running_comm(const char* stat, std::size_t length, const char** comm, std::size_t* comm_length) noexcept {
        const char* open = static_cast<const char*>(std::memchr(stat, '(', length));
        const char* close = nullptr;
        for (std::size_t k = length; k > 0 && !close; --k)
            if (stat[k - 1] == ')') close = stat + k - 1;
        if (!open || !close || close < open || stat + length - close < 4) return false;
        *comm = open + 1;
        *comm_length = static_cast<std::size_t>(close - open - 1);
        char state = close[2];
        if (state != 'Z' && state != 'X') return true;
        // num_threads is the 18th field after the state.
        const char* field = close + 2;
        const char* end = stat + length;
        for (int k = 0; k < 17 && field < end; ++k) {
            field = static_cast<const char*>(std::memchr(field, ' ', static_cast<std::size_t>(end - field)));
            if (!field) return false;
            ++field;
        }
        unsigned threads = 0;
        for (; field < end && *field >= '0' && *field <= '9' && threads <= 1; ++field)
            threads = threads * 10 + static_cast<unsigned>(*field - '0');
        return threads > 1;
    }

    // The link's text after its last "/".
    static std::size_t exe_base_name(char* name, std::size_t end) noexcept {
        std::size_t start = base_name_start(name, end);
        std::memmove(name, name + start, end - start);
        return end - start;
    }

    Found read_file(const char* leaf, char* out, std::size_t capacity, std::size_t* length) noexcept {
        UniqueFd fd(calls_, calls_.openat(proc_, path(leaf), O_RDONLY | O_CLOEXEC));
        if (!fd) return without_name(errno);
        ssize_t got = calls_.read(fd.get(), out, capacity);
        if (got < 0) return without_name(errno);
        if (got == 0) return Found::none;
        *length = static_cast<std::size_t>(got);
        return Found::name;
    }

    OsCalls& calls_;
    int proc_;
    char path_[64] = {};
    std::size_t id_length_ = 0;
};

UniqueNames take_snapshot(Heap& heap, OsCalls& calls) noexcept {
    UniqueDir proc(calls, calls.opendir("/proc"));
    if (!proc) return {};
    int proc_fd = calls.dirfd(proc.get());
    if (proc_fd < 0) return {};
    // 16 KiB of names first, some hundreds of processes; add_name doubles it when full.
    UniqueNames list = allocate_names(heap, 16384, nullptr);
    if (!list) return {};

    char name[PATH_MAX];
    for (;;) {
        errno = 0;
        dirent* entry = calls.readdir(proc.get());
        if (!entry) return errno == 0 ? std::move(list) : UniqueNames();
        if (!is_process_id(entry->d_name)) continue;
        std::size_t length = 0;
        switch (NameReader(calls, proc_fd, entry->d_name).read(name, &length)) {
        case Found::name:
            if (!add_name(heap, list, name, length)) return {};
            break;
        case Found::none: break;
        case Found::failure: return {};
        }
    }
}

ProcessNames* from_handle(SnapshotHandle handle) noexcept {
    if (!handle || handle == invalid_snapshot()) return nullptr;
    return static_cast<ProcessNames*>(handle);
}

int next_name(ProcessNames* names, ProcessEntry32* entry) noexcept {
    if (!names || !entry || entry->dwSize < sizeof(ProcessEntry32) || names->cursor >= names->size) return 0;
    const char* name = names_of(names) + names->cursor;
    std::size_t length = std::strlen(name);
    std::memcpy(entry->szExeFile, name, length + 1);
    names->cursor += length + 1;
    return 1;
}

}  // namespace

SnapshotHandle ProcProcessList::CreateToolhelp32Snapshot(SnapshotContent flags, std::uint32_t) noexcept {
    if (flags != SnapshotContent::processes) return invalid_snapshot();
    UniqueNames names = take_snapshot(heap_, calls_);
    return names ? static_cast<SnapshotHandle>(names.release()) : invalid_snapshot();
}

int ProcProcessList::Process32First(SnapshotHandle snapshot, ProcessEntry32* entry) noexcept {
    ProcessNames* names = from_handle(snapshot);
    if (names) names->cursor = 0;
    return next_name(names, entry);
}

int ProcProcessList::Process32Next(SnapshotHandle snapshot, ProcessEntry32* entry) noexcept {
    return next_name(from_handle(snapshot), entry);
}

int ProcProcessList::CloseHandle(SnapshotHandle snapshot) noexcept {
    ProcessNames* names = from_handle(snapshot);
    if (!names) return 0;
    heap_.release(names);
    return 1;
}

namespace {
// Made as the library loads, from the platform's objects, which need no
// making; nothing of it runs at unload.
ProcProcessList process_list(system_heap(), system_os_calls());
static_assert(std::is_trivially_destructible_v<ProcProcessList>);
}  // namespace

ProcessList& system_process_list() noexcept {
    return process_list;
}

}  // namespace parvello
