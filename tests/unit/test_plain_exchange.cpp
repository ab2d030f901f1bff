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
    // The bytes that recv hands out. The position in them is not set back by a new socket, so a
    // second connection would go on where the first stopped.
    std::string answer;
    std::size_t piece = 3;  // the most bytes a recv gives
    int end_error = 0;      // recv's errno at the end of the answer; 0: the connection closed
    bool fails_socket = false;
    // An entry of 0 lets its call succeed, which places a later error: {EAGAIN, 0, EAGAIN} fails
    // the first and third calls. Once a list is empty, its calls succeed.
    std::deque<int> connect_errors;  // EINPROGRESS, ECONNREFUSED, EAGAIN ...
    int pending_error = 0;           // SO_ERROR after EINPROGRESS
    bool fails_getsockopt = false;
    std::deque<int> poll_errors, send_errors, recv_errors;
    bool sends_nothing = false;            // send takes no byte
    std::size_t takes_at_most = SIZE_MAX;  // the bytes sent before the scheduler closes (EPIPE)
    int pause_before_end_ms = 0;           // how long the recv of the answer's last bytes takes
    std::string sent;
    // sockets counts those made, open those not yet closed, and families keeps the domain of the
    // first four.
    int open = 0, sockets = 0, families[4] = {};

    // A refused socket returns before the counters change, so it is neither made nor open. The
    // descriptors run from 101 and name nothing real; the other calls ignore them.
    int socket(int domain, int, int) noexcept override {
        if (fails_socket) return fail(EMFILE);
        if (sockets < 4) families[sockets] = domain;
        ++sockets;
        ++open;
        return 100 + sockets;
    }
    int connect(int, const sockaddr*, socklen_t) noexcept override { return next(connect_errors); }
    // Gives the outcome of a connection in progress: 0 for one that was made, otherwise its error.
    int getsockopt(int, int, int, void* value, socklen_t*) noexcept override {
        if (fails_getsockopt) return fail(EBADF);
        *static_cast<int*>(value) = pending_error;
        return 0;
    }
    // With a descriptor to watch it does not sleep: it reports one ready, or the next scripted
    // error, and leaves revents as the caller set it. Only a poll of no descriptors takes real
    // time, so that waits between attempts do run towards the deadline.
    int poll(pollfd*, nfds_t count, int milliseconds) noexcept override {
        // A pause, as the poll of no descriptor is.
        if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        if (count == 0) return 0;
        return next(poll_errors) == 0 ? 1 : -1;
    }
    ssize_t send(int, const void* bytes, size_t length, int flags) noexcept override {
        // Without this flag, a send to a connection that the peer has closed raises SIGPIPE, which
        // by default ends the process. A sender that forgets it fails here.
        if (!(flags & MSG_NOSIGNAL)) return fail(EINVAL);
        if (next(send_errors) != 0) return -1;
        if (sends_nothing) return 0;
        // Tested before the subtraction below, so that the difference is at least 1 and cannot
        // wrap.
        if (sent.size() >= takes_at_most) return fail(EPIPE);
        // Half at a time, as a full socket buffer takes it.
        std::size_t taken = std::min(length > 1 ? length / 2 : length, takes_at_most - sent.size());
        // A request of 80 bytes arrives as 40, 20, 10 and so on. A sender that does not go on from
        // what was taken leaves a short text here, which the comparison with the expected request
        // shows.
        sent.append(static_cast<const char*>(bytes), taken);
        return static_cast<ssize_t>(taken);
    }
    ssize_t recv(int, void* bytes, size_t length, int) noexcept override {
        if (next(recv_errors) != 0) return -1;
        // The end comes only after the last byte was handed out, and comes again at each further
        // call: 0 for an orderly close, or -1 with end_error.
        if (at_ == answer.size()) return end_error ? fail(end_error) : 0;
        // With a piece of 3 the status line comes as "HTT", "P/1", ".1 " and so on, so line ends,
        // chunk sizes and field names are split between reads.
        std::size_t n = std::min({length, piece, answer.size() - at_});
        // Only the read that reaches the end is slowed. If the piece holds the whole answer, that
        // is the first read.
        if (at_ + n == answer.size()) std::this_thread::sleep_for(std::chrono::milliseconds(pause_before_end_ms));
        std::memcpy(bytes, answer.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    int close(int) noexcept override {
        // A socket closed twice takes the count below 0, so the check for 0 in exchange catches
        // that as well as a leak.
        --open;
        return 0;
    }

private:
    // Reports a failure as the system calls do: errno set, then -1.
    static int fail(int error) noexcept {
        errno = error;
        return -1;
    }
    // Takes one entry for one call. errno is left alone on success.
    static int next(std::deque<int>& errors) noexcept {
        if (errors.empty()) return 0;
        int error = errors.front();
        errors.pop_front();
        return error ? fail(error) : 0;
    }
    std::size_t at_ = 0;
};

// What is left of one exchange once its heap and text builder are gone, so the body is a copy.
struct Exchanged {
    parvello::SchedulerAnswer answer;
    std::string body;
    long allocations = 0;
};

// The node is zeroed first, so its next is null and it forms a list of one address. Port and
// address are stored in network byte order.
http_addrlist_t loopback(int port = 631) {
    http_addrlist_t node{};
    node.addr.ipv4.sin_family = AF_INET;
    node.addr.ipv4.sin_port = htons(static_cast<std::uint16_t>(port));
    node.addr.ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return node;
}

// Runs one exchange with a heap of its own. The time is given in seconds from now and turned into
// a point on the monotonic clock, so a negative number means a deadline already past.
// failing_allocation is the number of the allocation to fail, counted from 1; the default 0 is for
// runs in which none should.
Exchanged exchange(ScriptedSockets& sockets, const http_addrlist_t* addresses,
                   const parvello::SchedulerRequest& request = {"/printers/P.ppd"}, std::size_t most = 1u << 20,
                   double seconds = 5, long failing_allocation = 0) {
    // As a paper call does first.
    EXPECT_TRUE(parvello::libc.find());
    parvello::testing::FailingHeap heap;
    heap.fail_allocation(failing_allocation);
    parvello::TextBuilder body(heap);
    Exchanged done;
    done.answer = parvello::plain_exchange(sockets, addresses, "localhost", request,
                                           parvello::monotonic_seconds() + seconds, most, body);
    // A builder that holds nothing may have no data, and a std::string must not be assigned from a
    // null pointer.
    done.body.assign(body.data() ? body.data() : "", body.size());
    done.allocations = heap.allocations();
    // Checked here, so that each test that goes through this function also checks that its sockets
    // were closed, however the exchange ended.
    EXPECT_EQ(sockets.open, 0) << "a socket left open";
    return done;
}

// Only the status line. A case adds its fields and then the empty line that ends the head.
const std::string ok = "HTTP/1.1 200 OK\r\n";

// A status of 0 stands for a head that could not be used. A usable head keeps its status even if
// the body then breaks off, and only whole tells the two apart. A 404 has its status but is not
// whole, although its three bytes arrive.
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
        {"a field whose name only begins as the length's", ok + "Content-Lengths: 1\r\n\r\nabc", 0, 200, true, "abc"},
        {"a value after a tab", ok + "Content-Length:\t2\r\n\r\nhi", 0, 200, true, "hi"},
        {"a length with a space inside", ok + "Content-Length: 1 2\r\n\r\n", 0, 0, false, ""},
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
        // The head of a mebibyte would take about 350,000 reads of 3 bytes, so it is given in
        // larger pieces.
        sockets.piece = c.answer.size() > 100000 ? 4096 : 3;
        http_addrlist_t address = loopback();
        Exchanged done = exchange(sockets, &address);
        EXPECT_TRUE(done.answer.connected) << c.what;
        EXPECT_EQ(done.answer.status, c.status) << c.what;
        EXPECT_EQ(done.answer.whole, c.whole) << c.what;
        // What had come of an unfinished answer is not compared: a caller goes by whole before it
        // uses the body.
        if (c.whole) {
            EXPECT_EQ(done.body, c.body) << c.what;
        }
    }
}

