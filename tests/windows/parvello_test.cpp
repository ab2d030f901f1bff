// doctest's implementation and what the Windows test programs share.
#define DOCTEST_CONFIG_IMPLEMENT
#include "parvello_test.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace parvello_test {

namespace {
int skips = 0;

void put_environment(const std::string& name, const std::string& value) {
    _putenv((name + "=" + value).c_str());
    // The C runtime keeps the zone it last parsed, so a changed TZ has no effect on conversions
    // until this call.
    if (name == "TZ") _tzset();
}
}  // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    // Copied before the variable is changed, since the pointer getenv returns may not outlive that
    // change.
    if (const char* old = std::getenv(name)) old_ = old;
    put_environment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    put_environment(name_, old_);
}

std::string module_path(HMODULE module) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A path that does not fit returns the full buffer size, so that length counts as failure and
    // gives an empty string.
    return length && length < sizeof path ? std::string(path, length) : std::string();
}

std::string dll_path() {
    char named[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("PARVELLO_DLL", named, sizeof named);
    // For a value too long for the buffer the call returns the size needed, so it falls through to
    // the default as an unset one does.
    if (length && length < sizeof named) return named;
    std::string own = module_path(nullptr);
    // With no separator, npos + 1 wraps to 0 and the bare file name remains.
    return own.substr(0, own.find_last_of("\\/") + 1) + "Parvello.dll";
}

HMODULE load_parvello() {
    return LoadLibraryA(dll_path().c_str());
}

TestPrinter test_printer() {
    char chosen[256];
    DWORD length = GetEnvironmentVariableA("PARVELLO_TEST_PRINTER", chosen, sizeof chosen);
    if (length && length < sizeof chosen) return {chosen, true};
    return {sample_printer, false};
}

void count_skip() {
    ++skips;
}

int run(int argc, char** argv) {
    doctest::Context context(argc, argv);
    int result = context.run();
    // Failures outrank skips: result 1 with two skips returns 1, result 0 with two skips returns
    // 77.
    if (context.shouldExit() || result != 0 || skips == 0) return result;
    std::printf("[parvello] %d skipped here, each with its reason above\n", skips);
    return skipped_exit_code;
}

}  // namespace parvello_test
