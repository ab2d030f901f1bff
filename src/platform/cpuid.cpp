#include "platform/cpuid.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace parvello {

namespace {
class ProcessorCpuid final : public Cpuid {
public:
    CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t sub_leaf) noexcept override {
        CpuidRegisters r{};
#if defined(__i386__) || defined(__x86_64__)
        // No presence test: every processor this runs on has the instruction,
        // and whatever it answers for a leaf it lacks is the answer.
        __cpuid_count(leaf, sub_leaf, r.eax, r.ebx, r.ecx, r.edx);
#else
        // A processor family without the instruction: every leaf answers
        // zeros, which makes an empty vendor and 32 zero digits.
        (void)leaf;
        (void)sub_leaf;
#endif
        return r;
    }
};
}  // namespace

Cpuid& system_cpuid() noexcept {
    static ProcessorCpuid cpuid;
    return cpuid;
}

}  // namespace parvello