// A body beyond the most asked for is refused; a declared one before a
// byte of it is read.
TEST(PlainExchange, ABodyBeyondTheMostIsRefused) {
    // The limit is 4 bytes, passed in the loop below. Chunks count together: 2 and 2 fit, while 2
    // and 3 make 5 although neither is past 4 alone. Twenty hexadecimal digits are 80 bits, more
    // than a 64-bit size holds, so a sum that wrapped could look small. Four bytes without a
    // length must still be whole, since the end follows directly.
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
    // Escaping works on bytes: the two UTF-8 bytes of the letter become %C3%BC, the space %20 and
    // the percent sign itself %25, while the slashes stay. The POST body holds a zero byte, so its
    // length is given in the request and in the expected string; as a C string it would end after
    // one byte.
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
    // A POST whose body the scheduler does not take gets no answer.
    ScriptedSockets closing;
    closing.answer = ok + "Content-Length: 0\r\n\r\n";
    // The expected POST without its two body bytes, which is the head up to and including the
    // empty line.
    const std::string head = cases[1].sent.substr(0, cases[1].sent.size() - 2);
    // The scheduler takes the head to its last byte and then answers EPIPE, so that the failure
    // falls on the body.
    closing.takes_at_most = head.size();
    http_addrlist_t to = loopback();
    Exchanged refused = exchange(closing, &to, cases[1].request);
    EXPECT_TRUE(refused.answer.connected);
    // An answer of 200 was ready to be read, yet the status is 0: after a request that was not
    // sent in full, no answer is taken for its own.
    EXPECT_EQ(refused.answer.status, 0);
    EXPECT_EQ(closing.sent, head);

    // A head that does not fit is not sent, and no socket is made.
    ScriptedSockets sockets;
    http_addrlist_t address = loopback();
    const std::string resource = "/" + std::string(2000, 'r');
    // The head is put together before the first connection, so a resource of 2001 bytes fails
    // without touching the network calls.
    EXPECT_FALSE(exchange(sockets, &address, {resource.c_str()}).answer.connected);
    EXPECT_EQ(sockets.sockets, 0);
}

