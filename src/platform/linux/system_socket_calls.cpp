/*
 * Passes the scheduler exchange's socket operations on to the C library, mostly through the libc
 * table, which ask_scheduler has filled by libc.find() before it uses them; nothing here checks
 * that.
 */
#include <unistd.h>

#include "platform/linux/c_library.h"
#include "platform/linux/socket_calls.h"

namespace parvello {

namespace {

// The C library's, found once a call has found the C library's calls.
class SystemSocketCalls final : public SocketCalls {
public:
    int socket(int domain, int type, int protocol) noexcept override { return libc.socket(domain, type, protocol); }
    int connect(int fd, const sockaddr* address, socklen_t length) noexcept override {
        return libc.connect(fd, address, length);
    }
    int getsockopt(int fd, int level, int name, void* value, socklen_t* length) noexcept override {
        return libc.getsockopt(fd, level, name, value, length);
    }
    int poll(pollfd* fds, nfds_t count, int milliseconds) noexcept override { return libc.poll(fds, count, milliseconds); }
    ssize_t send(int fd, const void* bytes, size_t length, int flags) noexcept override {
        return libc.send(fd, bytes, length, flags);
    }
    ssize_t recv(int fd, void* bytes, size_t length, int flags) noexcept override {
        return libc.recv(fd, bytes, length, flags);
    }
    // Goes past the libc table, so it works without libc.find(). The :: matters: a plain close(fd)
    // would call this method again without end.
    int close(int fd) noexcept override { return ::close(fd); }
};

}  // namespace

SocketCalls& system_socket_calls() noexcept {
    // Initialised at compile time and without state, so threads can share it with no guard or lock
    // on first use.
    constinit static SystemSocketCalls calls;
    return calls;
}

}  // namespace parvello
