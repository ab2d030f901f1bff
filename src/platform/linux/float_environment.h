// The floating-point environment of a call that computes in floating point.
#pragma once

#include <cstdint>

namespace parvello {

// While it lives, the calling thread computes in the processor's default
// environment, as a program starts: rounding to nearest, no trap enabled,
// no flag raised (and on x86 the x87's extended precision, no flushing of
// tiny values to zero). When it goes, the caller's environment is back as
// it was, its flags too: what the call raised is not the caller's.
//
// Written for each processor rather than with <fenv.h>: glibc keeps those
// functions in libm, which this library would otherwise need for them
// alone.
class DefaultFloatEnvironment {
public:
    DefaultFloatEnvironment() noexcept;
    ~DefaultFloatEnvironment();
    DefaultFloatEnvironment(const DefaultFloatEnvironment&) = delete;
    DefaultFloatEnvironment& operator=(const DefaultFloatEnvironment&) = delete;

private:
#if defined(__i386__) || defined(__x86_64__)
    // The x87's environment as fnstenv stores it (28 bytes); on x86-64 the
    // SSE control and status register too. A 32-bit build computes on the
    // x87 alone and leaves the SSE register as the caller has it.
    std::uint32_t x87_[7] = {};
#if defined(__x86_64__)
    std::uint32_t mxcsr_ = 0;
#endif
#elif defined(__aarch64__)
    std::uint64_t fpcr_ = 0, fpsr_ = 0;
#else
// cppcheck-suppress preprocessorErrorDirective
#error "the floating-point environment of this processor"
#endif
};

}  // namespace parvello
