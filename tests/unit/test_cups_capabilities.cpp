// The printer adapter of libparvello.so over libcups calls that a test
// fails at will: one connection and one request for a whole export call,
// the failure answer for any call that fails, and nothing left open or held.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "failing_heap.h"
#include "peak_heap.h"
#include "scoped_environment.h"
#include "temp_path.h"
#include "time_scale.h"
#include "base/text_builder.h"
#include "platform/linux/c_library.h"
#include "platform/linux/cups_timeout.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/printer_capabilities_linux.h"
#include "platform/linux/scheduler_exchange.h"
#include "platform/linux/server_lookup.h"
#include "printing/paper_catalogue.h"

namespace {

enum class Call {
    connect,
    get,
    update,
    length,
    read,
    post,
    write,
};

// A scheduler that serves one PPD in small pieces.
class FakeCups final : public parvello::CupsCalls {
public:
    std::string ppd;
    http_status_t status = HTTP_STATUS_OK;
    off_t announced = -2;   // the length it announces; -2: the PPD's own
    std::size_t piece = 7;  // the most bytes a read gives
    // The call that fails, and which of its kind (1 is the first).
    Call failing = Call::connect;
    int failing_nth = 0;

    // What the connection's error says after the body: 0 for one that ended
    // as it should.
    int error_after_body = 0;
    // Fields not in the answer as null, not as "".
    bool absent_fields_null = false;
    // How many interim answers (100 Continue) come before the answer.
    int continues = 0;
    // How many connections in a row fail to connect at first; how many
    // connections can be made at all.
    int busy_connects = 0;
    int most_made = 1000;
    // The answer's head never comes: httpUpdate waits on the connection's
    // socket, a socket pair of the fake's own, until it is shut (or 30 s).
    bool head_hangs = false;
    bool shut_while_waiting = false;
    // httpGet raises SIGPIPE on the calling thread and ignores it in the
    // process, as libcups's writes do.
    bool raises_sigpipe = false;
    // What the lookup answers; 0 with an address, a local socket's when
    // lookup_no_tcp.
    int lookup_error = 0;
    bool lookup_no_tcp = false;
    // Which read (1 is the first) takes 200 ms; whether the answer's head
    // takes that long.
    int slow_read = 0;
    bool slow_update = false;
    // What a POST sent.
    std::string content_type, posted;
    std::size_t length_set = 0;
    // The scheduler's name, and how its lookup goes: answered at once by
    // default, or held until complete_lookups(). Lookups run on threads of
    // their own.
    std::string server = "/run/fake.sock";
    std::atomic<bool> lookup_hangs{false};
    std::atomic<int> lookups{0}, results_freed{0};

    int connections = 0, open = 0, requests = 0, made = 0;
    std::string resource;
    // The first address handed to the connection, "" for none.
    std::string connected_to = "(no connect)";
    bool chunked = false;
    int reads = 0;

    ~FakeCups() {
        // No lookup thread may be left calling this object.
        complete_lookups();
        std::unique_lock<std::mutex> lock(lookup_lock_);
        lookup_changed_.wait_for(lock, std::chrono::seconds(30), [this] { return results_freed == lookups; });
        for (addrinfo* result : results_) delete_result(result);
        close_pair();
    }

    // Ends every lookup held, each with an answer, and holds no more.
    void complete_lookups() {
        std::lock_guard<std::mutex> lock(lookup_lock_);
        lookup_hangs = false;
        lookup_changed_.notify_all();
    }
    // Waits until every lookup's answer has been freed, for at most 10 s.
    bool every_answer_freed() {
        std::unique_lock<std::mutex> lock(lookup_lock_);
        return lookup_changed_.wait_for(lock, std::chrono::seconds(10), [this] { return results_freed == lookups; });
    }

