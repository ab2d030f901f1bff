#include "platform/cpuid.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#if defined(__linux__)
#include <asm/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#endif

namespace parvello {

CpuidRegisters ProcessorCpuid::cpuid(std::uint32_t leaf, std::uint32_t sub_leaf) noexcept {
    CpuidRegisters r{};
    if (!runs_()) return r;
#if defined(__i386__) || defined(__x86_64__)
    // No test of the leaves: every processor this runs on has the
    // instruction, and whatever it answers for a leaf it lacks is the answer.
    __cpuid_count(leaf, sub_leaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
    (void)sub_leaf;
#endif
    return r;
}

bool cpuid_runs_here() noexcept {
#if !defined(__i386__) && !defined(__x86_64__)
    return false;
#elif defined(__linux__)
    // 0 under faulting, 1 where the instruction runs; a kernel before 4.12
    // knows no such setting (EINVAL, -1) and never faults it. The setting
    // is the thread's own, so no other thread changes it between this and
    // the instruction.
    return syscall(SYS_arch_prctl, ARCH_GET_CPUID, 0) != 0;
#else
    return true;
#endif
}

Cpuid& system_cpuid() noexcept {
    static ProcessorCpuid cpuid(cpuid_runs_here);
    return cpuid;
}

}  // namespace parvello
