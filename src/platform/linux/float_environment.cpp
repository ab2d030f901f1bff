#include "platform/linux/float_environment.h"

namespace parvello {

#if defined(__i386__) || defined(__x86_64__)

namespace {
// All SSE exceptions masked, flags clear, rounding to nearest.
constexpr std::uint32_t default_mxcsr = 0x1F80;
}  // namespace

DefaultFloatEnvironment::DefaultFloatEnvironment() noexcept {
    // fninit: all x87 exceptions masked, flags clear, rounding to nearest,
    // extended precision; the register stack is empty between calls.
    asm volatile("fnstenv %0\n\tfninit"
                 : "=m"(x87_)
                 :
                 : "memory");
#if defined(__x86_64__)
    asm volatile("stmxcsr %0\n\tldmxcsr %1"
                 : "=m"(mxcsr_)
                 : "m"(default_mxcsr)
                 : "memory");
#endif
}

DefaultFloatEnvironment::~DefaultFloatEnvironment() {
#if defined(__x86_64__)
    asm volatile("ldmxcsr %0"
                 :
                 : "m"(mxcsr_)
                 : "memory");
#endif
    asm volatile("fldenv %0"
                 :
                 : "m"(x87_)
                 : "memory");
}

#elif defined(__aarch64__)

DefaultFloatEnvironment::DefaultFloatEnvironment() noexcept {
    // FPCR 0: rounding to nearest, no trap, no flushing to zero.
    asm volatile("mrs %0, fpcr\n\tmrs %1, fpsr\n\tmsr fpcr, xzr\n\tmsr fpsr, xzr"
                 : "=r"(fpcr_), "=r"(fpsr_)
                 :
                 : "memory");
}

DefaultFloatEnvironment::~DefaultFloatEnvironment() {
    asm volatile("msr fpsr, %0\n\tmsr fpcr, %1"
                 :
                 : "r"(fpsr_), "r"(fpcr_)
                 : "memory");
}

#endif

}  // namespace parvello
