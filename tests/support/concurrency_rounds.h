// How long the concurrency tests go on: PARVELLO_CONCURRENCY_ROUNDS rounds
// (40 unless set; at least 1), which the presets where every instruction is
// slow lower.
#pragma once

#include <cstdlib>

namespace parvello::testing {

// The rounds, each of per_round steps.
inline int concurrency_rounds(int per_round = 1) {
    const char* setting = std::getenv("PARVELLO_CONCURRENCY_ROUNDS");
    const int rounds = setting ? std::atoi(setting) : 40;
    return (rounds > 0 ? rounds : 1) * per_round;
}

}  // namespace parvello::testing
