#include "platform/linux/plain_exchange.h"

#include <sys/un.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/hex_text.h"
#include "platform/linux/c_library.h"
#include "platform/linux/cups_timeout.h"
#include "platform/linux/monotonic_clock.h"

namespace parvello {

namespace {

// A socket that would block says EAGAIN, by either of its names.
static_assert(EAGAIN == EWOULDBLOCK, "one errno for a socket that would block");

// Waits until fd is ready for events (or in error, which the next call
// tells), by the deadline.
bool wait_for(SocketCalls& sockets, int fd, short events, double deadline) noexcept {
    for (;;) {
        if (monotonic_seconds() >= deadline) return false;
        pollfd ready{fd, events, 0};
        int count = sockets.poll(&ready, 1, milliseconds_until(deadline));
        if (count > 0) return true;
        if (count < 0 && errno != EINTR) return false;
    }
}

socklen_t address_length(const http_addr_t& address) noexcept {
    switch (address.addr.sa_family) {
    case AF_INET:
        return sizeof address.ipv4;
    case AF_INET6:
        return sizeof address.ipv6;
    default:
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(address.un.sun_path) + 1);
    }
}

// A socket connected to address by the deadline, or none.
UniqueSocket connected(SocketCalls& sockets, const http_addr_t& address, double deadline) noexcept {
    const int family = address.addr.sa_family;
    for (;;) {
        UniqueSocket fd(sockets, sockets.socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) return {};
        if (sockets.connect(fd.get(), &address.addr, address_length(address)) == 0) return fd;
        if (errno == EINPROGRESS) {
            int error = 0;
            socklen_t length = sizeof error;
            if (!wait_for(sockets, fd.get(), POLLOUT, deadline) ||
                sockets.getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                return {};
            return fd;
        }
        // A local socket whose backlog is full refuses at once: again
        // shortly, while there is time.
        if (errno != EAGAIN || family != AF_LOCAL || monotonic_seconds() + 0.005 >= deadline) return {};
        sockets.poll(nullptr, 0, 5);
    }
}

bool send_all(SocketCalls& sockets, int fd, const char* bytes, std::size_t size, double deadline) noexcept {
    while (size) {
        // No SIGPIPE for a scheduler that closed the connection: the host's
        // signals stay the host's.
        ssize_t sent = sockets.send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (!(sent < 0 && (errno == EINTR || (errno == EAGAIN && wait_for(sockets, fd, POLLOUT, deadline))))) {
            return false;
        }
    }
    return true;
}

// A request's head, written into out; false when it does not fit.
class RequestHead {
public:
    RequestHead(char* out, std::size_t capacity) noexcept : out_(out), end_(out + capacity) {}
    void put(const char* text) noexcept {
        for (; *text; ++text) put(*text);
    }
    void put(char c) noexcept {
        if (at_ < end_) *at_++ = c;
    }
    // As libcups sends a resource: a percent sign, a space or control
    // character and a byte past ASCII escaped.
    void put_resource(const char* resource) noexcept {
        static const char digits[] = "0123456789ABCDEF";
        for (; *resource; ++resource) {
            auto byte = static_cast<unsigned char>(*resource);
            if (byte == '%' || byte <= ' ' || byte >= 0x80) {
                put('%');
                put(digits[byte >> 4]);
                put(digits[byte & 15]);
            } else {
                put(*resource);
            }
        }
    }
    void put_decimal(std::size_t value) noexcept {
        char digits[24];
        int count = 0;
        do digits[count++] = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0);
        while (count) put(digits[--count]);
    }
    bool fits() const noexcept { return at_ < end_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(at_ - out_); }

private:
    char* out_;
    char* end_;
    char* at_ = out_;
};

// The answer as it comes, through a buffer of its own; every wait for
// more ends at the deadline, also while the scheduler keeps sending.
class AnswerReader {
public:
    AnswerReader(SocketCalls& sockets, int fd, double deadline) noexcept
        : sockets_(sockets), fd_(fd), deadline_(deadline) {}

    // A line without its end of line and trailing white space, cut to
    // capacity - 1 bytes (the rest passed over); -1 when the answer ends or
    // fails before its end.
    long line(char* out, std::size_t capacity) noexcept {
        std::size_t length = 0;
        for (;;) {
            if (at_ == end_ && !fill()) return -1;
            char c = buffer_[at_++];
            if (++head_bytes_ > most_head_bytes) return -1;
            if (c == '\n') break;
            if (length + 1 < capacity) out[length++] = c;
        }
        // The end of line, and the white space a field's value may end with.
        while (length && (out[length - 1] == '\r' || out[length - 1] == ' ' || out[length - 1] == '\t')) --length;
        out[length] = '\0';
        return static_cast<long>(length);
    }

    // The next count bytes of the answer, appended to body.
    bool take(std::size_t count, TextBuilder& body) noexcept {
        while (count) {
            if (at_ == end_ && !fill()) return false;
            std::size_t piece = end_ - at_ < count ? end_ - at_ : count;
            body.append(buffer_ + at_, piece);
            at_ += piece;
            count -= piece;
        }
        return !body.failed();
    }

    // The rest of the answer to the connection's end, at most most bytes in body.
    bool take_to_end(TextBuilder& body, std::size_t most) noexcept {
        for (;;) {
            if (at_ == end_ && !fill()) return ended_;
            std::size_t piece = end_ - at_;
            if (piece > most - body.size()) return false;
            body.append(buffer_ + at_, piece);
            at_ = end_;
            if (body.failed()) return false;
        }
    }

    void start_body() noexcept { head_bytes_ = 0; }

private:
    // A head larger than this is no scheduler's.
    static constexpr std::size_t most_head_bytes = 1u << 20;