    const char* cupsServer() noexcept override { return server.c_str(); }
    int ippPort() noexcept override { return port; }
    // Through libcups, as for TLS, unless told otherwise: without TLS the
    // library makes its own request over a socket of its own.
    http_encryption_t encryption = HTTP_ENCRYPTION_REQUIRED;
    int port = 631;
    http_encryption_t cupsEncryption() noexcept override { return encryption; }
    http_t* httpConnect2(const char*, int, http_addrlist_t* list, int, http_encryption_t, int, int msec,
                         int*) noexcept override {
        // Made, and connected by httpReconnect2, once its bound is set.
        if (msec != 0 || made == most_made) return nullptr;
        ++made;
        connected_to = "";
        if (list && list->addr.addr.sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &list->addr.ipv4.sin_addr, text, sizeof text);
            connected_to = std::string(text) + ":" + std::to_string(ntohs(list->addr.ipv4.sin_port));
        }
        ++open;
        sent_ = 0;
        if (head_hangs) {
            close_pair();
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_);
        }
        return reinterpret_cast<http_t*>(this);
    }
    int httpReconnect2(http_t*, int, int*) noexcept override {
        if (busy_connects > 0) {
            --busy_connects;
            errno = EHOSTDOWN;
            return -1;
        }
        if (fails(Call::connect)) return -1;
        ++connections;
        return 0;
    }
    void httpSetTimeout(http_t*, double, http_timeout_cb_t, void*) noexcept override {}
    int httpGetFd(http_t*) noexcept override { return pair_[0]; }
    void httpClearFields(http_t*) noexcept override {}
    void httpSetField(http_t*, http_field_t field, const char* value) noexcept override {
        if (field == HTTP_FIELD_CONTENT_TYPE) content_type = value;
    }
    void httpSetLength(http_t*, size_t length) noexcept override { length_set = length; }
    int httpGet(http_t*, const char* uri) noexcept override {
        if (raises_sigpipe) {
            std::signal(SIGPIPE, SIG_IGN);
            pthread_kill(pthread_self(), SIGPIPE);
        }
        if (fails(Call::get)) return -1;
        ++requests;
        resource = uri;
        return 0;
    }
    int httpPost(http_t*, const char* uri) noexcept override {
        if (fails(Call::post)) return -1;
        ++requests;
        resource = uri;
        return 0;
    }
    // A write that fails gives all but the last byte.
    ssize_t httpWrite2(http_t*, const char* buffer, size_t length) noexcept override {
        if (fails(Call::write)) --length;
        posted.append(buffer, length);
        return static_cast<ssize_t>(length);
    }
    http_status_t httpUpdate(http_t*) noexcept override {
        if (slow_update) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (head_hangs) {
            pollfd ready{pair_[0], POLLIN, 0};
            shut_while_waiting = poll(&ready, 1, 30000) == 1;
            return HTTP_STATUS_ERROR;
        }
        if (continues > 0) {
            --continues;
            return HTTP_STATUS_CONTINUE;
        }
        return fails(Call::update) ? HTTP_STATUS_ERROR : status;
    }
    off_t httpGetLength2(http_t*) noexcept override {
        if (fails(Call::length)) return 1 << 20;
        if (chunked) return -1;
        return announced == -2 ? static_cast<off_t>(ppd.size()) : announced;
    }
    ssize_t httpRead2(http_t*, char* buffer, size_t length) noexcept override {
        if (fails(Call::read)) return -1;
        if (++reads == slow_read) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::size_t n = std::min({length, ppd.size() - sent_, piece});
        ppd.copy(buffer, n, sent_);
        sent_ += n;
        return static_cast<ssize_t>(n);
    }
    int httpError(http_t*) noexcept override { return sent_ == ppd.size() ? error_after_body : 0; }
    const char* httpGetField(http_t*, http_field_t field) noexcept override {
        if (field == HTTP_FIELD_TRANSFER_ENCODING) return chunked ? "chunked" : absent_fields_null ? nullptr
                                                                                                   : "";
        if (field == HTTP_FIELD_CONTENT_LENGTH && chunked)
            length_field_ = "";
        else if (field == HTTP_FIELD_CONTENT_LENGTH)
            length_field_ = announced == -1 ? "" : std::to_string(announced == -2 ? ppd.size() : announced);
        else
            length_field_ = "";
        return absent_fields_null && length_field_.empty() ? nullptr : length_field_.c_str();
    }
    void httpClose(http_t*) noexcept override { --open; }

    int getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result) noexcept override {
        std::unique_lock<std::mutex> lock(lookup_lock_);
        ++lookups;
        lookup_changed_.notify_all();
        lookup_changed_.wait(lock, [this] { return !lookup_hangs; });
        if (lookup_error) {
            // No answer to free.
            ++results_freed;
            lookup_changed_.notify_all();
            return lookup_error;
        }
        *result = new_result();
        return 0;
    }
    // Whether the library's own threads cannot start, as at a host's limit.
    bool threads_fail = false;
    // How many of the library's own threads started.
    std::atomic<int> threads_started{0};
    bool start_thread(pthread_t* thread, void* (*run)(void*), void* context) noexcept override {
        if (threads_fail) return false;
        if (threads_end_late) {
            auto* late = new LateEnd{this, run, context};
            {
                std::lock_guard<std::mutex> lock(end_lock_);
                ++threads_held_;
            }
            if (!parvello::start_small_thread(thread, &LateEnd::run_then_wait, late)) {
                std::lock_guard<std::mutex> lock(end_lock_);
                --threads_held_;
                delete late;
                return false;
            }
        } else if (!parvello::start_small_thread(thread, run, context)) {
            return false;
        }
        ++threads_started;
        return true;
    }
    // Whether the library's threads, their work done, are held before they
    // end until let_threads_end() (or 10 s), as a thread's end may wait on
    // a lock inherited held in a child of fork().
    bool threads_end_late = false;
    // Whether a thread had not ended; each has gone on once this returns.
    bool let_threads_end() {
        std::unique_lock<std::mutex> lock(end_lock_);
        bool held = threads_held_ > 0;
        ends_let_ = true;
        end_changed_.notify_all();
        end_changed_.wait_for(lock, std::chrono::seconds(10), [this] { return threads_held_ == 0; });
        return held;
    }
    void freeaddrinfo(addrinfo* result) noexcept override {
        std::lock_guard<std::mutex> lock(lookup_lock_);
        ++results_freed;
        results_.erase(std::find(results_.begin(), results_.end(), result));
        delete_result(result);
        lookup_changed_.notify_all();
    }

    // Waits until count lookups have started, for at most 10 s.
    bool lookups_started(int count) {
        std::unique_lock<std::mutex> lock(lookup_lock_);
        return lookup_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return lookups >= count; });
    }

private:
    struct LateEnd {
        FakeCups* cups;
        void* (*run)(void*);
        void* context;
        static void* run_then_wait(void* context) {
            auto* late = static_cast<LateEnd*>(context);
            FakeCups* cups = late->cups;
            late->run(late->context);
            delete late;
            std::unique_lock<std::mutex> lock(cups->end_lock_);
            cups->end_changed_.wait_for(lock, std::chrono::seconds(10), [cups] { return cups->ends_let_; });
            --cups->threads_held_;
            cups->end_changed_.notify_all();
            return nullptr;
        }
    };
    std::mutex end_lock_;
    std::condition_variable end_changed_;
    int threads_held_ = 0;
    bool ends_let_ = false;

    // An answer of one address, 127.0.0.1:631.
    addrinfo* new_result() {
        auto* address = new sockaddr_in{};
        address->sin_family = AF_INET;
        address->sin_port = htons(631);
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto* result = new addrinfo{};
        result->ai_family = lookup_no_tcp ? AF_UNIX : AF_INET;
        result->ai_socktype = SOCK_STREAM;
        result->ai_addrlen = sizeof *address;
        result->ai_addr = reinterpret_cast<sockaddr*>(address);
        results_.push_back(result);
        return result;
    }
    static void delete_result(addrinfo* result) {
        delete reinterpret_cast<sockaddr_in*>(result->ai_addr);
        delete result;
    }

    std::mutex lookup_lock_;
    std::condition_variable lookup_changed_;
    std::vector<addrinfo*> results_;
    std::string length_field_;

    bool fails(Call call) noexcept { return call == failing && ++seen_[static_cast<int>(call)] == failing_nth; }
    void close_pair() {
        for (int& fd : pair_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }

    std::size_t sent_ = 0;
    int seen_[7] = {};
    int pair_[2] = {-1, -1};
};

const char sample_ppd[] =
    "*PPD-Adobe: \"4.3\"\n"
    "*LanguageEncoding: ISOLatin1\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*PageSize Card/Card 85 x 55 mm: \"<</PageSize[240.95 155.91]>>setpagedevice\"\n"
    "*PageSize Tag/<C9>tiquette: \"<</PageSize[72 36]>>setpagedevice\"\n"
    "*PaperDimension A4/A4: \"595 842\"\n"
    "*PaperDimension Card/Card 85 x 55 mm: \"240.95 155.91\"\n"
    "*PaperDimension Tag/Tag: \"72 36\"\n";
