// Where tests and benchmarks make their scratch files: TMPDIR, as other
// tools take it, or /tmp when it is unset.
#pragma once

#include <cstdlib>
#include <string>

namespace parvello::testing {

// pattern, a name ending in XXXXXX for mkdtemp or mkstemps, in that folder.
inline std::string temp_pattern(const std::string& pattern) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + pattern;
}

}  // namespace parvello::testing
