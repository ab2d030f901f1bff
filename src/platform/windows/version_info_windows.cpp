// VersionInfo over the system's version-information functions.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "base/little_endian.h"
#include "platform/version_info.h"
#include "platform/windows/pinned_module.h"
#include "platform/windows/unwind_guard.h"

namespace parvello {

namespace {

// The UTF-16 units of the longest Windows path, its terminator included.
constexpr std::size_t longest_path_units = 32767;

// Whether path, converted from the ANSI code page as the A functions convert
// it, is longer than any Windows path. Wine's version functions then fault:
// their conversion fails, and they go on without the name.
bool longer_than_any_path(const char* path) noexcept {
    // No character is less than a byte or more than a unit.
    if (strnlen(path, longest_path_units) < longest_path_units) return false;
    CPINFO code_page;
    if (GetCPInfo(CP_ACP, &code_page) && code_page.MaxCharSize == 1) return true;
    int units = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    return units <= 0 || static_cast<std::size_t>(units) > longest_path_units;
}

using SizeFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
using ReadFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);

struct VersionCalls {
    SizeFn size;
    ReadFn read;
    QueryFn query;
};

// version.dll's three functions. The DLL does not import it, so that its
// load maps no module but those every process has; the first call that
// needs them loads it, pinned for the rest of the process. Every finder
// stores the same pointers, so no call waits for another; a call that finds
// them not yet stored looks them up itself.
std::atomic<SizeFn> size_call{nullptr};
std::atomic<ReadFn> read_call{nullptr};
std::atomic<QueryFn> query_call{nullptr};

template <typename Fn>
Fn function_of(HMODULE module, const char* name) noexcept {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// False when version.dll cannot be loaded or lacks one of them.
bool find_version_calls(VersionCalls& calls) noexcept {
    calls = {size_call.load(std::memory_order_acquire), read_call.load(std::memory_order_acquire),
             query_call.load(std::memory_order_acquire)};
    if (calls.size && calls.read && calls.query) return true;
    HMODULE version = load_pinned_module(L"version.dll");
    if (!version) return false;
    calls = {function_of<SizeFn>(version, "GetFileVersionInfoSizeA"),
             function_of<ReadFn>(version, "GetFileVersionInfoA"), function_of<QueryFn>(version, "VerQueryValueA")};
    if (!calls.size || !calls.read || !calls.query) return false;
    size_call.store(calls.size, std::memory_order_release);
    read_call.store(calls.read, std::memory_order_release);
    query_call.store(calls.query, std::memory_order_release);
    return true;
}

// The system's version functions fault, rather than fail, on some files (a
// resource that claims more than the file or its image holds): each runs
// catching faults, and a fault answers as a failed call.
struct SizeCall {
    SizeFn function;
    const char* path;
    DWORD handle;
    DWORD size;
};

struct ReadCall {
    ReadFn function;
    const char* path;
    DWORD handle;
    DWORD size;
    void* block;
    BOOL read;
};

struct QueryCall {
    QueryFn function;
    const void* block;
    const char* sub_block;
    void** location;
    UINT length;
    BOOL found;
};

// The header of a version block: its length in bytes, its value's length,
// and (in the 32-bit layout) whether the value is text.
constexpr std::uint32_t block_header_bytes = 6;

// Whether VerQueryValueA may be handed the block: the query walks it by its
// header, and the A query writes its ANSI copy of a text value past the
// header's length, as much again. So the header's length must lie within
// the block, and the root's value be no text in the 32-bit layout, whose
// byte 4 is no printable character (the 16-bit layout keeps its key there,
// and its A query converts nothing). The system reports a block shorter
// than its header claims for a resource of a few bytes, or whose size
// wraps around the doubling of its size query.
bool header_fits(const unsigned char* block, std::uint32_t size) noexcept {
    if (size < block_header_bytes) return false;
    std::uint16_t length = read_le16(block);
    if (length < block_header_bytes || length > size) return false;
    bool layout_16 = block[4] >= 0x20 && block[4] < 0x7F;
    return layout_16 || read_le16(block + 4) == 0;
}

class SystemVersionInfo final : public VersionInfo {
public:
    std::uint32_t GetFileVersionInfoSizeA(const char* path, VersionHandle* handle) noexcept override {
        VersionCalls calls{};
        SizeCall call{nullptr, path, 0, 0};
        if (!longer_than_any_path(path) && find_version_calls(calls)) {
            call.function = calls.size;
            if (!call_catching_faults(ask_size, &call)) call.size = 0;
        }
        if (handle) handle->set_value(call.handle);
        return call.size;
    }

    // The block is zeroed first: the system writes only as much of it as
    // it read. A header that does not fit leaves it zeroed, a block that
    // VerQueryValueA below finds no root in.
    int GetFileVersionInfoA(const char* path, VersionHandle& handle, std::uint32_t size,
                            void* block) noexcept override {
        std::memset(block, 0, size);
        VersionCalls calls{};
        if (longer_than_any_path(path) || !find_version_calls(calls)) return 0;
        ReadCall call{calls.read, path, handle.value(), size, block, FALSE};
        if (!call_catching_faults(ask_block, &call) || !call.read) {
            std::memset(block, 0, size);
            return 0;
        }
        if (!header_fits(static_cast<const unsigned char*>(block), size)) std::memset(block, 0, size);
        return 1;
    }

    // A block whose header's length is 0 holds no root: the system is not asked.
    int VerQueryValueA(const void* block, const char* sub_block, void** location,
                       std::uint32_t* length) noexcept override {
        if (length) *length = 0;
        VersionCalls calls{};
        if (read_le16(static_cast<const unsigned char*>(block)) == 0 || !find_version_calls(calls)) return 0;
        QueryCall call{calls.query, block, sub_block, location, 0, FALSE};
        if (!call_catching_faults(ask_value, &call)) return 0;
        if (length) *length = call.length;
        return call.found;
    }

private:
    static void ask_size(void* context) noexcept {
        auto& call = *static_cast<SizeCall*>(context);
        call.size = call.function(call.path, &call.handle);
    }
    static void ask_block(void* context) noexcept {
        auto& call = *static_cast<ReadCall*>(context);
        call.read = call.function(call.path, call.handle, call.size, call.block);
    }
    static void ask_value(void* context) noexcept {
        auto& call = *static_cast<QueryCall*>(context);
        call.found = call.function(call.block, call.sub_block, call.location, &call.length);
    }
};
}  // namespace

VersionInfo& system_version_info() noexcept {
    static SystemVersionInfo version_info;
    return version_info;
}

}  // namespace parvello
