// An environment variable set for the length of a scope, and put back as
// it was after. TZ is read again at once (tzset), either way.
#pragma once

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace parvello::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
        if (std::strcmp(name, "TZ") == 0) tzset();
    }
    ~ScopedEnvironment() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
        if (std::strcmp(name_, "TZ") == 0) tzset();
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace parvello::testing