TEST(PlainExchange, EachFailingSocketCallEndsTheExchange) {
    const std::string whole = ok + "Content-Length: 2\r\n\r\nhi";
    // connected tells whether a connection was made, answered whether the whole answer came. The
    // waits for the connection, for room to send and for the answer share poll_errors, so an EBADF
    // there strikes whichever wait comes first; the EAGAIN or EINPROGRESS beside it chooses which
    // one that is. EINTR and EAGAIN are gone on from, except a TCP connect's EAGAIN, and a send
    // that takes 0 bytes ends the exchange instead of being repeated for ever.
    const struct {
        const char* what;
        bool fails_socket = false;
        std::deque<int> connect_errors, poll_errors, send_errors, recv_errors;
        int pending_error = 0;
        bool fails_getsockopt = false;
        bool connected, answered;
        bool sends_nothing = false;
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
        {"the wait for room to send fails", false, {}, {EBADF}, {EAGAIN}, {}, 0, false, true, false},
        {"the request's send takes nothing", false, {}, {}, {}, {}, 0, false, true, false, true},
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
        sockets.sends_nothing = c.sends_nothing;
        http_addrlist_t address = loopback();
        Exchanged done = exchange(sockets, &address);
        EXPECT_EQ(done.answer.connected, c.connected) << c.what;
        // The scripted answer is the same complete one in each case, so a false here comes from
        // the failing call alone.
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
    // The one error goes to the first address; with the list then empty, the second connects. Two
    // sockets show that the refused one was not used again.
    sockets.connect_errors = {ECONNREFUSED};
    http_addrlist_t second = loopback(632), first = loopback(631);
    // Both nodes live in this function, so the link holds for the later exchange that uses the
    // same list.
    first.next = &second;
    EXPECT_TRUE(exchange(sockets, &first).answer.whole);
    EXPECT_EQ(sockets.sockets, 2);

    // The first that takes the connection is the one: the next is not tried.
    ScriptedSockets taken;
    taken.answer = ok + "Content-Length: 0\r\n\r\n";
    EXPECT_TRUE(exchange(taken, &first).answer.whole);
    EXPECT_EQ(taken.sockets, 1);

    // Zeroed as a whole, so the list ends after this node and the path is terminated.
    http_addrlist_t local{};
    local.addr.un.sun_family = AF_LOCAL;
    std::strcpy(local.addr.un.sun_path, "/run/fake.sock");
    ScriptedSockets busy;
    busy.answer = ok + "Content-Length: 0\r\n\r\n";
    busy.connect_errors = {EAGAIN, EAGAIN};
    EXPECT_TRUE(exchange(busy, &local).answer.whole);
    // Two busy attempts and the one that succeeds, each with a socket of its own.
    EXPECT_EQ(busy.sockets, 3);
    EXPECT_EQ(busy.families[0], AF_LOCAL);

    // Busy to the end: given up by the deadline.
    ScriptedSockets full;
    // The list has to outlast the 20 ms of retries: once it is empty, connect would succeed and
    // the test would fail.
    full.connect_errors = std::deque<int>(1000, EAGAIN);
    EXPECT_FALSE(exchange(full, &local, {"/"}, 1u << 20, 0.02).answer.connected);

    // No address at all: no socket.
    ScriptedSockets none;
    EXPECT_FALSE(exchange(none, nullptr).answer.connected);
    EXPECT_EQ(none.sockets, 0);

    // No time at all: the answer is not waited for.
    ScriptedSockets late;
    late.answer = ok + "Content-Length: 0\r\n\r\n";
    http_addrlist_t address = loopback();
    Exchanged done = exchange(late, &address, {"/"}, 1u << 20, -1);
    // Only the status is checked, so the test leaves open whether a connection is still made when
    // the deadline has passed.
    EXPECT_EQ(done.answer.status, 0);
}

// The status is the three digits after the version, the first 1 to 9.
TEST(PlainExchange, TheStatusIsThreeDigits) {
    // A slash and a colon are the characters just before 0 and just after 9 in ASCII, so they
    // catch a digit test that is off by one at either end. They stand in different places because
    // each of the three is tested on its own. "20" has a digit too few.
    const struct {
        const char* line;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 404", 404},
        {"HTTP/1.1 599 Odd", 599},
        {"HTTP/1.1 099 x", 0},
        {"HTTP/1.1 :00 x", 0},
        {"HTTP/1.1 2/0 x", 0},
        {"HTTP/1.1 2:0 x", 0},
        {"HTTP/1.1 20/ x", 0},
        {"HTTP/1.1 20: x", 0},
        {"HTTP/1.1 20", 0},
    };
    for (const auto& c : cases) {
        ScriptedSockets sockets;
        sockets.answer = std::string(c.line) + "\r\nContent-Length: 0\r\n\r\n";
        http_addrlist_t address = loopback();
        Exchanged done = exchange(sockets, &address);
        EXPECT_EQ(done.answer.status, c.status) << c.line;
        // The answers with 404 and 599 end properly too, but only a 200 counts as whole.
        EXPECT_EQ(done.answer.whole, c.status == 200) << c.line;
    }
}

// The body taken into the text, each way it comes, with each allocation
// failing in turn: no whole answer until none fails, then the body.
TEST(PlainExchange, EachFailingAllocationLeavesTheAnswerUnfinished) {
    // 5000 bytes are 1388 in hexadecimal, the chunk size used below.
    const std::string many(5000, 'b');
    const struct {
        const char* what;
        std::string answer;
    } cases[] = {
        {"a declared length", ok + "Content-Length: 5000\r\n\r\n" + many},
        {"chunks", ok + "Transfer-Encoding: chunked\r\n\r\n1388\r\n" + many + "\r\n0\r\n\r\n"},
        {"to the connection's end", ok + "\r\n" + many},
    };
    for (const auto& c : cases) {
        // Run k fails the k-th allocation. A run that made fewer than k never came to the failing
        // one, so it must succeed and ends the loop: an exchange of two allocations fails for k =
        // 1 and 2 and is whole at 3.
        for (long k = 1;; ++k) {
            ScriptedSockets sockets;
            sockets.answer = c.answer;
            // The body then needs at least five reads, so the text can grow in steps and an
            // allocation can fail with part of the body already taken.
            sockets.piece = 1000;
            http_addrlist_t address = loopback();
            Exchanged done = exchange(sockets, &address, {"/"}, 1u << 20, 5, k);
            if (done.allocations < k) {
                EXPECT_TRUE(done.answer.whole) << c.what;
                EXPECT_EQ(done.body, many) << c.what;
                break;
            }
            EXPECT_FALSE(done.answer.whole) << c.what << ", allocation " << k;
            // Stops the test if the exchange should keep on allocating; without a bound the loop
            // would have no end.
            ASSERT_LT(k, 100) << c.what;
        }
    }
}

// An answer whose last bytes come after the deadline is not whole, though
// it ended as HTTP says.
TEST(PlainExchange, AnAnswerEndedAfterTheDeadlineIsNotWhole) {
    ScriptedSockets sockets;
    sockets.answer = ok + "Content-Length: 2\r\n\r\nhi";
    // The answer fits in one piece, so its only read takes the full 200 ms, against a deadline of
    // 50 ms.
    sockets.piece = 4096;
    sockets.pause_before_end_ms = 200;
    http_addrlist_t address = loopback();
    Exchanged done = exchange(sockets, &address, {"/"}, 1u << 20, 0.05);
    // The bytes did arrive and are parsed, which gives the status. Looking at the clock before the
    // read would not be enough, as there was still time then; it has to be looked at again after
    // the last byte.
    EXPECT_EQ(done.answer.status, 200);
    EXPECT_FALSE(done.answer.whole);
}

}  // namespace
