/*
 * Checks when a UniqueHandle hands its value back to the owner it came from, and when it must not.
 * The owners are fakes that append each value passed to close() to a vector, so a test reads both
 * how often and through which owner a handle was released. Each test declares its owners outside
 * the inner block that holds the handles: the handles' destructors call into the owners, and the
 * logs are read after those have run. Logs are never emptied, so later expectations in a test
 * include the earlier values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/unique_handle.h"

namespace parvello {
namespace {

// Owners as the platform's are: an interface whose close is virtual, here
// logging what it is handed.
class Descriptors {
public:
    virtual int close(int fd) noexcept = 0;

protected:
    // Protected because it is not virtual: an owner cannot be deleted through the interface, only
    // destroyed as its own type.
    ~Descriptors() = default;
};

class LoggedDescriptors final : public Descriptors {
public:
    std::vector<int> closed;
    int close(int fd) noexcept override {
        closed.push_back(fd);
        return 0;
    }
};

class Pointers {
public:
    virtual void close(void* pointer) noexcept = 0;

protected:
    ~Pointers() = default;
};

class LoggedPointers final : public Pointers {
public:
    std::vector<void*> closed;
    void close(void* pointer) noexcept override { closed.push_back(pointer); }
};

// An empty value that is no constant: the pointer with all bits set.
void* all_bits() noexcept {
    // A reinterpret_cast is not allowed in a constant expression, so UniquePointer is given this
    // function's address where UniqueDescriptor is given -1 itself.
    return reinterpret_cast<void*>(~static_cast<std::uintptr_t>(0));  // NOLINT(performance-no-int-to-ptr)
}

using UniqueDescriptor = UniqueHandle<Descriptors, int, &Descriptors::close, -1>;
using UniquePointer = UniqueHandle<Pointers, void*, &Pointers::close, &all_bits>;

using Closed = std::vector<int>;

TEST(UniqueHandle, ReleasesOnceThroughItsOwner) {
    LoggedDescriptors owner;
    {
        UniqueDescriptor fd(owner, 7);
        EXPECT_TRUE(fd);
        EXPECT_EQ(fd.get(), 7);
        EXPECT_EQ(owner.closed, Closed{});
    }
    EXPECT_EQ(owner.closed, Closed{7}) << "on destruction";

    {
        UniqueDescriptor fd(owner, 8);
        fd.reset();
        EXPECT_FALSE(fd);
        EXPECT_EQ(fd.get(), -1);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(owner.closed, (Closed{7, 8})) << "on reset";
        fd.reset();
    }
    EXPECT_EQ(owner.closed, (Closed{7, 8})) << "a reset handle is not released again";

    {
        UniqueDescriptor fd(owner, 9);
        EXPECT_EQ(fd.release(), 9);
        EXPECT_FALSE(fd);
    }
    EXPECT_EQ(owner.closed, (Closed{7, 8})) << "a handle given up is not released";
}

TEST(UniqueHandle, MoveTransfersOwnership) {
    LoggedDescriptors first, second;
    {
        UniqueDescriptor a(first, 3);
        UniqueDescriptor b(std::move(a));
        EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_EQ(b.get(), 3);

        UniqueDescriptor c(second, 4);
        // The owner moves along with the value: 4 goes to second's log here, and 3 reaches first's
        // when c is destroyed, though c began with second.
        c = std::move(b);
        EXPECT_EQ(second.closed, Closed{4}) << "the handle replaced is released at once";
        EXPECT_EQ(c.get(), 3);
        EXPECT_EQ(first.closed, Closed{});
    }
    EXPECT_EQ(first.closed, Closed{3}) << "released once, through the owner that opened it";
    EXPECT_EQ(second.closed, Closed{4});

    {
        UniqueDescriptor d(first, 5);
        UniqueDescriptor& same = d;
        d = std::move(same);
        EXPECT_EQ(d.get(), 5) << "moved onto itself, a handle keeps its value";
    }
    EXPECT_EQ(first.closed, (Closed{3, 5})) << "and is released once";
}

TEST(UniqueHandle, EmptyValuesAreNeverReleased) {
    LoggedDescriptors descriptors;
    LoggedPointers pointers;
    {
        UniqueDescriptor unset;
        UniqueDescriptor failed(descriptors, -1);
        UniquePointer unset_pointer;
        UniquePointer failed_pointer(pointers, all_bits());
        EXPECT_FALSE(unset);
        EXPECT_FALSE(failed);
        EXPECT_FALSE(unset_pointer);
        EXPECT_FALSE(failed_pointer);
        EXPECT_EQ(unset_pointer.get(), all_bits());
        UniqueDescriptor moved_into(descriptors, 5);
        // Taking over an empty handle still releases the 5 held before, the one entry expected in
        // the log; a -1 there would mean an empty handle was closed.
        moved_into = std::move(unset);
        EXPECT_FALSE(moved_into);
    }
    EXPECT_EQ(descriptors.closed, Closed{5});
    EXPECT_TRUE(pointers.closed.empty());
}

// Only the kind's own empty value is empty: descriptor 0 and a null
// pointer, where all bits set is the empty one, are handles like any other.
TEST(UniqueHandle, ValuesBesideTheEmptyOneAreHandles) {
    LoggedDescriptors descriptors;
    LoggedPointers pointers;
    {
        UniqueDescriptor zero(descriptors, 0);
        UniquePointer null(pointers, nullptr);
        EXPECT_TRUE(zero);
        EXPECT_TRUE(null);
    }
    EXPECT_EQ(descriptors.closed, Closed{0});
    // The braces make a vector of one null pointer, so the log must hold exactly one close.
    EXPECT_EQ(pointers.closed, std::vector<void*>{nullptr});
}

}  // namespace
}  // namespace parvello
