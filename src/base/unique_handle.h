// One owner for every OS resource a call takes: a file descriptor, a
// directory stream, a snapshot handle, a libcups connection, a process
// list's block of names. (A plain scratch block of the heap is a HeapBlock.)
// Each kind is one line naming the object that releases the handle, the
// handle's type, the member function that releases it and its empty value:
//
//     using UniqueFd = UniqueHandle<OsCalls, int, &OsCalls::close, -1>;
//
// The empty value is a constant, or a function answering it where it cannot
// be one (a pointer with all bits set). An empty handle is never released.
#pragma once

#include <type_traits>
#include <utility>

namespace parvello {

template <typename Owner, typename Handle, auto close, auto empty>
class UniqueHandle {
public:
    // value_ is set here, not by its declaration: clang-tidy's analyser does
    // not follow the call in a member's initializer, and took it for a handle.
    UniqueHandle() noexcept : value_(empty_value()) {}
    UniqueHandle(Owner& owner, Handle value) noexcept : owner_(&owner), value_(value) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : owner_(other.owner_), value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            owner_ = other.owner_;
            value_ = other.release();
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    explicit operator bool() const noexcept { return value_ != empty_value(); }
    Handle get() const noexcept { return value_; }

    // Gives the handle up without releasing it.
    Handle release() noexcept { return std::exchange(value_, empty_value()); }
    // Releases the handle now, when there is one.
    void reset() noexcept {
        if (*this) (owner_->*close)(release());
    }

private:
    static Handle empty_value() noexcept {
        if constexpr (std::is_invocable_v<decltype(empty)>)
            return empty();
        else
            return empty;
    }

    Owner* owner_ = nullptr;
    Handle value_;
};

}  // namespace parvello