const char sample_details[] = "A4\t2099\t2970\t9\nCard 85 x 55 mm\t850\t550\t256\n\u00c9tiquette\t254\t127\t257\n";

struct Answer {
    bool built;
    std::string text;
};

Answer details(FakeCups& cups, parvello::Heap& heap, const char* printer = "Labels", double timeout = 1.0) {
    parvello::TextBuilder text(heap);
    parvello::CupsCapabilities spooler(heap, cups, timeout);
    bool built = parvello::build_paper_details(spooler, printer, "port", text);
    return {built, std::string(text.data() ? text.data() : "", text.size())};
}

TEST(CupsCapabilities, OneConnectionAndOneRequestAnswerTheWholeCall) {
    FakeCups cups;
    cups.ppd = sample_ppd;
    parvello::testing::FailingHeap heap;
    Answer answer = details(cups, heap, "My Labels");
    EXPECT_TRUE(answer.built);
    EXPECT_EQ(answer.text, sample_details);
    EXPECT_EQ(cups.connections, 1);
    EXPECT_EQ(cups.requests, 1);
    // libcups escapes what the request line cannot hold.
    EXPECT_EQ(cups.resource, "/printers/My Labels.ppd");
    EXPECT_EQ(cups.open, 0);
    EXPECT_EQ(heap.held(), 0);
}

TEST(CupsCapabilities, EachFailingCallGivesTheEmptyTextAndLeavesNothingOpen) {
    const struct {
        const char* what;
        Call call;
        int nth;
    } cases[] = {
        {"no connection", Call::connect, 1},
        {"the request cannot be sent", Call::get, 1},
        {"no status (a timeout)", Call::update, 1},
        {"a length the body never reaches", Call::length, 1},
        {"the first read", Call::read, 1},
        {"a later read", Call::read, 5},
    };
    for (const auto& c : cases) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.failing = c.call;
        cups.failing_nth = c.nth;
        parvello::testing::FailingHeap heap;
        Answer answer = details(cups, heap);
        EXPECT_TRUE(answer.built) << c.what;
        EXPECT_EQ(answer.text, "") << c.what;
        EXPECT_LE(cups.connections, 1) << c.what;
        EXPECT_EQ(cups.open, 0) << c.what;
        EXPECT_EQ(heap.held(), 0) << c.what;
    }
}

TEST(CupsCapabilities, AnswersOtherThanOkGiveTheEmptyText) {
    for (http_status_t status : {HTTP_STATUS_NOT_FOUND, HTTP_STATUS_UNAUTHORIZED, HTTP_STATUS_SERVER_ERROR}) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.status = status;
        parvello::testing::FailingHeap heap;
        EXPECT_EQ(details(cups, heap).text, "") << status;
        EXPECT_EQ(cups.open, 0);
    }
    FakeCups unnamed;
    parvello::testing::FailingHeap heap;
    EXPECT_EQ(details(unnamed, heap, "").text, "");
    EXPECT_EQ(unnamed.connections, 0);
}

TEST(CupsCapabilities, ABodyOfUnknownLengthIsReadToItsEnd) {
    FakeCups cups;
    // Longer than the first block, so that the text grows while it is read.
    cups.ppd = sample_ppd + std::string(40000, '\n');
    cups.announced = -1;
    parvello::testing::FailingHeap heap;
    EXPECT_EQ(details(cups, heap).text, sample_details);
    EXPECT_EQ(heap.held(), 0);
}

TEST(CupsCapabilities, EachFailingAllocationGivesTheFailureAnswerAndHoldsNothing) {
    // A declared length, reserved at once; and none, the text grown as the
    // body comes (past its first block).
    for (off_t announced : {off_t{-2}, off_t{-1}}) {
        for (long k = 1;; ++k) {
            FakeCups cups;
            cups.ppd = sample_ppd + std::string(announced == -1 ? 40000 : 0, '\n');
            cups.announced = announced;
            parvello::testing::FailingHeap heap;
            heap.fail_allocation(k);
            Answer answer = details(cups, heap);
            EXPECT_EQ(heap.held(), 0) << k;
            EXPECT_EQ(cups.open, 0) << k;
            if (heap.allocations() < k) {
                EXPECT_EQ(answer.text, sample_details);
                break;
            }
            EXPECT_TRUE(!answer.built || answer.text.empty()) << k << ": " << answer.text;
            ASSERT_LT(k, 100);
        }
    }
}

TEST(CupsCapabilities, TheRequestNamesThePrinterAsItStands) {
    const struct {
        const char* printer;
        const char* resource;  // null: refused
    } cases[] = {
        {"Parvello_Sample-2", "/printers/Parvello_Sample-2.ppd"},
        {"B\xC3\xBCro", "/printers/B\xC3\xBCro.ppd"},
        {"Printer+1", "/printers/Printer+1.ppd"},
        {"Lab(2)", "/printers/Lab(2).ppd"},
        {"Q%41", "/printers/Q%41.ppd"},
        // No queue is named so, and each would ask for another resource.
        {"a/../b", nullptr},
        {"a?b", nullptr},
        {"a#b", nullptr},
    };
    for (const auto& c : cases) {
        char out[40];
        bool made = parvello::ppd_resource(c.printer, out, sizeof out);
        EXPECT_EQ(made, c.resource != nullptr) << c.printer;
        if (made && c.resource) {
            EXPECT_STREQ(out, c.resource);
        }
    }
    char out[40];
    EXPECT_FALSE(parvello::ppd_resource(std::string(26, 'x').c_str(), out, sizeof out));
    EXPECT_TRUE(parvello::ppd_resource(std::string(25, 'x').c_str(), out, sizeof out));  // exactly fits
}

// One request for each device in turn, none for the same device again; a
// device that names no queue, or one that no request can address, is never
// asked for.
TEST(CupsCapabilities, EachDeviceIsAskedForOnceInTurnAndNoDeviceNever) {
    FakeCups cups;
    cups.ppd = sample_ppd;
    parvello::testing::FailingHeap heap;
    {
        parvello::CupsCapabilities spooler(heap, cups, 1.0);
        const struct {
            const char* device;
            std::int32_t forms;
            int requests;  // made so far
        } steps[] = {{"Labels", 3, 1}, {"Labels", 3, 1}, {"Other", 3, 2}, {nullptr, -1, 2}};
        for (const auto& step : steps) {
            EXPECT_EQ(spooler.DeviceCapabilitiesA(step.device, "", parvello::PaperCapability::paper_names, nullptr, 0),
                      step.forms)
                << (step.device ? step.device : "(null)");
            EXPECT_EQ(cups.requests, step.requests) << (step.device ? step.device : "(null)");
        }
    }
    const std::string too_long(1100, 'p');
    for (const char* device : {"", "a/b", too_long.c_str()}) {
        FakeCups unasked;
        parvello::CupsCapabilities spooler(heap, unasked, 1.0);
        EXPECT_EQ(spooler.DeviceCapabilitiesA(device, "", parvello::PaperCapability::paper_names, nullptr, 0), -1)
            << device;
        EXPECT_EQ(unasked.made, 0) << device;
    }
    EXPECT_EQ(heap.held(), 0);
}

