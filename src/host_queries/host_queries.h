// The host queries: the processor identification text, a file's version and
// whether a program is running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cpuid.h"
#include "base/heap.h"
#include "platform/process_list.h"
#include "platform/version_info.h"

namespace parvello {

// The vendor, "-" and 32 digits, with the terminator.
constexpr std::size_t cpuid_text_capacity = 46;

// Writes the identification text from leaves 0, 1 and 3 into out, NUL
// terminated, and answers its length (33 to 45).
std::size_t cpuid_text(Cpuid& cpuid, char (&out)[cpuid_text_capacity]) noexcept;

// Writes the four file-version parts of path into the slots when its version
// information holds a fixed record; 1 once the information was read, 0 with
// the slots untouched otherwise.
std::int32_t app_version(VersionInfo& version_info, Heap& heap, const char* path, std::uint16_t* part1,
                         std::uint16_t* part2, std::uint16_t* part3, std::uint16_t* part4) noexcept;

// 1 when a process of the snapshot has the base name of name, ASCII letters
// compared without case; 0 otherwise and for a null or empty name. Base
// names follow the platform's separators, a character at a time.
std::int32_t program_run(ProcessList& process_list, const char* name) noexcept;

}  // namespace parvello
