// Page size keywords that all fall into one bucket of a table indexed by
// the low bits of their 32-bit FNV-1a hash: each of a run of positions
// takes one of two blocks of three letters that lead the low bits from the
// same state to the same state. The PPD reader keeps no such table (its
// index is an ordered list of keywords), so the collisions no longer aim
// at anything: what is left is many distinct keywords of one length, many
// of them sharing all but their last block, a second set beside plain ones
// for reading many forms in any order.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fnv1a.h"

namespace parvello::testing {

inline std::vector<std::string> colliding_keywords(std::size_t count, unsigned low_bits = 20) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::uint32_t mask = (std::uint32_t{1} << low_bits) - 1;
    std::uint32_t state = fnv1a_offset_basis;
    std::vector<std::pair<std::string, std::string>> blocks;
    while ((std::size_t{1} << blocks.size()) < count) {
        std::unordered_map<std::uint32_t, std::string> seen;
        bool found = false;
        for (const char* a = letters; *a && !found; ++a)
            for (const char* b = letters; *b && !found; ++b)
                for (const char* c = letters; *c && !found; ++c) {
                    std::uint32_t next = fnv1a_step(fnv1a_step(fnv1a_step(state, *a), *b), *c);
                    std::string block{*a, *b, *c};
                    auto [at, added] = seen.emplace(next & mask, block);
                    if (!added) {
                        blocks.emplace_back(at->second, block);
                        state = next;
                        found = true;
                    }
                }
        if (!found) return {};
    }
    std::vector<std::string> keywords;
    for (std::size_t k = 0; k < count; ++k) {
        std::string keyword;
        for (std::size_t i = 0; i < blocks.size(); ++i) keyword += k >> i & 1 ? blocks[i].second : blocks[i].first;
        keywords.push_back(keyword);
    }
    return keywords;
}

}  // namespace parvello::testing
