// The floor of the benchmarks: a library with one export that does nothing
// but answer its argument. Loading it costs what any library costs; calling
// it costs what any exported call costs.
#include <cstdint>

#ifdef _WIN32
#define MINIMAL_EXPORT extern "C" __declspec(dllexport)
#define MINIMAL_CALL __stdcall
#else
#define MINIMAL_EXPORT extern "C" __attribute__((visibility("default")))
#define MINIMAL_CALL
#endif

MINIMAL_EXPORT std::int32_t MINIMAL_CALL minimal_call(std::int32_t value) {
    return value;
}
