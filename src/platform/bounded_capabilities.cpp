/*
 * Counts the list first, then has the spooler fill the caller's buffer directly when the count
 * fits, or a temporary heap block when it doesn't.
 */
#include "platform/bounded_capabilities.h"

#include <cstring>

namespace parvello {

std::int32_t bounded_query(UnboundedCapabilities& spooler, Heap& heap, const char* device, const char* port,
                           PaperCapability capability, char* output, std::uint32_t output_entries) noexcept {
    if (!output) return spooler.query(device, port, capability, nullptr);
    std::int32_t entries = spooler.query(device, port, capability, nullptr);
    if (entries < 0) return entries;
    if (static_cast<std::uint32_t>(entries) <= output_entries) return spooler.query(device, port, capability, output);

    std::size_t entry = entry_bytes(capability);
    HeapBlock whole(heap, array_bytes(static_cast<std::size_t>(entries), entry));
    if (!whole) return no_memory_for_capability;
    // Whatever the spooler leaves unwritten reaches output as zeros, not stale heap bytes.
    whole.clear();
    std::int32_t answer = spooler.query(device, port, capability, reinterpret_cast<char*>(whole.data()));
    // Never reads past the block, as entries exceeds output_entries here: with 10 counted and room
    // for 4, 4 are copied.
    std::memcpy(output, whole.data(), output_entries * entry);
    return answer;
}

}  // namespace parvello
