// The identification text as a test builds it from its own CPUID
// instructions, in the same process as the library: the vendor, "-", EDX and
// EAX of leaf 1, EDX and ECX of leaf 3. Only this is what the library must
// format; what the processor is called elsewhere (/proc/cpuinfo, the
// system's own records) may differ, under valgrind or a hypervisor.
#pragma once

#include <cpuid.h>

#include <cstdio>
#include <cstring>
#include <string>

inline std::string cpuid_text_from_instructions() {
    unsigned eax, ebx, ecx, edx;
    char vendor[13] = {};
    // Sub-leaf 0 for every leaf, as the library asks.
    __cpuid_count(0, 0, eax, ebx, ecx, edx);
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    unsigned a1, b1, c1, d1, a3, b3, c3, d3;
    __cpuid_count(1, 0, a1, b1, c1, d1);
    __cpuid_count(3, 0, a3, b3, c3, d3);
    char text[64];
    std::snprintf(text, sizeof text, "%s-%08X%08X%08X%08X", vendor, d1, a1, d3, c3);
    return text;
}
