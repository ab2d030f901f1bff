// One owner for every OS resource a call takes: a file descriptor, a
// directory stream, a snapshot handle, a libcups object. Each kind names
// its handle type, its empty value and how it is released.
#pragma once

#include <utility>

namespace parvello {

// Traits: using handle = ...; static handle empty() noexcept;
//         static bool is_empty(handle) noexcept;  (optional: defaults to == empty())
//         static void release(handle) noexcept;
template <typename Traits>
class UniqueResource {
public:
    using handle = typename Traits::handle;

    UniqueResource() noexcept = default;
    explicit UniqueResource(handle value) noexcept : value_(value) {}
    ~UniqueResource() { reset(); }
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    explicit operator bool() const noexcept { return !empty(value_); }
    handle get() const noexcept { return value_; }

    // Gives the handle up without releasing it.
    handle release() noexcept { return std::exchange(value_, Traits::empty()); }
    void reset(handle value = Traits::empty()) noexcept {
        handle old = std::exchange(value_, value);
        if (!empty(old)) Traits::release(old);
    }

private:
    static bool empty(handle value) noexcept {
        if constexpr (requires { Traits::is_empty(value); })
            return Traits::is_empty(value);
        else
            return value == Traits::empty();
    }

    handle value_ = Traits::empty();
};

}  // namespace parvello
