// One pointer per thread, and the lock that guards what threads share.
#pragma once

namespace parvello {

class ThreadValue {
public:
    virtual void* get() noexcept = 0;
    virtual bool set(void* value) noexcept = 0;

protected:
    ~ThreadValue() = default;
};

class Lock {
public:
    virtual void lock() noexcept = 0;
    virtual void unlock() noexcept = 0;

protected:
    ~Lock() = default;
};

class LockGuard {
public:
    explicit LockGuard(Lock& lock) noexcept : lock_(lock) { lock_.lock(); }
    ~LockGuard() { lock_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& lock_;
};

}  // namespace parvello
