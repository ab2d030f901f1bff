// The processor identification text.
#include <cstring>

#include "base/hex_text.h"
#include "host_queries/host_queries.h"
#include "base/little_endian.h"

namespace parvello {

std::size_t cpuid_text(Cpuid& cpuid, char (&out)[cpuid_text_capacity]) noexcept {
    // No leaf is tested first: the highest leaf and the serial-number flag
    // are not consulted, and what comes back is formatted as it is.
    CpuidRegisters vendor_leaf = cpuid.cpuid(0, 0);
    // Each register's bytes lowest-order first: the order in which the
    // vendor identification is spelt.
    char vendor[13];
    auto* bytes = reinterpret_cast<unsigned char*>(vendor);
    write_le32(bytes, vendor_leaf.ebx);
    write_le32(bytes + 4, vendor_leaf.edx);
    write_le32(bytes + 8, vendor_leaf.ecx);
    vendor[12] = '\0';

    // "%s-": the vendor up to its first zero byte.
    std::size_t length = std::strlen(vendor);
    std::memcpy(out, vendor, length);
    out[length++] = '-';

    CpuidRegisters version_leaf = cpuid.cpuid(1, 0);
    format_hex8(version_leaf.edx, out + length);
    format_hex8(version_leaf.eax, out + length + 8);
    length += 16;

    CpuidRegisters serial_leaf = cpuid.cpuid(3, 0);
    format_hex8(serial_leaf.edx, out + length);
    format_hex8(serial_leaf.ecx, out + length + 8);
    length += 16;

    out[length] = '\0';
    return length;
}

}  // namespace parvello