TEST(CupsTimeout, ASettingOfSecondsOrTheDefault) {
    const struct {
        const char* setting;
        double seconds;
    } cases[] = {
        // clang-format off
        {nullptr, 5}, {"", 5}, {"1", 1}, {"0.25", 0.25}, {"30", 30}, {"0", 5},
        {"-2", 5}, {"abc", 5}, {"3s", 5}, {"1e9", 5}, {"nan", 5},
        // libcups takes no wait shorter than a millisecond.
        {"0.0009", 0.001}, {"1e-300", 0.001}, {"0.001", 0.001}, {"0.0015", 0.0015},
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ(parvello::cups_timeout(c.setting), c.seconds) << (c.setting ? c.setting : "(null)");
}

// A host that set a locale whose decimal point is a comma reads the
// setting as the README writes it, with a point. The locale is made in a
// folder of the test's own when the system has none.
TEST(CupsTimeout, ReadsTheSameInEveryLocale) {
    const char* name = "de_DE.UTF-8";
    std::string folder;
    if (!std::setlocale(LC_ALL, name)) {
        std::string pattern = parvello::testing::temp_pattern("parvello-locale-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        const std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/" + name + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "localedef cannot make " << name;  // NOLINT(cert-env33-c,concurrency-mt-unsafe)
        parvello::testing::ScopedEnvironment path("LOCPATH", folder);
        ASSERT_NE(std::setlocale(LC_ALL, name), nullptr);
    }
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    const struct {
        const char* setting;
        double seconds;
    } cases[] = {{"0.5", 0.5}, {"2.25", 2.25}, {"0,5", 5}, {"1e-1", 0.1}};
    for (const auto& c : cases) EXPECT_EQ(parvello::cups_timeout(c.setting), c.seconds) << c.setting << " in " << name;
    std::setlocale(LC_ALL, "C");
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());  // NOLINT(cert-env33-c,concurrency-mt-unsafe)
}

// A body is taken when it ended as HTTP says it ends; one cut off, or one
// longer than any PPD, gives the empty text.
TEST(CupsCapabilities, ABodyCutOffOrTooLongGivesTheEmptyText) {
    const struct {
        const char* what;
        bool chunked;
        off_t announced;  // -2: the PPD's own length, -1: none
        int error_after_body;
        const char* text;
        bool absent_fields_null = false;
    } cases[] = {
        {"a declared length", false, -2, 0, sample_details},
        {"chunks to the last one", true, -1, 0, sample_details},
        {"no length, to the connection's end", false, -1, EPIPE, sample_details},
        {"chunks cut off by the connection's end", true, -1, EPIPE, ""},
        {"a declared length cut off by the connection's end", false, -2, EPIPE, ""},
        {"a declared length cut off by a timeout", false, -2, ETIMEDOUT, ""},
        {"no length, cut off by a reset", false, -1, ECONNRESET, ""},
        {"a negative declared length", false, -5, 0, ""},
        // libcups answers an absent field with null or "".
        {"chunks, no length field", true, -1, 0, sample_details, true},
        {"no length, neither field", false, -1, EPIPE, sample_details, true},
        {"no length cut off, neither field", false, -1, ECONNRESET, "", true},
    };
    for (const auto& c : cases) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.chunked = c.chunked;
        cups.announced = c.announced;
        cups.error_after_body = c.error_after_body;
        cups.absent_fields_null = c.absent_fields_null;
        parvello::testing::FailingHeap heap;
        EXPECT_EQ(details(cups, heap).text, c.text) << c.what;
        EXPECT_EQ(cups.open, 0) << c.what;
        EXPECT_EQ(heap.held(), 0) << c.what;
    }
    // A length beyond any PPD is refused before a byte of it is read.
    FakeCups huge;
    huge.ppd = sample_ppd;
    huge.announced = off_t{1} << 40;
    parvello::testing::FailingHeap heap;
    EXPECT_EQ(details(huge, heap).text, "");
    EXPECT_EQ(huge.reads, 0);
    EXPECT_EQ(huge.open, 0);
}

// A scheduler named by a host name is looked up within the call's bound,
// and connected to at the address found; one named by its address or its
// socket needs no lookup.
TEST(CupsCapabilities, TheSchedulersNameIsLookedUpWithinTheBound) {
    parvello::testing::FailingHeap heap;
    const struct {
        std::string server;
        int lookups;
        const char* connected_to;
    } cases[] = {
        {"scheduler.example", 1, "127.0.0.1:631"},
        {"127.0.0.1", 0, "127.0.0.1:631"},
        {"[::1]", 0, ""},
        {"::1", 0, ""},
        {"/run/fake.sock", 0, ""},
        // Not an address in brackets: a name to look up.
        {"[::1", 1, "127.0.0.1:631"},
        {"[", 1, "127.0.0.1:631"},
        {"[" + std::string(64, '1') + "]", 1, "127.0.0.1:631"},
    };
    for (const auto& c : cases) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.server = c.server;
        EXPECT_EQ(details(cups, heap).text, sample_details) << c.server;
        EXPECT_EQ(cups.lookups, c.lookups) << c.server;
        EXPECT_EQ(cups.connected_to, c.connected_to) << c.server;
        EXPECT_TRUE(cups.every_answer_freed()) << c.server;
    }

    // A name that does not resolve, or only to no TCP address: nothing is
    // connected.
    for (bool no_tcp : {false, true}) {
        FakeCups unknown;
        unknown.ppd = sample_ppd;
        unknown.server = "unknown.example";
        unknown.lookup_error = no_tcp ? 0 : EAI_NONAME;
        unknown.lookup_no_tcp = no_tcp;
        EXPECT_EQ(details(unknown, heap).text, "") << no_tcp;
        EXPECT_EQ(unknown.lookups, 1) << no_tcp;
        EXPECT_EQ(unknown.connected_to, "(no connect)") << no_tcp;
        EXPECT_TRUE(unknown.every_answer_freed()) << no_tcp;
    }

    // A name server that never answers: the wait ends at the bound, and
    // nothing is connected.
    FakeCups silent;
    silent.ppd = sample_ppd;
    silent.server = "scheduler.example";
    silent.lookup_hangs = true;
    const double timeout = 0.2;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(details(silent, heap, "Labels", timeout).text, "");
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(silent.connected_to, "(no connect)");
    EXPECT_GE(waited, timeout * 0.9);
    EXPECT_EQ(heap.held(), 0);
    // The lookup, once it ends, frees its answer itself.
    silent.complete_lookups();
    EXPECT_TRUE(silent.every_answer_freed());
}

