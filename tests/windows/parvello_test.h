// What the Windows test programs share: doctest without threads of its own
// (the win32 thread model has no std::mutex, so never CHECK on a worker
// thread: collect there, check on the main thread), the DLL under test, and
// checks skipped with a reason. They run the same on Windows and under Wine.
#pragma once

#define DOCTEST_CONFIG_NO_MULTITHREADING
#include <doctest/doctest.h>
#include <windows.h>

#include <string>

namespace parvello_test {

// A program that passed but could not run some checks here exits with this,
// which CTest reports as skipped.
constexpr int skipped_exit_code = 77;

// PARVELLO_DLL, or Parvello.dll in this program's own folder.
std::string dll_path();
// The DLL at dll_path(); null when it cannot be loaded.
HMODULE load_parvello();
// The path of the file a loaded module was mapped from.
std::string module_path(HMODULE module);

constexpr char sample_printer[] = "ParvelloSample";

// The printer PARVELLO_TEST_PRINTER names, which must then exist, or else
// the sample printer, whose checks are skipped where it is absent.
struct TestPrinter {
    std::string name;
    bool named;
};
TestPrinter test_printer();

// Counts checks left out here; PARVELLO_SKIP(reason) prints why at the caller's line.
void count_skip();

// doctest's run over argc/argv, with skipped_exit_code when nothing failed
// but something was skipped.
int run(int argc, char** argv);

template <typename Fn>
Fn get_export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// An export that must be there: the test case stops when it is not.
template <typename Fn>
Fn require_export(HMODULE module, const char* name) {
    Fn function = get_export<Fn>(module, name);
    bool found = function != nullptr;
    REQUIRE_MESSAGE(found, std::string(name) << " is not exported");
    return function;
}

// An environment variable of the C runtime set for the length of a scope,
// and put back as it was after; an empty value removes it, as _putenv
// does. TZ is read again at once (_tzset), either way.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::string old_;  // empty when it was not set: the C runtime keeps no empty value
};

// The DLL under test, loaded for the length of a test case.
class Dll {
public:
    Dll() : module_(load_parvello()) {
        DWORD error = GetLastError();
        REQUIRE_MESSAGE(module_ != nullptr, "cannot load " << dll_path() << ", error " << error);
    }
    ~Dll() { FreeLibrary(module_); }
    Dll(const Dll&) = delete;
    Dll& operator=(const Dll&) = delete;

    HMODULE module() const { return module_; }
    template <typename Fn>
    Fn require(const char* name) const {
        return require_export<Fn>(module_, name);
    }

private:
    HMODULE module_;
};

}  // namespace parvello_test

#define PARVELLO_SKIP(reason)           \
    do {                                \
        parvello_test::count_skip();    \
        MESSAGE("skipped: " << reason); \
    } while (false)
