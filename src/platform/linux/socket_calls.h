// The socket calls of a paper call's own exchange with the scheduler,
// behind an interface so that tests can fail any one of them.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include "base/unique_handle.h"

namespace parvello {

class SocketCalls {
public:
    virtual int socket(int domain, int type, int protocol) noexcept = 0;
    virtual int connect(int fd, const sockaddr* address, socklen_t length) noexcept = 0;
    virtual int getsockopt(int fd, int level, int name, void* value, socklen_t* length) noexcept = 0;
    virtual int poll(pollfd* fds, nfds_t count, int milliseconds) noexcept = 0;
    virtual ssize_t send(int fd, const void* bytes, size_t length, int flags) noexcept = 0;
    virtual ssize_t recv(int fd, void* bytes, size_t length, int flags) noexcept = 0;
    virtual int close(int fd) noexcept = 0;

protected:
    ~SocketCalls() = default;
};

// The C library's.
SocketCalls& system_socket_calls() noexcept;

using UniqueSocket = UniqueHandle<SocketCalls, int, &SocketCalls::close, -1>;

}  // namespace parvello