// Lookups that the name server holds run on, a few at a time: a call finds
// no room while they run, and waits for it until its deadline, not failing
// at once; once they end, the calls answer again.
TEST(CupsCapabilities, ACallWaitsForRoomToLookUpUntilItsDeadline) {
    FakeCups cups;
    cups.ppd = sample_ppd;
    cups.server = "scheduler.example";
    cups.lookup_hangs = true;
    parvello::testing::FailingHeap heap;
    for (int call = 0; call < parvello::most_lookups; ++call) EXPECT_EQ(details(cups, heap, "Labels", 0.001).text, "");
    ASSERT_TRUE(cups.lookups_started(parvello::most_lookups));

    // No room: the call waits to its deadline and starts no lookup.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(details(cups, heap, "Labels", 0.2).text, "");
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.18);
    EXPECT_EQ(cups.lookups, parvello::most_lookups);

    // Room made while a call waits: it answers.
    Answer waiting{false, "(not asked)"};
    std::thread caller([&] { waiting = details(cups, heap, "Labels", 30); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cups.complete_lookups();
    caller.join();
    EXPECT_EQ(waiting.text, sample_details);
    EXPECT_EQ(cups.connections, 1);
    EXPECT_TRUE(cups.every_answer_freed()) << "every lookup's answer freed";
    EXPECT_EQ(heap.held(), 0);
}

// A PPD of many small forms, as a hostile scheduler may send, and one of
// one form in a long comment: one call holds a small multiple of what it
// must (the PPD, the three lists of the forms, the answer). A text of no
// announced length grows by doubling as it comes.
TEST(CupsCapabilities, OneCallHoldsASmallMultipleOfWhatItMustHold) {
    auto many_forms = [](int forms) {
        std::string ppd = "*PPD-Adobe: \"4.3\"\n";
        for (int k = 0; k < forms; ++k) {
            std::string keyword = std::string("K").append(std::to_string(k));
            ppd += "*PageSize " + keyword + ": \"\"\n*PaperDimension " + keyword + ": \"1 1\"\n";
        }
        return ppd;
    };
    const struct {
        const char* what;
        std::string ppd;
        int forms;
    } cases[] = {
        {"1,000 forms", many_forms(1000), 1000},
        {"20,000 forms", many_forms(20000), 20000},
        {"one form in a comment", std::string(sample_ppd) + "*%" + std::string(3 << 20, 'x') + "\n", 3},
    };
    for (const auto& c : cases) {
        for (off_t announced : {off_t{-2}, off_t{-1}}) {
            FakeCups cups;
            cups.ppd = c.ppd;
            cups.announced = announced;
            cups.piece = 16384;
            parvello::testing::BytesHeap heap;
            // Time enough for a slow machine: memory is what is measured.
            Answer answer = details(cups, heap, "Labels", 600);
            ASSERT_FALSE(answer.text.empty()) << c.what;
            std::size_t must = c.ppd.size() + static_cast<std::size_t>(c.forms) * (64 + 8 + 2) + answer.text.size();
            double ratio = static_cast<double>(heap.peak) / static_cast<double>(must);
            std::printf("%s, a PPD of %zu bytes, length %s: peak %zu bytes, %.2f times what it must hold\n", c.what,
                        c.ppd.size(), announced == -1 ? "unknown" : "announced", heap.peak, ratio);
            EXPECT_LT(ratio, announced == -1 ? 2.5 : 1.8) << c.what;
            EXPECT_EQ(heap.held(), 0);
        }
    }
}

// Up to the ceiling a PPD is read; past it, announced or not, the answer
// is the empty text.
TEST(CupsCapabilities, APpdBeyondTheCeilingAnswersTheEmptyText) {
    for (off_t announced : {off_t{-2}, off_t{-1}}) {
        for (std::size_t size : {parvello::largest_ppd, parvello::largest_ppd + 1}) {
            FakeCups cups;
            cups.ppd = sample_ppd;
            cups.ppd += "*%" + std::string(size - cups.ppd.size() - 3, 'x') + "\n";
            ASSERT_EQ(cups.ppd.size(), size);
            cups.announced = announced;
            cups.piece = 16384;
            parvello::testing::FailingHeap heap;
            EXPECT_EQ(details(cups, heap, "Labels", 600).text, size > parvello::largest_ppd ? "" : sample_details)
                << size << " bytes, length " << (announced == -1 ? "unknown" : "announced");
            EXPECT_EQ(heap.held(), 0);
        }
    }
}

// Which way a call goes by libcups's settings: TLS (asked for, or port
// 443) through libcups, else the library's own request; a server that
// cannot be reached either way asks libcups for no connection.
TEST(CupsCapabilities, TheSettingsChooseLibcupsForTlsAndTheLibrarysOwnRequestOtherwise) {
    parvello::testing::FailingHeap heap;
    const std::string too_long = "/run/" + std::string(110, 's');
    const struct {
        const char* what;
        std::string server;
        http_encryption_t encryption;
        int port;
        int connections;  // through libcups
        const char* text;
    } cases[] = {
        {"TLS required", "127.0.0.1", HTTP_ENCRYPTION_REQUIRED, 631, 1, sample_details},
        {"TLS always", "/run/fake.sock", HTTP_ENCRYPTION_ALWAYS, 631, 1, sample_details},
        {"port 443", "127.0.0.1", HTTP_ENCRYPTION_IF_REQUESTED, 443, 1, sample_details},
        // Nothing listens on port 1 of the loopback, nor at the socket.
        {"no TLS, an IPv4 address", "127.0.0.1", HTTP_ENCRYPTION_IF_REQUESTED, 1, 0, ""},
        {"no TLS, an IPv6 address", "::1", HTTP_ENCRYPTION_NEVER, 1, 0, ""},
        {"no TLS, an IPv6 address in brackets", "[::1]", HTTP_ENCRYPTION_NEVER, 1, 0, ""},
        {"no TLS, a socket", "/nonexistent/parvello.sock", HTTP_ENCRYPTION_IF_REQUESTED, 631, 0, ""},
        {"a socket path too long to hold, TLS required", too_long, HTTP_ENCRYPTION_REQUIRED, 631, 0, ""},
        {"a socket path too long to hold", too_long, HTTP_ENCRYPTION_IF_REQUESTED, 631, 0, ""},
        {"no server", "", HTTP_ENCRYPTION_REQUIRED, 631, 0, ""},
        {"a name too long to look up", std::string(300, 'n'), HTTP_ENCRYPTION_IF_REQUESTED, 631, 0, ""},
    };
    for (const auto& c : cases) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.server = c.server;
        cups.encryption = c.encryption;
        cups.port = c.port;
        EXPECT_EQ(details(cups, heap).text, c.text) << c.what;
        EXPECT_EQ(cups.connections, c.connections) << c.what;
        EXPECT_EQ(cups.lookups, 0) << c.what;
        EXPECT_EQ(cups.open, 0) << c.what;
    }
    EXPECT_EQ(heap.held(), 0);
}

