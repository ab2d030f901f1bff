// The version-information functions over the PE reader, called as hosts of
// the platform's call them: each argument that may be null, a handle that
// keeps nothing, a file without a version.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "failing_os_calls.h"
#include "pe_builder.h"
#include "platform/linux/version_info_linux.h"
#include "temp_dir.h"

namespace parvello {
namespace {

using testing::FailingOsCalls;
using testing::TempDir;

TEST(PeVersionInfo, TheSizeAndTheBlockWithoutAKeptFile) {
    TempDir dir;
    const std::string file = dir.write("v.dll", testing::build_pe().bytes);
    const std::string none = dir.write("none.dll", std::vector<unsigned char>(512, 0));
    FailingOsCalls calls;
    {
        PeVersionInfo version(calls);
        EXPECT_EQ(version.GetFileVersionInfoSizeA(file.c_str(), nullptr), 92u) << "no handle to fill";
        VersionHandle handle;
        handle.set_value(7);
        EXPECT_EQ(version.GetFileVersionInfoSizeA(none.c_str(), &handle), 0u);
        EXPECT_EQ(handle.value(), 0u) << "the handle is 0 whatever the answer";
        EXPECT_EQ(version.GetFileVersionInfoSizeA(nullptr, &handle), 0u) << "no path";

        // A handle that keeps no file: the block is found afresh from the path.
        std::vector<unsigned char> block(92);
        VersionHandle empty;
        EXPECT_EQ(version.GetFileVersionInfoA(file.c_str(), empty, 92, nullptr), 0) << "no block";
        EXPECT_NE(version.GetFileVersionInfoA(file.c_str(), empty, 92, block.data()), 0);
        EXPECT_EQ(version.GetFileVersionInfoA(file.c_str(), empty, 5, block.data()), 0) << "below a root header";
        EXPECT_EQ(version.GetFileVersionInfoA(none.c_str(), empty, 92, block.data()), 0) << "no version";
        EXPECT_EQ(version.GetFileVersionInfoA(dir.path("missing.dll").c_str(), empty, 92, block.data()), 0);
    }
    EXPECT_EQ(calls.still_open(), 0);
}

// Only the root is served, and only from a block that holds one.
TEST(PeVersionInfo, TheRootIsTheOneValueServed) {
    TempDir dir;
    const std::string file = dir.write("v.dll", testing::build_pe().bytes);
    FailingOsCalls calls;
    PeVersionInfo version(calls);
    std::vector<unsigned char> block(92);
    {
        VersionHandle handle;
        ASSERT_EQ(version.GetFileVersionInfoSizeA(file.c_str(), &handle), 92u);
        ASSERT_NE(version.GetFileVersionInfoA(file.c_str(), handle, 92, block.data()), 0);
    }
    void* location = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(version.VerQueryValueA(block.data(), "\\", &location, &length), 1);
    EXPECT_EQ(length, pe::fixed_file_info_size);
    void* found = location;
    location = nullptr;
    EXPECT_EQ(version.VerQueryValueA(block.data(), "\\", &location, nullptr), 1) << "no length asked";
    EXPECT_EQ(location, found);

    const std::vector<unsigned char> empty(92, 0);
    const struct {
        const char* what;
        const void* block;
        const char* sub_block;
        void** location;
    } refused[] = {
        {"no block", nullptr, "\\", &location},
        {"no sub-block", block.data(), nullptr, &location},
        {"no location", block.data(), "\\", nullptr},
        {"a sub-block other than the root", block.data(), "\\StringFileInfo", &location},
        {"a block without the record", empty.data(), "\\", &location},
    };
    for (const auto& c : refused) EXPECT_EQ(version.VerQueryValueA(c.block, c.sub_block, c.location, &length), 0) << c.what;
}

// An adapter that keeps nothing of its own: the handle still empties what
// it was given when it goes.
TEST(VersionHandle, AKeeperWithoutAReleaseOfItsOwnIsEmptied) {
    class Plain final : public VersionInfo {
    public:
        std::uint32_t GetFileVersionInfoSizeA(const char*, VersionHandle*) noexcept override { return 0; }
        int GetFileVersionInfoA(const char*, VersionHandle&, std::uint32_t, void*) noexcept override { return 0; }
        int VerQueryValueA(const void*, const char*, void**, std::uint32_t*) noexcept override { return 0; }
    } plain;
    VersionHandle handle;
    handle.kept() = {&plain, 3, 16, 92};
    handle.reset();
    EXPECT_EQ(handle.kept().keeper, nullptr);
    EXPECT_EQ(handle.kept().file, -1);
}

}  // namespace
}  // namespace parvello