    bool fill() noexcept {
        for (;;) {
            if (monotonic_seconds() >= deadline_) return false;
            ssize_t got = sockets_.recv(fd_, buffer_, sizeof buffer_, 0);
            if (got > 0) {
                at_ = 0;
                end_ = static_cast<std::size_t>(got);
                return true;
            }
            if (got == 0) {
                ended_ = true;
                return false;
            }
            if (errno != EINTR && !(errno == EAGAIN && wait_for(sockets_, fd_, POLLIN, deadline_)))
                return false;
        }
    }

    SocketCalls& sockets_;
    int fd_;
    double deadline_;
    char buffer_[4096]{};
    std::size_t at_ = 0, end_ = 0, head_bytes_ = 0;
    bool ended_ = false;  // the scheduler closed the connection
};

// What an answer's head says.
struct AnswerHead {
    int status = 0;
    bool chunked = false;
    bool has_length = false;
    std::uint64_t length = 0;
};

bool field_is(const char* line, const char* name, const char** value) noexcept {
    std::size_t length = std::strlen(name);
    if (libc.strncasecmp(line, name, length) != 0 || line[length] != ':') return false;
    const char* at = line + length + 1;
    while (*at == ' ' || *at == '\t') ++at;
    *value = at;
    return true;
}

// The status and the fields of one head; false when it breaks off.
bool read_head(AnswerReader& reader, AnswerHead& head) noexcept {
    char line[1024];
    // "HTTP/1.1 200 OK"
    if (reader.line(line, sizeof line) < 0 || std::strncmp(line, "HTTP/", 5) != 0) return false;
    const char* code = std::strchr(line, ' ');
    if (!code || code[1] < '1' || code[1] > '9' || code[2] < '0' || code[2] > '9' || code[3] < '0' || code[3] > '9')
        return false;
    head.status = (code[1] - '0') * 100 + (code[2] - '0') * 10 + (code[3] - '0');
    for (;;) {
        long length = reader.line(line, sizeof line);
        if (length < 0) return false;
        if (length == 0) return true;
        const char* value = nullptr;
        if (field_is(line, "Transfer-Encoding", &value)) {
            head.chunked = libc.strcasecmp(value, "chunked") == 0;
        } else if (field_is(line, "Content-Length", &value) && *value) {
            head.has_length = true;
            head.length = 0;
            for (; *value; ++value) {
                if (*value < '0' || *value > '9' || head.length > (UINT64_MAX - 9) / 10) return false;
                head.length = head.length * 10 + static_cast<std::uint64_t>(*value - '0');
            }
        }
    }
}

// A chunked body to its last chunk and the trailer's end.
bool read_chunks(AnswerReader& reader, std::size_t most, TextBuilder& body) noexcept {
    char line[256];
    for (;;) {
        if (reader.line(line, sizeof line) < 0) return false;
        std::uint64_t size = 0;
        const char* at = line;
        int digit = hex_digit_value(*at);
        if (digit < 0) return false;
        for (; (digit = hex_digit_value(*at)) >= 0; ++at) {
            if (size > most) return false;
            size = size * 16 + static_cast<std::uint64_t>(digit);
        }
        if (size > most - body.size()) return false;
        if (size == 0) break;
        if (!reader.take(static_cast<std::size_t>(size), body) || reader.line(line, sizeof line) != 0) return false;
    }
    for (;;) {
        long length = reader.line(line, sizeof line);
        if (length <= 0) return length == 0;
    }
}

bool read_body(AnswerReader& reader, const AnswerHead& head, std::size_t most, TextBuilder& body) noexcept {
    reader.start_body();
    if (head.chunked) return read_chunks(reader, most, body);
    if (!head.has_length) return reader.take_to_end(body, most);
    // The whole of a declared length at once; one beyond most before a byte of it.
    if (head.length > most || !body.reserve(static_cast<std::size_t>(head.length) + 1)) return false;
    return reader.take(static_cast<std::size_t>(head.length), body);
}

}  // namespace

SchedulerAnswer plain_exchange(SocketCalls& sockets, const http_addrlist_t* addresses, const char* host,
                               const SchedulerRequest& request, double deadline, std::size_t most,
                               TextBuilder& body) noexcept {
    SchedulerAnswer answer;
    body.clear();
    char text[1536];
    RequestHead head(text, sizeof text);
    head.put(request.content_type ? "POST " : "GET ");
    head.put_resource(request.resource);
    head.put(" HTTP/1.1\r\nHost: ");
    head.put(host);
    if (request.content_type) {
        head.put("\r\nContent-Type: ");
        head.put(request.content_type);
        head.put("\r\nContent-Length: ");
        head.put_decimal(request.body_size);
    }
    head.put("\r\n\r\n");
    if (!head.fits()) return answer;

    UniqueSocket fd;
    for (const http_addrlist_t* address = addresses; address && !fd; address = address->next)
        fd = connected(sockets, address->addr, deadline);
    if (!fd) return answer;
    answer.connected = true;
    if (!send_all(sockets, fd.get(), text, head.size(), deadline) ||
        !send_all(sockets, fd.get(), request.body, request.body_size, deadline))
        return answer;

    AnswerReader reader(sockets, fd.get(), deadline);
    AnswerHead answer_head;
    do {
        answer_head = AnswerHead{};
        if (!read_head(reader, answer_head)) return answer;
    } while (answer_head.status < 200);
    answer.status = answer_head.status;
    if (answer.status != 200) return answer;
    answer.whole = read_body(reader, answer_head, most, body) && monotonic_seconds() < deadline;
    return answer;
}

}  // namespace parvello