// Where the library's own thread cannot start, a call that needs one (a
// name's lookup, a TLS connection's watchdog) is not made, and holds
// nothing.
void* no_memory(std::size_t, std::size_t) noexcept { return nullptr; }

TEST(CupsCapabilities, ACallWhoseThreadCannotStartIsNotMade) {
    parvello::testing::FailingHeap heap;
    const struct {
        const char* what;
        const char* server;
        bool no_record;  // no memory for the watch's record
    } cases[] = {
        {"a name to look up", "scheduler.example", false},
        {"TLS to an address", "127.0.0.1", false},
        {"TLS to a socket", "/run/fake.sock", false},
        {"TLS to a socket, no memory for the watch", "/run/fake.sock", true},
    };
    for (const auto& c : cases) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.server = c.server;
        cups.threads_fail = !c.no_record;
        ASSERT_TRUE(parvello::libc.find());
        if (c.no_record) parvello::libc.calloc.set(reinterpret_cast<void*>(&no_memory));
        EXPECT_EQ(details(cups, heap).text, "") << c.what;
        parvello::libc.calloc.set(reinterpret_cast<void*>(&std::calloc));
        EXPECT_EQ(cups.lookups, 0) << c.what;
        EXPECT_EQ(cups.connections, 0) << c.what;
        EXPECT_EQ(cups.open, 0) << c.what;
    }
    EXPECT_EQ(heap.held(), 0);
}

// A call starts one thread of the library's own at most: a name's lookup
// over TLS keeps the connection's watch on the lookup's thread; a socket or
// an address starts one only for TLS.
TEST(CupsCapabilities, ACallStartsOneThreadAtMost) {
    parvello::testing::FailingHeap heap;
    const struct {
        const char* what;
        const char* server;
        http_encryption_t encryption;
        int threads;
    } cases[] = {
        {"TLS to a name", "scheduler.example", HTTP_ENCRYPTION_REQUIRED, 1},
        {"TLS to an address", "127.0.0.1", HTTP_ENCRYPTION_REQUIRED, 1},
        {"TLS to a socket", "/run/fake.sock", HTTP_ENCRYPTION_ALWAYS, 1},
        {"no TLS, a name", "scheduler.example", HTTP_ENCRYPTION_IF_REQUESTED, 1},
        {"no TLS, an address", "127.0.0.1", HTTP_ENCRYPTION_IF_REQUESTED, 0},
        {"no TLS, a socket", "/nonexistent/parvello.sock", HTTP_ENCRYPTION_NEVER, 0},
    };
    for (const auto& c : cases) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.server = c.server;
        cups.encryption = c.encryption;
        cups.port = 1;  // nothing listens there, for the library's own request
        (void)details(cups, heap);
        EXPECT_EQ(cups.threads_started, c.threads) << c.what;
        EXPECT_EQ(cups.open, 0) << c.what;
        EXPECT_TRUE(cups.every_answer_freed()) << c.what;
    }
    EXPECT_EQ(heap.held(), 0);
}

// libcups is told to go on waiting while the call has time left, and is
// told a wait in whole milliseconds rounded up: never 0, which would be no
// bound, nor more than a day.
TEST(CupsTimeout, WaitsKeepToTheDeadlineInWholeMilliseconds) {
    const double now = parvello::monotonic_seconds();
    const struct {
        const char* what;
        double deadline;
        int keep_waiting;
        int least_milliseconds, most_milliseconds;
    } cases[] = {
        {"long past", now - 1000, 0, 1, 1},
        {"just past", now - 0.0001, 0, 1, 1},
        {"a second ahead", now + 1, 1, 1, 1000},
        {"a year ahead", now + 365 * 86400.0, 1, 86400000, 86400000},
    };
    for (const auto& c : cases) {
        double deadline = c.deadline;
        EXPECT_EQ(parvello::keep_waiting(nullptr, &deadline), c.keep_waiting) << c.what;
        int milliseconds = parvello::milliseconds_until(c.deadline);
        EXPECT_GE(milliseconds, c.least_milliseconds) << c.what;
        EXPECT_LE(milliseconds, c.most_milliseconds) << c.what;
    }
}

