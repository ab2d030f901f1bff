#include "platform/linux/scheduler_exchange.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>

#include "platform/linux/c_library.h"
#include "platform/linux/scheduler_connection.h"
#include "platform/linux/server_lookup.h"

namespace parvello {

namespace {

// The thread may not be cancelled inside a call, which would leave its
// socket open and its memory taken: a cancellation acts once it returns,
// within the call's bound.
class NoCancellation {
public:
    NoCancellation() noexcept { libc.pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before_); }
    ~NoCancellation() { libc.pthread_setcancelstate(before_, nullptr); }
    NoCancellation(const NoCancellation&) = delete;
    NoCancellation& operator=(const NoCancellation&) = delete;

private:
    int before_ = PTHREAD_CANCEL_ENABLE;
};

// libcups writes to its sockets without MSG_NOSIGNAL, and its first
// connection sets SIGPIPE to be ignored in the whole process. For a call
// through libcups SIGPIPE is blocked on the calling thread, one the call
// raised is taken before the mask is put back, and the disposition is put
// back when libcups changed it.
class SigpipeKeptOut {
public:
    SigpipeKeptOut() noexcept {
        libc.sigemptyset(&pipe_);
        libc.sigaddset(&pipe_, SIGPIPE);
        libc.pthread_sigmask(SIG_BLOCK, &pipe_, &mask_before_);
        sigset_t pending;
        libc.sigpending(&pending);
        was_pending_ = libc.sigismember(&pending, SIGPIPE) == 1;
        libc.sigaction(SIGPIPE, nullptr, &action_before_);
    }
    ~SigpipeKeptOut() {
        struct sigaction now {};
        libc.sigaction(SIGPIPE, nullptr, &now);
        if (now.sa_handler == SIG_IGN && action_before_.sa_handler != SIG_IGN)
            libc.sigaction(SIGPIPE, &action_before_, nullptr);
        sigset_t pending;
        libc.sigpending(&pending);
        if (!was_pending_ && libc.sigismember(&pending, SIGPIPE) == 1) {
            timespec now_only{0, 0};
            libc.sigtimedwait(&pipe_, nullptr, &now_only);
        }
        libc.pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
    }
    SigpipeKeptOut(const SigpipeKeptOut&) = delete;
    SigpipeKeptOut& operator=(const SigpipeKeptOut&) = delete;

private:
    sigset_t pipe_{}, mask_before_{};
    struct sigaction action_before_ {};
    bool was_pending_ = false;
};

// The Host field libcups would send: a socket's is localhost, an IPv6
// address's in brackets. look_up takes no host of 256 bytes or more.
void host_field(const char* host, char (&out)[260]) noexcept {
    if (host[0] == '/') {
        std::memcpy(out, "localhost", sizeof "localhost");
        return;
    }
    bool bare_ipv6 = host[0] != '[' && std::strchr(host, ':');
    std::size_t length = std::strlen(host);
    char* at = out;
    if (bare_ipv6) *at++ = '[';
    std::memcpy(at, host, length);
    at += length;
    if (bare_ipv6) *at++ = ']';
    *at = '\0';
}

}  // namespace

SchedulerAnswer ask_scheduler(CupsCalls& cups, SocketCalls& sockets, const SchedulerRequest& request, double deadline,
                              std::size_t most, TextBuilder& body) noexcept {
    body.clear();
    if (!libc.find()) return {};  // GCOVR_EXCL_BR_LINE: the tests' C library has them all
    NoCancellation no_cancellation;
    const char* host = cups.cupsServer();
    if (!host || !*host) return {};
    int port = cups.ippPort();
    http_encryption_t encryption = cups.cupsEncryption();
    ServerAddresses addresses;
    // libcups would cut a socket's path that a socket address cannot hold,
    // and connect to another socket.
    if (host[0] == '/' && !addresses.take_path(host)) return {};
    // libcups encrypts port 443 whatever it is told.
    if (encryption == HTTP_ENCRYPTION_ALWAYS || encryption == HTTP_ENCRYPTION_REQUIRED || port == 443) {
        SigpipeKeptOut sigpipe_kept_out;
        return tls_exchange(cups, request, deadline, most, body);
    }
    if (!look_up(cups, host, port, deadline, addresses)) return {};
    char field[260];
    host_field(host, field);
    return plain_exchange(sockets, addresses.list(), field, request, deadline, most, body);
}

}  // namespace parvello
