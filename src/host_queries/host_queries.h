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

// GetAppVersion (see parvello.h) over version_info, its block from heap;
// a null path asks nothing.
std::int32_t app_version(VersionInfo& version_info, Heap& heap, const char* path, std::uint16_t* part1,
                         std::uint16_t* part2, std::uint16_t* part3, std::uint16_t* part4) noexcept;

// IsProgramRun (see parvello.h) over a snapshot of process_list; an empty
// name, like a null one, answers 0. Base names follow the list's
// separators, a character at a time.
std::int32_t program_run(ProcessList& process_list, const char* name) noexcept;

}  // namespace parvello
