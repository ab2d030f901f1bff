// The processor identification text.
#include <cstring>

#include "frame/hex_text.h"
#include "host/host_queries.h"

namespace parvello {

namespace {
// A register's four bytes, lowest-order first: the order in which the
// vendor identification is spelt.
void put_register(std::uint32_t value, char* out) noexcept {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
}  // namespace

std::size_t cpuid_text(Cpuid& cpuid, char (&out)[cpuid_text_room]) noexcept {
    // No leaf is tested first: the highest leaf and the serial-number flag
    // are not consulted, and what comes back is formatted as it is.
    CpuidRegisters vendor_leaf = cpuid.cpuid(0, 0);
    char vendor[13];
    put_register(vendor_leaf.ebx, vendor);
    put_register(vendor_leaf.edx, vendor + 4);
    put_register(vendor_leaf.ecx, vendor + 8);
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
