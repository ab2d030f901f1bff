// The Tool Help process snapshot over /proc.
#include "platform/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/heap.h"

namespace parvello {

namespace {

// The names of every process at one instant, each NUL-terminated, one after
// another, and where the reading has got to.
class Snapshot {
public:
    explicit Snapshot(Heap& heap) noexcept : heap_(heap) {}
    ~Snapshot() { heap_.release(names_); }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    bool add(const char* name, std::size_t length) noexcept;
    bool next(ProcessEntry32* entry) noexcept;
    void rewind() noexcept { cursor_ = 0; }

private:
    Heap& heap_;
    char* names_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
    std::size_t cursor_ = 0;
};

bool Snapshot::add(const char* name, std::size_t length) noexcept {
    if (length > sizeof(ProcessEntry32::szExeFile) - 1) length = sizeof(ProcessEntry32::szExeFile) - 1;
    if (room_ - size_ < length + 1) {
        std::size_t room = room_ ? room_ * 2 : 16384;
        while (room - size_ < length + 1) room *= 2;
        auto* names = static_cast<char*>(heap_.allocate(room));
        if (!names) return false;
        if (size_) std::memcpy(names, names_, size_);
        heap_.release(names_);
        names_ = names;
        room_ = room;
    }
    std::memcpy(names_ + size_, name, length);
    names_[size_ + length] = '\0';
    size_ += length + 1;
    return true;
}

bool Snapshot::next(ProcessEntry32* entry) noexcept {
    if (!entry || cursor_ >= size_) return false;
    std::size_t length = std::strlen(names_ + cursor_);
    std::memcpy(entry->szExeFile, names_ + cursor_, length + 1);
    cursor_ += length + 1;
    return true;
}

bool is_process_id(const char* name) noexcept {
    if (!*name) return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

// The file name of the process's executable; its comm where the link
// cannot be read (kernel threads, processes of other users). comm keeps
// only 15 characters, so the link comes first.
std::size_t process_name(int proc, const char* id, char* name, std::size_t room) noexcept {
    char path[64];
    std::size_t id_length = std::strlen(id);
    if (id_length > sizeof path - 8) return 0;
    // The suffix copied next brings the terminator.
    std::memcpy(path, id, id_length);  // NOLINT(bugprone-not-null-terminated-result)

    std::memcpy(path + id_length, "/exe", 5);
    ssize_t length = readlinkat(proc, path, name, room);
    if (length > 0 && static_cast<std::size_t>(length) < room) {
        static const char deleted[] = " (deleted)";
        constexpr std::size_t deleted_length = sizeof deleted - 1;
        auto end = static_cast<std::size_t>(length);
        if (end > deleted_length && std::memcmp(name + end - deleted_length, deleted, deleted_length) == 0)
            end -= deleted_length;
        std::size_t start = end;
        while (start > 0 && name[start - 1] != '/') --start;
        std::memmove(name, name + start, end - start);
        return end - start;
    }

    std::memcpy(path + id_length, "/comm", 6);
    int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    length = read(fd, name, room);
    close(fd);
    if (length <= 0) return 0;
    auto end = static_cast<std::size_t>(length);
    if (name[end - 1] == '\n') --end;
    return end;
}

class DirectoryOwner {
public:
    explicit DirectoryOwner(DIR* directory) noexcept : directory_(directory) {}
    ~DirectoryOwner() {
        if (directory_) closedir(directory_);
    }
    DirectoryOwner(const DirectoryOwner&) = delete;
    DirectoryOwner& operator=(const DirectoryOwner&) = delete;
    DIR* get() const noexcept { return directory_; }

private:
    DIR* directory_;
};

Snapshot* take_snapshot(Heap& heap) noexcept {
    DirectoryOwner proc(opendir("/proc"));
    if (!proc.get()) return nullptr;
    void* memory = heap.allocate(sizeof(Snapshot));
    if (!memory) return nullptr;
    auto* snapshot = new (memory) Snapshot(heap);

    int proc_fd = dirfd(proc.get());
    char name[4096];
    // glibc's readdir is safe across threads for streams of their own.
    while (dirent* entry = readdir(proc.get())) {  // NOLINT(concurrency-mt-unsafe)
        if (!is_process_id(entry->d_name)) continue;
        // A process that ended since the listing has no name left; it is
        // no longer running, so it is left out.
        std::size_t length = process_name(proc_fd, entry->d_name, name, sizeof name);
        if (length == 0) continue;
        if (!snapshot->add(name, length)) {
            snapshot->~Snapshot();
            heap.release(memory);
            return nullptr;
        }
    }
    return snapshot;
}

class ProcSnapshot final : public ProcessList {
public:
    SnapshotHandle CreateToolhelp32Snapshot(SnapshotContent flags, std::uint32_t) noexcept override {
        if (flags != SnapshotContent::processes) return invalid_snapshot();
        Snapshot* snapshot = take_snapshot(system_heap());
        return snapshot ? static_cast<SnapshotHandle>(snapshot) : invalid_snapshot();
    }

    int Process32First(SnapshotHandle handle, ProcessEntry32* entry) noexcept override {
        Snapshot* snapshot = from_handle(handle);
        if (!snapshot || !entry || entry->dwSize < sizeof(ProcessEntry32)) return 0;
        snapshot->rewind();
        return snapshot->next(entry);
    }

    int Process32Next(SnapshotHandle handle, ProcessEntry32* entry) noexcept override {
        Snapshot* snapshot = from_handle(handle);
        if (!snapshot || !entry || entry->dwSize < sizeof(ProcessEntry32)) return 0;
        return snapshot->next(entry);
    }

    int CloseHandle(SnapshotHandle handle) noexcept override {
        Snapshot* snapshot = from_handle(handle);
        if (!snapshot) return 0;
        snapshot->~Snapshot();
        system_heap().release(snapshot);
        return 1;
    }

private:
    static Snapshot* from_handle(SnapshotHandle handle) noexcept {
        if (!handle || handle == invalid_snapshot()) return nullptr;
        return static_cast<Snapshot*>(handle);
    }
};

}  // namespace

ProcessList& system_process_list() noexcept {
    static ProcSnapshot process_list;
    return process_list;
}

}  // namespace parvello