// The addresses taken from a lookup's answer: TCP ones only, each whole,
// at most as many as there is room for, in the answer's order.
TEST(ServerAddresses, TakesTheTcpAddressesOfAnAnswerThatFit) {
    struct Entry {
        int family;
        socklen_t length;  // 0: the family's own
    };
    const struct {
        const char* what;
        std::vector<Entry> answer;
        std::vector<int> taken;  // the ports of the addresses taken, 1 for the first entry ...
    } cases[] = {
        {"none", {}, {}},
        {"one of each family", {{AF_INET, 0}, {AF_INET6, 0}}, {1, 2}},
        {"a local socket's passed over", {{AF_UNIX, 0}, {AF_INET, 0}}, {2}},
        {"only a local socket's", {{AF_UNIX, 0}}, {}},
        {"one longer than an address holds", {{AF_INET6, sizeof(http_addr_t) + 1}, {AF_INET, 0}}, {2}},
        {"more than there is room for", std::vector<Entry>(10, {AF_INET, 0}), {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        std::vector<sockaddr_storage> storage(c.answer.size());
        std::vector<addrinfo> answer(c.answer.size());
        for (std::size_t k = 0; k < c.answer.size(); ++k) {
            auto* address = reinterpret_cast<sockaddr_in*>(&storage[k]);
            address->sin_family = static_cast<sa_family_t>(c.answer[k].family);
            address->sin_port = htons(static_cast<std::uint16_t>(k + 1));
            answer[k].ai_family = c.answer[k].family;
            answer[k].ai_addrlen = c.answer[k].length               ? c.answer[k].length
                                   : c.answer[k].family == AF_INET6 ? sizeof(sockaddr_in6)
                                   : c.answer[k].family == AF_INET  ? sizeof(sockaddr_in)
                                                                    : sizeof(sockaddr_un);
            answer[k].ai_addr = reinterpret_cast<sockaddr*>(&storage[k]);
            answer[k].ai_next = k + 1 < answer.size() ? &answer[k + 1] : nullptr;
        }
        parvello::ServerAddresses addresses;
        EXPECT_EQ(addresses.take(answer.empty() ? nullptr : answer.data()), !c.taken.empty()) << c.what;
        std::vector<int> taken;
        for (const http_addrlist_t* node = addresses.list(); node; node = node->next)
            taken.push_back(ntohs(node->addr.ipv4.sin_port));
        EXPECT_EQ(taken, c.taken) << c.what;
    }
}

// Interim answers before the answer are passed over; a call that has no
// time left by the time it has connected sends nothing.
TEST(CupsCapabilities, InterimAnswersArePassedOverAndNoTimeMeansNoRequest) {
    parvello::testing::FailingHeap heap;
    FakeCups cups;
    cups.ppd = sample_ppd;
    cups.continues = 2;
    EXPECT_EQ(details(cups, heap).text, sample_details);
    EXPECT_EQ(cups.requests, 1);

    for (double timeout : {0.0, -1.0}) {
        FakeCups late;
        late.ppd = sample_ppd;
        EXPECT_EQ(details(late, heap, "Labels", timeout).text, "") << timeout;
        EXPECT_EQ(late.requests, 0) << timeout;
        EXPECT_EQ(late.open, 0) << timeout;
    }
    EXPECT_EQ(heap.held(), 0);
}

// A scheduler's socket that takes connections, or has its backlog full,
// while libcups says it cannot connect: the call tries again on a
// connection made afresh while it has time. Nobody listening: once.
TEST(CupsCapabilities, ABusySchedulersSocketIsTriedAgainWhileThereIsTime) {
    std::string folder = parvello::testing::temp_pattern("parvello-socket-XXXXXX");
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/scheduler.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    auto* named = reinterpret_cast<sockaddr*>(&address);

    // Backlog 0: once a connection waits to be taken, the next is refused
    // (EAGAIN).
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listener, named, sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> held;

    parvello::testing::FailingHeap heap;
    const struct {
        const char* what;
        bool full_backlog;
        int busy_connects, most_made;
        double timeout;
        const char* text;
        int made;
    } cases[] = {
        {"busy twice, then connected", false, 2, 1000, 5, sample_details, 3},
        {"a full backlog, then connected", true, 1, 1000, 5, sample_details, 2},
        {"busy until the deadline", false, 1000000, 1000, 0.1, "", -1},
        {"no connection made afresh", false, 1, 1, 5, "", 1},
    };
    for (const auto& c : cases) {
        // Connections that wait to be taken, until the next is refused.
        while (c.full_backlog && held.size() < 100) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (connect(fd, named, sizeof address) != 0) {
                EXPECT_EQ(errno, EAGAIN);
                close(fd);
                break;
            }
            held.push_back(fd);
        }
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.server = path;
        cups.busy_connects = c.busy_connects;
        cups.most_made = c.most_made;
        EXPECT_EQ(details(cups, heap, "Labels", c.timeout).text, c.text) << c.what;
        if (c.made > 0) {
            EXPECT_EQ(cups.made, c.made) << c.what;
        } else {
            EXPECT_GT(cups.made, 1) << c.what;
        }
        EXPECT_EQ(cups.open, 0) << c.what;
    }
    for (int fd : held) close(fd);
    close(listener);

    // Nobody listening at the socket: not tried again.
    FakeCups gone;
    gone.ppd = sample_ppd;
    gone.server = path;
    gone.busy_connects = 1;
    EXPECT_EQ(details(gone, heap).text, "");
    EXPECT_EQ(gone.made, 1);
    unlink(path.c_str());
    rmdir(folder.c_str());
    EXPECT_EQ(heap.held(), 0);
}

// Every file descriptor opened fails (EMFILE) while one of these lives, as
// in a host that has used up its share.
class NoFileDescriptorsLeft {
public:
    NoFileDescriptorsLeft() {
        getrlimit(RLIMIT_NOFILE, &before_);
        int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(lowest_free);
        rlimit none = before_;
        none.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoFileDescriptorsLeft() { setrlimit(RLIMIT_NOFILE, &before_); }
    NoFileDescriptorsLeft(const NoFileDescriptorsLeft&) = delete;
    NoFileDescriptorsLeft& operator=(const NoFileDescriptorsLeft&) = delete;

private:
    rlimit before_{};
};

// Without a file descriptor to spare, a name is not looked up, and a busy
// scheduler's socket is not asked whether it takes connections: the call
// fails at once, holding nothing.
TEST(CupsCapabilities, ACallWithoutFileDescriptorsFailsAtOnce) {
    std::string folder = parvello::testing::temp_pattern("parvello-socket-XXXXXX");
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/scheduler.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);

    parvello::testing::FailingHeap heap;
    const struct {
        const char* what;
        std::string server;
    } cases[] = {
        {"a name to look up", "scheduler.example"},
        {"a busy scheduler's socket", path},
    };
    for (const auto& c : cases) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.server = c.server;
        cups.busy_connects = 1;
        // Once with them first: the undefined-behaviour checker checks a
        // type the first time it meets it, and needs a pipe to.
        FakeCups warm;
        warm.ppd = sample_ppd;
        warm.server = c.server;
        EXPECT_EQ(details(warm, heap).text, sample_details) << c.what;
        Answer answer;
        {
            NoFileDescriptorsLeft none;
            answer = details(cups, heap);
        }
        EXPECT_EQ(answer.text, "") << c.what;
        EXPECT_EQ(cups.lookups, 0) << c.what;
        EXPECT_LE(cups.made, 1) << c.what;
        EXPECT_EQ(cups.open, 0) << c.what;
    }
    close(listener);
    unlink(path.c_str());
    rmdir(folder.c_str());
    EXPECT_EQ(heap.held(), 0);
}

