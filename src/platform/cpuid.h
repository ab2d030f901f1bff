// The x86 processor identification instruction.
#pragma once

#include <cstdint>

namespace parvello {

struct CpuidRegisters {
    std::uint32_t eax, ebx, ecx, edx;
};

class Cpuid {
public:
    // The registers the instruction answers for a leaf, with ECX on entry
    // set to sub_leaf.
    virtual CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t sub_leaf) noexcept = 0;

protected:
    ~Cpuid() = default;
};

Cpuid& system_cpuid() noexcept;

}  // namespace parvello
