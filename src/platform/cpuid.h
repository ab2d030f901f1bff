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

// The instruction itself, where the calling thread can run it, as runs()
// says at each query. Where it cannot (a processor family without it, or a
// thread under the kernel's CPUID faulting, which turns the instruction
// into SIGSEGV), every leaf answers zeros, which makes an empty vendor and
// 32 zero digits.
class ProcessorCpuid final : public Cpuid {
public:
    using Runs = bool (*)() noexcept;
    explicit constexpr ProcessorCpuid(Runs runs) noexcept : runs_(runs) {}

    CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t sub_leaf) noexcept override;

private:
    Runs runs_;
};

// Whether the calling thread can run the instruction now: false where the
// processor family has none, and natively under CPUID faulting
// (arch_prctl ARCH_SET_CPUID), which a host may turn on for any thread.
bool cpuid_runs_here() noexcept;

Cpuid& system_cpuid() noexcept;

}  // namespace parvello