// An answer that is not over by the deadline gives the empty text, though
// libcups ends it as if it were whole.
TEST(CupsCapabilities, AnAnswerNotOverByTheDeadlineGivesTheEmptyText) {
    const struct {
        const char* what;
        std::size_t piece;
        int slow_read;
        bool slow_update;
    } cases[] = {
        {"the deadline passes while the body comes", 7, 1, false},
        {"the body's end comes after the deadline", 16384, 2, false},
        {"the head comes after the deadline", 16384, 0, true},
    };
    for (const auto& c : cases) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.piece = c.piece;
        cups.slow_read = c.slow_read;
        cups.slow_update = c.slow_update;
        parvello::testing::FailingHeap heap;
        EXPECT_EQ(details(cups, heap, "Labels", 0.1).text, "") << c.what;
        EXPECT_EQ(cups.open, 0) << c.what;
        EXPECT_EQ(heap.held(), 0) << c.what;
    }
}

// libcups reads an answer's head in a loop of its own, which its timeout
// does not end while the scheduler keeps it busy: the watchdog shuts the
// connection's socket at the deadline, and the call ends. For a scheduler
// named by a host name the watchdog is the thread that looked it up.
TEST(CupsCapabilities, TheWatchdogShutsAConnectionThatOutlivesTheDeadline) {
    for (const char* server : {"/run/fake.sock", "scheduler.example"}) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.server = server;
        cups.head_hangs = true;
        parvello::testing::FailingHeap heap;
        // Scaled: under valgrind the call may not reach the head by 0.1 s.
        EXPECT_EQ(details(cups, heap, "Labels", parvello::testing::scaled(0.1)).text, "") << server;
        EXPECT_TRUE(cups.shut_while_waiting) << server << ": the socket was not shut";
        EXPECT_EQ(cups.threads_started, 1) << server;
        EXPECT_EQ(cups.open, 0) << server;
        EXPECT_TRUE(cups.every_answer_freed()) << server;
        EXPECT_EQ(heap.held(), 0) << server;
    }
}

// A watchdog that does not end when told (as a thread's end may wait on a
// lock inherited held in a child of fork()) is waited for only shortly past
// the deadline, then let go; it ends by itself later.
TEST(CupsCapabilities, AWatchdogThatDoesNotEndIsLetGo) {
    for (const char* server : {"/run/fake.sock", "scheduler.example"}) {
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.server = server;
        cups.head_hangs = true;
        cups.threads_end_late = true;
        parvello::testing::FailingHeap heap;
        // Scaled: under valgrind the call may not reach the head by 0.1 s.
        EXPECT_EQ(details(cups, heap, "Labels", parvello::testing::scaled(0.1)).text, "") << server;
        EXPECT_TRUE(cups.shut_while_waiting) << server;
        EXPECT_TRUE(cups.let_threads_end()) << server << ": the call waited for its watchdog to end";
        EXPECT_EQ(cups.open, 0) << server;
        EXPECT_EQ(heap.held(), 0) << server;
    }
}

// A SIGPIPE that libcups raises on the calling thread is taken within the
// call, never delivered to the host; the host's disposition stays its own.
int sigpipes_delivered = 0;
void count_sigpipe(int) { ++sigpipes_delivered; }

TEST(CupsCapabilities, ASigpipeOfLibcupsNeverReachesTheHost) {
    const struct {
        const char* what;
        void (*disposition)(int);
    } cases[] = {
        {"a handler of the host's", &count_sigpipe},
        {"ignored by the host", SIG_IGN},
        {"the default", SIG_DFL},
    };
    for (const auto& c : cases) {
        std::signal(SIGPIPE, c.disposition);
        sigpipes_delivered = 0;
        FakeCups cups;
        cups.ppd = sample_ppd;
        cups.raises_sigpipe = true;
        parvello::testing::FailingHeap heap;
        EXPECT_EQ(details(cups, heap).text, sample_details) << c.what;
        EXPECT_EQ(sigpipes_delivered, 0) << c.what;
        struct sigaction now {};
        sigaction(SIGPIPE, nullptr, &now);
        EXPECT_EQ(now.sa_handler, c.disposition) << c.what;
        sigset_t pending;
        sigpending(&pending);
        EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << c.what;
    }
    std::signal(SIGPIPE, SIG_DFL);

    // One the host had pending, SIGPIPE blocked, stays the host's.
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    pthread_kill(pthread_self(), SIGPIPE);
    FakeCups cups;
    cups.ppd = sample_ppd;
    cups.raises_sigpipe = true;
    parvello::testing::FailingHeap heap;
    EXPECT_EQ(details(cups, heap).text, sample_details);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 1) << "the host's SIGPIPE was taken";
    timespec now_only{0, 0};
    sigtimedwait(&pipe, nullptr, &now_only);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::signal(SIGPIPE, SIG_DFL);
}

// A POST through libcups sends its type, length and body as given; one
// whose request or body cannot be sent whole gets no answer.
TEST(CupsCapabilities, APostThroughLibcupsSendsItsBodyWhole) {
    const std::string body("\x02\x00\x00\x0b", 4);
    const struct {
        const char* what;
        Call failing;
        int status;
        bool whole;
    } cases[] = {
        {"sent whole", Call::connect, 200, true},
        {"the request refused", Call::post, 0, false},
        {"the body cut short", Call::write, 0, false},
    };
    for (const auto& c : cases) {
        FakeCups cups;
        cups.ppd = "answer";
        cups.failing = c.failing;
        cups.failing_nth = c.failing == Call::connect ? 0 : 1;
        parvello::testing::FailingHeap heap;
        parvello::TextBuilder text(heap);
        parvello::SchedulerRequest request{"/admin/", "application/ipp", body.data(), body.size()};
        parvello::SchedulerAnswer answer = parvello::ask_scheduler(
            cups, parvello::system_socket_calls(), request, parvello::monotonic_seconds() + 5, 1000, text);
        EXPECT_TRUE(answer.connected) << c.what;
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.whole, c.whole) << c.what;
        if (c.whole) {
            EXPECT_EQ(std::string(text.data(), text.size()), "answer") << c.what;
        }
        EXPECT_EQ(cups.content_type, "application/ipp") << c.what;
        EXPECT_EQ(cups.length_set, body.size()) << c.what;
        if (c.failing != Call::post) {
            EXPECT_EQ(cups.resource, "/admin/") << c.what;
            EXPECT_EQ(cups.posted, c.whole ? body : body.substr(0, 3)) << c.what;
        }
        EXPECT_EQ(cups.open, 0) << c.what;
    }
}

}  // namespace
