// GetAppVersion's logic over a file, its slots preset so that one left
// alone shows; nothing may stay open or held.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "failing_heap.h"
#include "failing_os_calls.h"
#include "host_queries/host_queries.h"
#include "platform/linux/version_info_linux.h"

namespace parvello::testing {

constexpr std::uint16_t sentinel = 0xBEEF;

struct Answer {
    std::int32_t result;
    std::uint16_t parts[4];
};

inline Answer query(const std::string& path, FailingOsCalls& calls, Heap& heap) {
    PeVersionInfo version(calls);
    Answer a{-1, {sentinel, sentinel, sentinel, sentinel}};
    a.result = app_version(version, heap, path.c_str(), &a.parts[0], &a.parts[1], &a.parts[2], &a.parts[3]);
    EXPECT_EQ(calls.still_open(), 0) << path;
    return a;
}

inline Answer query(const std::string& path) {
    FailingOsCalls calls;
    FailingHeap heap;
    Answer a = query(path, calls, heap);
    EXPECT_EQ(heap.held(), 0) << path;
    return a;
}

}  // namespace parvello::testing
