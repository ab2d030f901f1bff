#include "platform/linux/version_info_linux.h"

#include <cstring>
#include <type_traits>

#include "platform/linux/byte_sources.h"
#include "formats/pe_version_reader.h"

namespace parvello {

std::uint32_t PeVersionInfo::GetFileVersionInfoSizeA(const char* path, VersionHandle* handle) noexcept {
    if (handle) {
        handle->reset();
        handle->set_value(0);
    }
    // cppcheck-suppress unassignedVariable ; filled by the source's reads
    pe::FileSource::Window own_window;
    pe::FileSource file(calls_, path, handle ? handle->read_ahead() : own_window);
    pe::ResourceLocation where{};
    if (!file.valid() || !pe::find_version_resource(file, &where)) return 0;
    if (handle) handle->kept() = {this, file.release(), where.offset, where.size};
    return where.size;
}

int PeVersionInfo::GetFileVersionInfoA(const char* path, VersionHandle& handle, std::uint32_t size,
                                       void* block) noexcept {
    if (!block) return 0;
    const VersionHandle::Kept& kept = handle.kept();
    if (kept.keeper == this) {
        // The file as the size query found it: the resource ends inside it,
        // and often inside what the size query read of it.
        pe::FileSource file(calls_, kept.file, kept.offset + kept.size, handle.read_ahead());
        return pe::read_version_block(file, {kept.offset, kept.size}, block, size);
    }
    pe::FileSource file(calls_, path, handle.read_ahead());
    pe::ResourceLocation where{};
    if (!file.valid() || !pe::find_version_resource(file, &where)) return 0;
    return pe::read_version_block(file, where, block, size);
}

int PeVersionInfo::VerQueryValueA(const void* block, const char* sub_block, void** location,
                                  std::uint32_t* length) noexcept {
    if (!block || !sub_block || !location || std::strcmp(sub_block, "\\") != 0) return 0;
    const void* record = nullptr;
    std::uint32_t record_length = 0;
    if (!pe::find_fixed_file_info(block, &record, &record_length)) return 0;
    // The platform's signature hands out a writable pointer into the caller's block.
    *location = const_cast<void*>(record);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    if (length) *length = record_length;
    return 1;
}

void PeVersionInfo::release(VersionHandle::Kept& kept) noexcept {
    UniqueFd file(calls_, kept.file);
    kept = {};
}

namespace {
// Made as the library loads, from the platform's calls, which need no
// making; nothing of it runs at unload.
PeVersionInfo version_info(system_os_calls());
static_assert(std::is_trivially_destructible_v<PeVersionInfo>);
}  // namespace

VersionInfo& system_version_info() noexcept {
    return version_info;
}

}  // namespace parvello
