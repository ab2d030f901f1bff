// The library's own exchange with the scheduler, over socket calls that a
// test scripts: the request as sent, each way an answer ends or breaks
// off, and each socket call failing; nothing is left open.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "failing_heap.h"
#include "base/text_builder.h"
#include "platform/linux/c_library.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/plain_exchange.h"

namespace {

// A scheduler behind scripted socket calls. Each list of errors is taken
// from the front, one a call, before the call goes as it would.
class ScriptedSockets final : public parvello::SocketCalls {
public:
    std::string answer;
    std::size_t piece = 3;  // the most bytes a recv gives
    int end_error = 0;      // recv's errno at the end of the answer; 0: the connection closed
    bool fails_socket = false;
    std::deque<int> connect_errors;  // EINPROGRESS, ECONNREFUSED, EAGAIN ...
    int pending_error = 0;           // SO_ERROR after EINPROGRESS
    bool fails_getsockopt = false;
    std::deque<int> poll_errors, send_errors, recv_errors;
    std::string sent;
    int open = 0, sockets = 0, families[4] = {};

    int socket(int domain, int, int) noexcept override {
        if (fails_socket) return fail(EMFILE);
        if (sockets < 4) families[sockets] = domain;
        ++sockets;
        ++open;
        return 100 + sockets;
    }
    int connect(int, const sockaddr*, socklen_t) noexcept override { return next(connect_errors); }
    int getsockopt(int, int, int, void* value, socklen_t*) noexcept override {
        if (fails_getsockopt) return fail(EBADF);
        *static_cast<int*>(value) = pending_error;
        return 0;
    }
    int poll(pollfd*, nfds_t count, int milliseconds) noexcept override {
        // A pause, as the poll of no descriptor is.
        if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        if (count == 0) return 0;
        return next(poll_errors) == 0 ? 1 : -1;
    }
    ssize_t send(int, const void* bytes, size_t length, int flags) noexcept override {
        if (!(flags & MSG_NOSIGNAL)) return fail(EINVAL);
        if (next(send_errors) != 0) return -1;
        // Half at a time, as a full socket buffer takes it.
        std::size_t taken = length > 1 ? length / 2 : length;
        sent.append(static_cast<const char*>(bytes), taken);
        return static_cast<ssize_t>(taken);
    }
    ssize_t recv(int, void* bytes, size_t length, int) noexcept override {
        if (next(recv_errors) != 0) return -1;
        if (at_ == answer.size()) return end_error ? fail(end_error) : 0;
        std::size_t n = std::min({length, piece, answer.size() - at_});
        std::memcpy(bytes, answer.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    int close(int) noexcept override {
        --open;
        return 0;
    }

private:
    static int fail(int error) noexcept {
        errno = error;
        return -1;
    }
    static int next(std::deque<int>& errors) noexcept {
        if (errors.empty()) return 0;
        int error = errors.front();
        errors.pop_front();
        return error ? fail(error) : 0;
    }
    std::size_t at_ = 0;
};

struct Exchanged {
    parvello::SchedulerAnswer answer;
    std::string body;
};

http_addrlist_t loopback(int port = 631) {
    http_addrlist_t node{};
    node.addr.ipv4.sin_family = AF_INET;
    node.addr.ipv4.sin_port = htons(static_cast<std::uint16_t>(port));
    node.addr.ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return node;
}

Exchanged exchange(ScriptedSockets& sockets, const http_addrlist_t* addresses,
                   const parvello::SchedulerRequest& request = {"/printers/P.ppd"}, std::size_t most = 1u << 20,
                   double seconds = 5) {
    // As a paper call does first.
    EXPECT_TRUE(parvello::libc.find());
    parvello::testing::FailingHeap heap;
    parvello::TextBuilder body(heap);
    Exchanged done;
    done.answer = parvello::plain_exchange(sockets, addresses, "localhost", request,
                                           parvello::monotonic_seconds() + seconds, most, body);
    done.body.assign(body.data() ? body.data() : "", body.size());
    EXPECT_EQ(sockets.open, 0) << "a socket left open";
    return done;
}

const std::string ok = "HTTP/1.1 200 OK\r\n";

TEST(PlainExchange, EachWayAnAnswerEndsOrBreaksOff) {
    const struct {
        const char* what;
        std::string answer;
        int end_error;
        int status;
        bool whole;
        const char* body;
    } cases[] = {
        {"a declared length", ok + "Content-Length: 5\r\n\r\nhello", 0, 200, true, "hello"},
        {"a declared length, the field in lower case", ok + "content-length: 2\r\n\r\nhi", 0, 200, true, "hi"},
        {"a declared length cut short", ok + "Content-Length: 9\r\n\r\nhello", 0, 200, false, "hello"},
        {"chunks", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1\r\n!\r\n0\r\n\r\n", 0, 200, true,
         "hello!"},
        {"chunks with an extension and a trailer", ok + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nX: 1\r\n\r\n",
         0, 200, true, "abc"},
        {"chunks before a length, which they override",
         ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", 0, 200, true, "ab"},
        {"chunks cut off", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", 0, 200, false, "hello"},
        {"a chunk without its end of line", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", 0, 200,
         false, "abc"},
        {"a chunk size that is no number", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 0, 200, false, ""},
        {"the trailer cut off", ok + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: 1\r\n", 0, 200, false, ""},
        {"no length, to the connection's end", ok + "\r\nabc", 0, 200, true, "abc"},
        {"no length, an empty length field", ok + "Content-Length: \r\n\r\nabc", 0, 200, true, "abc"},
        {"no length, cut off by a reset", ok + "\r\nabc", ECONNRESET, 200, false, "abc"},
        {"values ending in white space", ok + "Transfer-Encoding: chunked \t\r\nContent-Length: 9 \r\n\r\n1\r\nx\r\n0\r\n\r\n",
         0, 200, true, "x"},
        {"lines ended by a line feed alone", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", 0, 200, true, "hi"},
        {"a continue before the answer", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 1\r\n\r\nx", 0, 200,
         true, "x"},
        {"a header line longer than is kept", ok + "X-Long: " + std::string(5000, 'x') + "\r\nContent-Length: 1\r\n\r\nx",
         0, 200, true, "x"},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", 0, 404, false, ""},
        {"no HTTP status line", "HTTX/1.1 200 OK\r\n\r\n", 0, 0, false, ""},
        {"a status that is no number", "HTTP/1.1 2x0 OK\r\n\r\n", 0, 0, false, ""},
        {"a status line without a status", "HTTP/1.1\r\n\r\n", 0, 0, false, ""},
        {"a length that is no number", ok + "Content-Length: 12a\r\n\r\n", 0, 0, false, ""},
        {"a length past any number", ok + "Content-Length: 99999999999999999999999\r\n\r\n", 0, 0, false, ""},
        {"a head cut off", ok + "Content-Length: 5\r\n", 0, 0, false, ""},
        {"a head past a mebibyte", ok + std::string(1u << 20, 'X') + "\r\n\r\n", 0, 0, false, ""},
        {"nothing at all", "", 0, 0, false, ""},
    };
    for (const auto& c : cases) {
        ScriptedSockets sockets;
        sockets.answer = c.answer;
        sockets.end_error = c.end_error;
        sockets.piece = c.answer.size() > 100000 ? 4096 : 3;
        http_addrlist_t address = loopback();
        Exchanged done = exchange(sockets, &address);
        EXPECT_TRUE(done.answer.connected) << c.what;
        EXPECT_EQ(done.answer.status, c.status) << c.what;
        EXPECT_EQ(done.answer.whole, c.whole) << c.what;
        if (c.whole) {
            EXPECT_EQ(done.body, c.body) << c.what;
        }
    }
}

// A body beyond the most asked for is refused; a declared one before a
// byte of it is read.
TEST(PlainExchange, ABodyBeyondTheMostIsRefused) {
    const struct {
        const char* what;
        std::string answer;
        bool whole;
    } cases[] = {
        {"a declared length at the most", ok + "Content-Length: 4\r\n\r\nabcd", true},
        {"a declared length past the most", ok + "Content-Length: 5\r\n\r\nabcde", false},
        {"chunks to the most", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n0\r\n\r\n", true},
        {"chunks past the most", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n", false},
        {"a chunk size past any number", ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", false},
        {"no length, to the most", ok + "\r\nabcd", true},
        {"no length, past the most", ok + "\r\nabcde", false},
    };
    for (const auto& c : cases) {
        ScriptedSockets sockets;
        sockets.answer = c.answer;
        http_addrlist_t address = loopback();
        EXPECT_EQ(exchange(sockets, &address, {"/"}, 4).answer.whole, c.whole) << c.what;
    }
}

TEST(PlainExchange, TheRequestIsSentAsLibcupsSendsIt) {
    const struct {
        const char* what;
        parvello::SchedulerRequest request;
        std::string sent;
    } cases[] = {
        {"a GET, its resource escaped", {"/printers/B\xC3\xBCro 1%.ppd"}, "GET /printers/B%C3%BCro%201%25.ppd HTTP/1.1\r\nHost: localhost\r\n\r\n"},
        {"a POST with its body", {"/", "application/ipp", "\x02\x00", 2}, std::string("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: 2\r\n\r\n") + std::string("\x02\x00", 2)},
    };
    for (const auto& c : cases) {
        ScriptedSockets sockets;
        sockets.answer = ok + "Content-Length: 0\r\n\r\n";
        http_addrlist_t address = loopback();
        EXPECT_TRUE(exchange(sockets, &address, c.request).answer.whole) << c.what;
        EXPECT_EQ(sockets.sent, c.sent) << c.what;
    }
    // A head that does not fit is not sent, and no socket is made.
    ScriptedSockets sockets;
    http_addrlist_t address = loopback();
    const std::string resource = "/" + std::string(2000, 'r');
    EXPECT_FALSE(exchange(sockets, &address, {resource.c_str()}).answer.connected);
    EXPECT_EQ(sockets.sockets, 0);
}

TEST(PlainExchange, EachFailingSocketCallEndsTheExchange) {
    const std::string whole = ok + "Content-Length: 2\r\n\r\nhi";
    const struct {
        const char* what;
        bool fails_socket = false;
        std::deque<int> connect_errors, poll_errors, send_errors, recv_errors;
        int pending_error = 0;
        bool fails_getsockopt = false;
        bool connected, answered;
    } cases[] = {
        {"no socket", true, {}, {}, {}, {}, 0, false, false, false},
        {"refused", false, {ECONNREFUSED}, {}, {}, {}, 0, false, false, false},
        {"a connection in progress that is made", false, {EINPROGRESS}, {}, {}, {}, 0, false, true, true},
        {"a connection in progress that fails", false, {EINPROGRESS}, {}, {}, {}, ECONNREFUSED, false, false, false},
        {"a connection in progress, its error unknown", false, {EINPROGRESS}, {}, {}, {}, 0, true, false, false},
        {"the wait for it fails", false, {EINPROGRESS}, {EBADF}, {}, {}, 0, false, false, false},
        {"the wait for it is interrupted", false, {EINPROGRESS}, {EINTR}, {}, {}, 0, false, true, true},
        {"a TCP socket that says to try again", false, {EAGAIN}, {}, {}, {}, 0, false, false, false},
        {"the request's send interrupted", false, {}, {}, {EINTR}, {}, 0, false, true, true},
        {"the request's send waits for room", false, {}, {}, {EAGAIN}, {}, 0, false, true, true},
        {"the request's send fails", false, {}, {}, {EPIPE}, {}, 0, false, true, false},
        {"the answer's read interrupted", false, {}, {}, {}, {EINTR}, 0, false, true, true},
        {"the answer's read waits for it", false, {}, {}, {}, {EAGAIN, 0, EAGAIN}, 0, false, true, true},
        {"the wait for the answer fails", false, {}, {EBADF}, {}, {EAGAIN}, 0, false, true, false},
        {"the answer's read fails", false, {}, {}, {}, {ECONNRESET}, 0, false, true, false},
    };
    for (const auto& c : cases) {
        ScriptedSockets sockets;
        sockets.answer = whole;
        sockets.fails_socket = c.fails_socket;
        sockets.connect_errors = c.connect_errors;
        sockets.poll_errors = c.poll_errors;
        sockets.send_errors = c.send_errors;
        sockets.recv_errors = c.recv_errors;
        sockets.pending_error = c.pending_error;
        sockets.fails_getsockopt = c.fails_getsockopt;
        http_addrlist_t address = loopback();
        Exchanged done = exchange(sockets, &address);
        EXPECT_EQ(done.answer.connected, c.connected) << c.what;
        EXPECT_EQ(done.answer.whole, c.answered) << c.what;
        if (c.answered) {
            EXPECT_EQ(done.body, "hi") << c.what;
        }
    }
}

// The addresses are tried in turn; a local socket whose backlog is full is
// tried again while there is time.
TEST(PlainExchange, AddressesAreTriedInTurnAndABusySocketAgain) {
    ScriptedSockets sockets;
    sockets.answer = ok + "Content-Length: 0\r\n\r\n";
    sockets.connect_errors = {ECONNREFUSED};
    http_addrlist_t second = loopback(632), first = loopback(631);
    first.next = &second;
    EXPECT_TRUE(exchange(sockets, &first).answer.whole);
    EXPECT_EQ(sockets.sockets, 2);

    http_addrlist_t local{};
    local.addr.un.sun_family = AF_LOCAL;
    std::strcpy(local.addr.un.sun_path, "/run/fake.sock");
    ScriptedSockets busy;
    busy.answer = ok + "Content-Length: 0\r\n\r\n";
    busy.connect_errors = {EAGAIN, EAGAIN};
    EXPECT_TRUE(exchange(busy, &local).answer.whole);
    EXPECT_EQ(busy.sockets, 3);
    EXPECT_EQ(busy.families[0], AF_LOCAL);

    // Busy to the end: given up by the deadline.
    ScriptedSockets full;
    full.connect_errors = std::deque<int>(1000, EAGAIN);
    EXPECT_FALSE(exchange(full, &local, {"/"}, 1u << 20, 0.02).answer.connected);

    // No time at all: the answer is not waited for.
    ScriptedSockets late;
    late.answer = ok + "Content-Length: 0\r\n\r\n";
    http_addrlist_t address = loopback();
    Exchanged done = exchange(late, &address, {"/"}, 1u << 20, -1);
    EXPECT_EQ(done.answer.status, 0);
}

}  // namespace
