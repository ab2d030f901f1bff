// The paper catalogue of libparvello.so over CUPS, against the sample
// printers of a private scheduler.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "parvello.h"
#include "printer_sides.h"
#include "temp_path.h"

namespace {

using parvello::testing::lines_of;
using parvello::testing::scaled;
using parvello::testing::under_valgrind;

// PARVELLO_CUPS_TIMEOUT's text for a plain build's seconds, scaled: a bound
// the test checks is the setting's, a few times over.
std::string timeout_setting(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", scaled(seconds));
    return text;
}

const std::string sample_details =
    "A4\t2099\t2970\t9\nUS Letter\t2159\t2794\t1\nA5\t1481\t2099\t11\n"
    "Envelope DL\t1100\t2201\t27\nCard 85 x 55 mm\t850\t550\t256\n";

TEST(LinuxPrinterPaper, ListsTheSamplePrintersForms) {
    std::string names = GetPrinterPaper("ParvelloSample", "");
    std::string details = GetPrinterPaperDetails("ParvelloSample", "ignored port");
    ASSERT_FALSE(details.empty()) << "no forms; is the scheduler at CUPS_SERVER running?";
    EXPECT_EQ(names, "A4\nUS Letter\nA5\nEnvelope DL\nCard 85 x 55 mm\n");
    // Sizes cut toward zero from the PPD's points, as the Windows side has them.
    EXPECT_EQ(details, sample_details);
}

TEST(LinuxPrinterPaper, NamesOfTheirOwnInUtf8CutBetweenCharacters) {
    const std::vector<std::string> expected = {
        "Label 12\t999\t499\t256",
        "A4 (210 x 297 mm)\t2099\t2970\t9",
        "Card 85 x 55 mm\t850\t550\t257",
        "Envelope DL\t1100\t2201\t27",
        "Continuous label stock, 4 x 6 inches, perforated every sixth inc\t1016\t1524\t258",
        "\u00c9tiquette \u00e0 caf\u00e9 50 \u00d7 30 mm\t499\t300\t259",
        std::string(61, 'L') + "\u00e9\t705\t1058\t260",
        "US Letter\t2159\t2794\t1",
        "Postcard\t999\t1480\t43",
    };
    EXPECT_EQ(lines_of(GetPrinterPaperDetails("ParvelloLabels", "")), expected);
}

TEST(LinuxPrinterPaper, AnUnknownDestinationAnswersTheEmptyText) {
    EXPECT_STREQ(GetPrinterPaper("NoSuchParvelloPrinter", ""), "");
    EXPECT_STREQ(GetPrinterPaperDetails("NoSuchParvelloPrinter", ""), "");
}

// A null printer names none, whatever the port; a null port with a printer
// is asked as ever (natively the port is not used).
TEST(LinuxPrinterPaper, ANullPrinterAnswersTheEmptyText) {
    const std::string names = GetPrinterPaper("ParvelloSample", "");
    ASSERT_FALSE(names.empty()) << "no forms; is the scheduler at CUPS_SERVER running?";
    for (const char* port : {static_cast<const char*>(nullptr), "", "LPT1:"}) {
        EXPECT_STREQ(GetPrinterPaper(nullptr, port), "") << (port ? port : "null port");
        EXPECT_STREQ(GetPrinterPaperDetails(nullptr, port), "") << (port ? port : "null port");
    }
    EXPECT_EQ(GetPrinterPaper("ParvelloSample", nullptr), names);
}

// Queues of the sample PPD named with bytes that a URL must escape.
const char* const escaped_names[] = {"ParvelloB\u00fcro", "Parvello+1", "Parvello(2)", "Parvello%41"};

TEST(LinuxPrinterPaper, NamesThatAUrlMustEscapeFindTheirQueues) {
    std::string sample = GetPrinterPaperDetails("ParvelloSample", "");
    ASSERT_FALSE(sample.empty()) << "no forms; is the scheduler at CUPS_SERVER running?";
    for (const char* queue : escaped_names) EXPECT_EQ(GetPrinterPaperDetails(queue, ""), sample) << queue;
}

TEST(LinuxPrinterPaper, MatchesTheWindowsSideForTheSameQueue) {
    const char* server = std::getenv("CUPS_SERVER");
    if (!server) GTEST_SKIP() << "no CUPS_SERVER";
    std::vector<const char*> queues = {"ParvelloSample", "ParvelloLabels", "ParvelloOddSizes"};
    queues.insert(queues.end(), std::begin(escaped_names), std::end(escaped_names));
    for (const char* queue : queues) {
        std::vector<std::string> native = lines_of(GetPrinterPaperDetails(queue, ""));
        ASSERT_FALSE(native.empty()) << queue;
        // Wine's spooler takes a queue's PPD from the scheduler when a
        // program loads it, and gives the forms of a generic PPD of its own
        // when that fails; the tests beside this one keep the scheduler
        // busy. A Windows side that differs is asked again within the
        // bound, and the last answer is the one compared.
        auto give_up = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(20));
        std::vector<std::string> windows_lines;
        for (;;) {
            parvello::testing::WindowsAnswer windows = parvello::testing::windows_paper_details(queue, server);
            if (windows.skipped) GTEST_SKIP() << windows.error;
            ASSERT_TRUE(windows.error.empty()) << queue << ": " << windows.error;
            windows_lines = parvello::testing::as_native_lines(windows.lines);
            if (windows_lines == native || std::chrono::steady_clock::now() > give_up) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        EXPECT_EQ(native, windows_lines) << queue;
    }
}

// The sample printer's details from the scheduler at server, and the
// seconds the call took, on the calling thread.
struct TimedAnswer {
    std::string text;
    double seconds;
};
TimedAnswer details_here(const std::string& server) {
    cupsSetServer(server.c_str());
    auto start = std::chrono::steady_clock::now();
    TimedAnswer answer{GetPrinterPaperDetails("ParvelloSample", ""), 0};
    answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return answer;
}

// The same on a thread of its own: libcups keeps its settings for each
// thread, read from the environment on its first call there.
TimedAnswer timed_details(const std::string& server) {
    TimedAnswer answer{"(not asked)", 0};
    std::thread([&] { answer = details_here(server); }).join();
    return answer;
}

// The setting for calls that are to answer: a second, scaled.
std::string answering_timeout() {
    return timeout_setting(1);
}

// The same with PARVELLO_CUPS_TIMEOUT=timeout and the settings given, for
// the call alone: only while no other thread calls.
TimedAnswer details_from(const std::string& server, const std::string& timeout = timeout_setting(1),
                         const std::vector<std::pair<const char*, std::string>>& settings = {}) {
    parvello::testing::ScopedEnvironment bound("PARVELLO_CUPS_TIMEOUT", timeout);
    std::vector<std::unique_ptr<parvello::testing::ScopedEnvironment>> set;
    for (const auto& [name, value] : settings)
        set.push_back(std::make_unique<parvello::testing::ScopedEnvironment>(name, value));
    return timed_details(server);
}

// Threads made while it lives ask for more stack than there is address
// space, so that none can start, as on a host at its thread limit.
class NoNewThreads {
public:
    NoNewThreads() {
        pthread_getattr_default_np(&before_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::numeric_limits<std::size_t>::max() / 16 * 15);
        set_ = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        if (set_) pthread_setattr_default_np(&before_);
        pthread_attr_destroy(&before_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

    // Whether a thread indeed cannot start.
    bool holds() {
        pthread_t thread;
        if (!set_) return false;
        auto nothing = [](void*) -> void* { return nullptr; };
        if (pthread_create(&thread, nullptr, nothing, nullptr) != 0) return true;
        pthread_join(thread, nullptr);
        return false;
    }

private:
    pthread_attr_t before_{};
    bool set_ = false;
};

// A scheduler that takes connections and never answers: the call gives up
// within a bound of a few times its setting, not after libcups's minutes.
TEST(LinuxPrinterPaper, ASchedulerThatNeverAnswersCostsTheSetTimeout) {
    parvello::testing::SilentListener listener;
    ASSERT_TRUE(listener.listening()) << "no listener on 127.0.0.1";
    // Long enough under valgrind for the call to reach the listener.
    const std::string setting = timeout_setting(1);
    const double timeout = scaled(1.0);
    auto [answer, elapsed] = details_from(listener.address(), setting);
    EXPECT_EQ(answer, "");
    EXPECT_GE(listener.accepted(), 1);
    EXPECT_GE(elapsed, timeout * 0.9) << "gave up before the timeout";
    EXPECT_LT(elapsed, timeout * 3) << "the call outlasted its bound";
    std::printf("never answering: empty text after %.2f s with PARVELLO_CUPS_TIMEOUT=%s\n", elapsed, setting.c_str());
}

}  // namespace

namespace {

// A scheduler that answers, but a few bytes at a time and never to the end:
// the set timeout bounds the whole call all the same.
TEST(LinuxPrinterPaper, ASchedulerThatDripsItsAnswerCostsTheSetTimeout) {
    struct Case {
        const char* what;
        const char* head;
        const char* drip;
    };
    const Case cases[] = {
        {"a body short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n*PageSize A4: \"\"\n", "*"},
        {"chunks without an end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\n*\r\n"},
        {"header lines without an end", "HTTP/1.1 200 OK\r\n", "X-Parvello: more\r\n"},
    };
    for (const Case& c : cases) {
        parvello::testing::DrippingServer server(c.head, c.drip);
        ASSERT_TRUE(server.listening()) << "no listener on 127.0.0.1";
        auto [answer, elapsed] = details_from(server.address());
        EXPECT_EQ(answer, "") << c.what;
        // The server drips for ten seconds.
        EXPECT_LT(elapsed, scaled(3.0)) << c.what << ": the call outlasted its bound";
    }
}

// parvello printers asks the scheduler over a connection bounded the same way.
TEST(LinuxPrinterPaper, ListingThePrintersOfASchedulerThatNeverAnswersEnds) {
    parvello::testing::SilentListener listener;
    ASSERT_TRUE(listener.listening()) << "no listener on 127.0.0.1";
    const std::string command = "CUPS_SERVER=" + listener.address() + " PARVELLO_CUPS_TIMEOUT=" + timeout_setting(1) +
                                " " PARVELLO_EMULATOR " '" PARVELLO_CLI "' printers >/dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());  // NOLINT(cert-env33-c,concurrency-mt-unsafe)
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the failure answer";
    // libcups waits a second of its own for each of its two requests.
    EXPECT_LT(elapsed, scaled(10.0)) << "parvello printers outlasted its bound";
}

}  // namespace

namespace {

const std::string two_forms =
    "*PPD-Adobe: \"4.3\"\n"
    "*PageSize A4/A4: \"\"\n"
    "*PageSize Card/Card: \"\"\n"
    "*PaperDimension A4/A4: \"595 842\"\n"
    "*PaperDimension Card/Card: \"240.95 155.91\"\n";
const std::string two_forms_details = "A4\t2099\t2970\t9\nCard\t850\t550\t256\n";

std::string hex(std::size_t n) {
    char text[20];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

// Answers that end where HTTP says, and answers cut off by the scheduler
// closing the connection: only the first give forms.
TEST(LinuxPrinterPaper, AnAnswerCutOffGivesTheEmptyText) {
    const std::string ok = "HTTP/1.1 200 OK\r\n", chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const std::size_t half = two_forms.size() / 2;
    const struct {
        const char* what;
        std::string answer;
        std::string details;
    } cases[] = {
        {"a declared length", ok + "Content-Length: " + std::to_string(two_forms.size()) + "\r\n\r\n" + two_forms,
         two_forms_details},
        {"chunks to the last one",
         chunked + hex(half) + "\r\n" + two_forms.substr(0, half) + "\r\n" + hex(two_forms.size() - half) + "\r\n" +
             two_forms.substr(half) + "\r\n0\r\n\r\n",
         two_forms_details},
        {"no length, to the connection's end", "HTTP/1.0 200 OK\r\n\r\n" + two_forms, two_forms_details},
        {"a chunk cut off", chunked + hex(two_forms.size()) + "\r\n" + two_forms.substr(0, two_forms.size() - 30), ""},
        {"chunks without the last one", chunked + hex(two_forms.size()) + "\r\n" + two_forms + "\r\n", ""},
        {"a declared length not reached",
         ok + "Content-Length: " + std::to_string(two_forms.size() + 100) + "\r\n\r\n" + two_forms, ""},
        {"a declared length beyond any PPD", ok + "Content-Length: 100000000000\r\n\r\n" + two_forms, ""},
    };
    for (const auto& c : cases) {
        parvello::testing::DrippingServer server(c.answer, "");
        ASSERT_TRUE(server.listening()) << "no listener on 127.0.0.1";
        EXPECT_EQ(details_from(server.address(), answering_timeout()).text, c.details) << c.what;
    }
}

// A declared length beyond any PPD is refused before the body is read,
// however slowly it comes; past 2^32 too, where its low 32 bits would be a
// length that a PPD may have.
TEST(LinuxPrinterPaper, ALengthBeyondAnyPpdIsRefusedAtOnce) {
    for (const char* length : {"100000000000", "4295967296" /* 2^32 + 1,000,000 */}) {
        parvello::testing::DrippingServer server(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\n",
                                                 "*");
        ASSERT_TRUE(server.listening()) << "no listener on 127.0.0.1";
        auto [answer, elapsed] = details_from(server.address(), timeout_setting(5));
        EXPECT_EQ(answer, "") << length;
        EXPECT_LT(elapsed, scaled(2.5)) << length << ": read on toward the timeout";
    }
}

// A host whose threads cannot start (as at its thread limit): a call
// without TLS needs none, and a scheduler that drips its header holds it
// no longer than its bound.
TEST(LinuxPrinterPaper, WithoutAWatchdogACallEndsWithinItsBound) {
    parvello::testing::DrippingServer server("HTTP/1.1 200 OK\r\n", "X-Parvello: more\r\n");
    ASSERT_TRUE(server.listening()) << "no listener on 127.0.0.1";
    TimedAnswer answer{"(not asked)", 0};
    bool held = false;
    std::thread([&] {
        parvello::testing::ScopedEnvironment address("CUPS_SERVER", server.address());
        parvello::testing::ScopedEnvironment bound("PARVELLO_CUPS_TIMEOUT", timeout_setting(1));
        NoNewThreads no_threads;
        held = no_threads.holds();
        if (!held) return;
        auto start = std::chrono::steady_clock::now();
        answer.text = GetPrinterPaperDetails("ParvelloSample", "");
        answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }).join();
    if (!held) GTEST_SKIP() << "threads start here whatever their stack";
    EXPECT_EQ(answer.text, "");
    // The server drips for ten seconds.
    EXPECT_LT(answer.seconds, scaled(3.0)) << "the call outlasted its bound";
}

// A timeout below a millisecond is a millisecond: libcups would take 0 as
// "no connect yet" and "no bound", and wait a minute of its own.
TEST(LinuxPrinterPaper, ATimeoutBelowAMillisecondBoundsTheCall) {
    parvello::testing::SilentListener listener;
    ASSERT_TRUE(listener.listening()) << "no listener on 127.0.0.1";
    auto [answer, elapsed] = details_from(listener.address(), "0.0009");
    EXPECT_EQ(answer, "");
    EXPECT_LT(elapsed, scaled(3.0)) << "the call outlasted its bound";
}

}  // namespace

namespace {

using parvello::testing::AnsweringServer;
using parvello::testing::DrippingServer;
using parvello::testing::ScopedEnvironment;
using parvello::testing::SilentListener;

std::string whole_answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The scheduler of the printer fixture, on its socket.
std::string fixture_socket() {
    const char* server = std::getenv("CUPS_SERVER");
    return server ? server : "";
}

// Many threads asking at once, by a numeric address, by a name and over the
// scheduler's socket: every call answers; none fails for want of room inside.
TEST(LinuxPrinterPaper, ManyCallsAtOnceAllAnswer) {
    AnsweringServer server(whole_answer(two_forms));
    ASSERT_TRUE(server.listening()) << "no listener on 127.0.0.1";
    ASSERT_FALSE(fixture_socket().empty()) << "no CUPS_SERVER";
    const std::string port = std::to_string(server.port());
    const struct {
        const char* how;
        std::string server;
        const std::string& details;
    } cases[] = {
        {"a numeric address", "127.0.0.1:" + port, two_forms_details},
        {"a name", "localhost:" + port, two_forms_details},
        {"the socket", fixture_socket(), sample_details},
    };
    // Time enough for every call: what is counted is the answers.
    ScopedEnvironment bound("PARVELLO_CUPS_TIMEOUT", "60");
    // Each host thread holds a default stack of 8 MiB: a call takes little
    // more, and 256 of them fit in a 32-bit address space.
    const int threads = under_valgrind() ? 32 : 256, calls = 10;
    for (const auto& c : cases) {
        std::atomic<int> empty{0}, wrong{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                cupsSetServer(c.server.c_str());
                for (int i = 0; i < calls; ++i) {
                    std::string got = GetPrinterPaperDetails("ParvelloSample", "");
                    if (got.empty()) ++empty;
                    else if (got != c.details) ++wrong;
                }
            });
        for (auto& thread : pool) thread.join();
        EXPECT_EQ(empty, 0) << c.how << ": empty answers of " << threads * calls;
        EXPECT_EQ(wrong, 0) << c.how << ": wrong answers of " << threads * calls;
    }
}

// What a child answers, each call on the child's one thread with the bound
// set (a second): bit 0 when the call by address did not answer, bit 1 when
// the one over the socket did not, bit 2 when any call, by name too,
// outlasted its bound. A lookup by name in a child may give up, as glibc's
// own locks may have been taken by a thread of the parent that the child has
// not; for the same reason a thread of the child's may never end, so none is
// joined here.
int answers_of_a_child(const std::string& by_address, const std::string& by_name) {
    TimedAnswer address = details_here(by_address);
    TimedAnswer socket = details_here(fixture_socket());
    TimedAnswer name = details_here(by_name);
    int bits = (address.text == two_forms_details ? 0 : 1) | (socket.text == sample_details ? 0 : 2);
    for (const TimedAnswer& answer : {address, socket, name})
        if (answer.seconds > scaled(3.0)) bits |= 4;
    return bits;
}

// answers_of_a_child in a child forked now; -1 when it had not ended after
// 30 seconds, scaled (it is killed).
int in_a_forked_child(const std::string& by_address, const std::string& by_name) {
    pid_t child = fork();
    if (child == 0) {
        int answers = answers_of_a_child(by_address, by_name);
        // valgrind checks a child for leaks when it exits, and finds lost
        // what only the parent's other threads pointed to; it checks nothing
        // of a program that execs another.
        if (under_valgrind()) execl("/bin/sh", "sh", "-c", ("exit " + std::to_string(answers)).c_str(),
                                    static_cast<char*>(nullptr));
        _exit(answers);
    }
    if (child < 0) return -2;
    int status = 0;
    auto give_up = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(30));
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Under qemu-user (7.2) a child forked from a process with threads stops
// on an assertion in qemu's own code, or hangs growing by gigabytes.
constexpr bool under_emulator = sizeof(PARVELLO_EMULATOR) > 1;
constexpr const char* emulator_forks = "qemu-user fails a child forked from a process with threads: the native builds run it";

// A scheduler that answers two forms on 127.0.0.1, reached by address and
// by name, with calls bounded while it is there.
struct TwoFormsServer {
    AnsweringServer server{whole_answer(two_forms)};
    std::string by_address = "127.0.0.1:" + std::to_string(server.port());
    std::string by_name = "localhost:" + std::to_string(server.port());
    ScopedEnvironment bound{"PARVELLO_CUPS_TIMEOUT", answering_timeout()};
};

// A child forked right after its parent's calls, by name and by address.
TEST(LinuxPrinterPaper, AChildForkedRightAfterCallsAnswers) {
    if (under_emulator) GTEST_SKIP() << emulator_forks;
    TwoFormsServer at;
    ASSERT_TRUE(at.server.listening()) << "no listener on 127.0.0.1";
    ASSERT_FALSE(fixture_socket().empty()) << "no CUPS_SERVER";
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(timed_details(at.by_name).text, two_forms_details);
        EXPECT_EQ(timed_details(at.by_address).text, two_forms_details);
        EXPECT_EQ(in_a_forked_child(at.by_address, at.by_name), 0) << "forked right after calls, round " << round;
    }
}

// A child forked while other threads are in calls, by name and by address,
// and while the host's own threads look names up: a child may then inherit
// glibc's resolver lock held, and a thread of its own that ends may wait for
// it for good (its stack, reused from a parent's thread, has resolver state
// to free).
TEST(LinuxPrinterPaper, AChildForkedWhileThreadsCallAnswers) {
    if (under_emulator) GTEST_SKIP() << emulator_forks;
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator may be locked by a parent thread at fork, and its child "
                    "then waits for it for good (gcc 12's runtime takes no lock around fork); the plain build runs it";
#endif
    TwoFormsServer at;
    ASSERT_TRUE(at.server.listening()) << "no listener on 127.0.0.1";
    ASSERT_FALSE(fixture_socket().empty()) << "no CUPS_SERVER";
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t)
        callers.emplace_back([&, t] {
            cupsSetServer((t % 2 ? at.by_name : at.by_address).c_str());
            while (!stop) GetPrinterPaperDetails("ParvelloSample", "");
        });
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            const addrinfo hints{AI_NUMERICSERV, AF_UNSPEC, SOCK_STREAM, 0, 0, nullptr, nullptr, nullptr};
            while (!stop) {
                addrinfo* answer = nullptr;
                if (getaddrinfo("localhost", "631", &hints, &answer) == 0) freeaddrinfo(answer);
            }
        });
    const int children = under_valgrind() ? 3 : 100;
    std::vector<int> answers;
    for (int child = 0; child < children; ++child) answers.push_back(in_a_forked_child(at.by_address, at.by_name));
    stop = true;
    for (auto& thread : callers) thread.join();
    for (int child = 0; child < children; ++child)
        EXPECT_EQ(answers[static_cast<std::size_t>(child)], 0)
            << "child " << child << " forked while 8 threads call and 4 look names up (-1: it hung)";
}

// However libcups is told to encrypt, by the environment or by the user's
// client.conf, the set timeout bounds the whole call: the connection, the
// start of TLS and the request.
TEST(LinuxPrinterPaper, AnEncryptedConnectionKeepsTheBound) {
    std::string pattern = parvello::testing::temp_pattern("parvello-home-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string home = pattern;
    ASSERT_EQ(mkdir((home + "/.cups").c_str(), 0700), 0);
    std::FILE* conf = std::fopen((home + "/.cups/client.conf").c_str(), "w");
    ASSERT_NE(conf, nullptr);
    std::fputs("Encryption Required\n", conf);
    std::fclose(conf);

    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // A TLS handshake record of 16 KiB, its bytes to come one at a time.
    const std::string handshake_record("\x16\x03\x03\x40\x00", 5);
    const struct {
        const char* what;
        std::string encryption;  // CUPS_ENCRYPTION; empty: client.conf's
        bool silent;
        std::string head, drip;
    } cases[] = {
        {"Required, a scheduler that never answers", "Required", true, "", ""},
        {"Required, header lines without an end", "Required", false, ok, "X-Parvello: more\r\n"},
        {"Always, a scheduler that never answers", "Always", true, "", ""},
        {"Always, a handshake record without an end", "Always", false, handshake_record, "\x02"},
        {"Required in client.conf, a scheduler that never answers", "", true, "", ""},
    };
    for (const auto& c : cases) {
        SilentListener listener;
        DrippingServer dripping(c.head, c.drip);
        ASSERT_TRUE(listener.listening() && dripping.listening()) << "no listener on 127.0.0.1";
        std::vector<std::pair<const char*, std::string>> settings = {{"HOME", home}};
        if (!c.encryption.empty()) settings.emplace_back("CUPS_ENCRYPTION", c.encryption);
        TimedAnswer answer =
            details_from(c.silent ? listener.address() : dripping.address(), timeout_setting(1), settings);
        EXPECT_EQ(answer.text, "") << c.what;
        EXPECT_LT(answer.seconds, scaled(3.0)) << c.what << ": the call outlasted its bound";
        std::printf("%s: empty text after %.2f s with PARVELLO_CUPS_TIMEOUT=%s\n", c.what, answer.seconds,
                    timeout_setting(1).c_str());
    }
    std::system(("rm -rf '" + home + "'").c_str());  // NOLINT(cert-env33-c,concurrency-mt-unsafe)
}

struct ToolRun {
    int exit_code;
    double seconds;
    long peak_kib;  // the largest resident size the program had
};

// parvello printers against the scheduler at server, with a bound of a second, scaled.
ToolRun list_printers(const std::string& server) {
    // parvello printers, under the emulator in a cross build, made before
    // the fork.
    std::vector<std::string> words;
    std::istringstream emulator(PARVELLO_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.push_back(PARVELLO_CLI);
    words.push_back("printers");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string timeout = timeout_setting(1);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        setenv("CUPS_SERVER", server.c_str(), 1);
        setenv("PARVELLO_CUPS_TIMEOUT", timeout.c_str(), 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return {-1, 0, 0};
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds, usage.ru_maxrss};
}

// An IPP answer's start: version 2.0, successful-ok, request 1, the
// operation attributes, and a printer's group, which the test goes on.
std::string ipp_answer_start() {
    auto attribute = [](char tag, const std::string& name, const std::string& value) {
        std::string bytes(1, tag);
        bytes += static_cast<char>(name.size() >> 8);
        bytes += static_cast<char>(name.size() & 0xFF);
        bytes += name;
        bytes += static_cast<char>(value.size() >> 8);
        bytes += static_cast<char>(value.size() & 0xFF);
        return bytes + value;
    };
    std::string ipp("\x02\x00\x00\x00\x00\x00\x00\x01\x01", 9);
    ipp += attribute('\x47', "attributes-charset", "utf-8");
    ipp += attribute('\x48', "attributes-natural-language", "en");
    return ipp + '\x04';
}

// parvello printers keeps its bound against a scheduler that never ends its
// answer, however it goes on, and its memory stays small however long that
// answer.
TEST(LinuxPrinterPaper, ListingThePrintersKeepsItsBound) {
    SilentListener listener;
    ASSERT_TRUE(listener.listening()) << "no listener on 127.0.0.1";
    const ToolRun silent = list_printers(listener.address());
    EXPECT_EQ(silent.exit_code, 1);

    std::string names;
    for (int k = 0; k < 2048; ++k) names += std::string("\x42\x00\x0cprinter-name\x00\x14", 17) + "ParvelloEndlessQueue";
    const std::string ok = "HTTP/1.1 200 OK\r\n", ipp = "Content-Type: application/ipp\r\n";
    const std::chrono::milliseconds drip{50}, flood{0};
    const struct {
        const char* what;
        std::string head, more;
        std::chrono::milliseconds pause;
    } cases[] = {
        {"header lines without an end", ok, "X-Parvello: more\r\n", drip},
        {"a flood of header lines", ok, "X-Parvello: " + std::string(4000, 'a') + "\r\n", flood},
        {"a line continued without an end", ok + "X-Parvello: start\r\n", " more\r\n", drip},
        {"chunks of a byte", ok + ipp + "Transfer-Encoding: chunked\r\n\r\n", "1\r\n\x02\r\n", drip},
        {"a printer group without an end", "HTTP/1.0 200 OK\r\n" + ipp + "\r\n" + ipp_answer_start(), names, flood},
    };
    for (const auto& c : cases) {
        DrippingServer server(c.head, c.more, c.pause);
        ASSERT_TRUE(server.listening()) << "no listener on 127.0.0.1";
        const ToolRun run = list_printers(server.address());
        EXPECT_EQ(run.exit_code, 1) << c.what;
        EXPECT_LT(run.seconds, scaled(3.0)) << c.what << ": parvello printers outlasted its bound";
        EXPECT_LT(run.peak_kib, silent.peak_kib + 8 * 1024) << c.what << ": its memory grew with the answer";
        std::printf("%s: exit %d after %.2f s, peak %ld KiB (%ld KiB against a silent scheduler)\n", c.what,
                    run.exit_code, run.seconds, run.peak_kib, silent.peak_kib);
    }
}

}  // namespace

namespace {

using parvello::testing::AnsweringServer;
using parvello::testing::ScopedEnvironment;
using parvello::testing::SilentListener;

// What a child forked now sends back through a pipe while it runs body
// (handed the pipe's end), and after how many seconds; "(no answer)" when
// nothing came within 20 seconds. The child is killed then.
struct ChildAnswer {
    std::string text;
    double seconds;
};
template <typename Body>
ChildAnswer answer_of_a_child(Body body) {
    int ends[2];
    if (pipe(ends) != 0) return {"(no pipe)", 0};
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        body(ends[1]);
        _exit(0);
    }
    close(ends[1]);
    ChildAnswer answer{"(no answer)", 0};
    pollfd readable{ends[0], POLLIN, 0};
    std::string text;
    char bytes[4096];
    ssize_t got = 0;
    while (poll(&readable, 1, under_valgrind() ? 200000 : 20000) > 0 && (got = read(ends[0], bytes, sizeof bytes)) > 0) {
        text.append(bytes, static_cast<std::size_t>(got));
        if (text.back() == '\0') {
            text.pop_back();
            answer.text = text;
            break;
        }
    }
    answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    close(ends[0]);
    return answer;
}

void send_text(int fd, const std::string& text) {
    (void)!write(fd, text.c_str(), text.size() + 1);
}

// A call made while the loader's lock is held, by this thread (a plugin's
// constructor or destructor) or by another (a slow constructor): no wait
// of the call's outlasts its bound. Over the socket and by address it
// answers; by name the lookup's thread may wait for the lock, and the call
// then answers the empty text at its bound. (The first paper call of a
// process loads libcups, and waits for the lock as any dlopen does: the
// slow constructor comes after one.) Each case runs in a child, which
// starts the schedulers' threads itself: a parent's thread holding a lock
// at fork would hold it in the child for good.
TEST(LinuxPrinterPaper, ACallWhileTheLoaderIsBusyKeepsItsBound) {
    if (under_emulator) GTEST_SKIP() << emulator_forks;
    ASSERT_FALSE(fixture_socket().empty()) << "no CUPS_SERVER";
    enum class Server {
        socket,
        address,
        name
    };
    const struct {
        const char* what;
        const char* plugin;  // PARVELLO_PLUGIN
        Server server;
    } cases[] = {
        {"a constructor, over the socket", "load", Server::socket},
        {"a constructor, by address", "load", Server::address},
        {"a constructor, by name", "load", Server::name},
        {"a destructor, over the socket", "unload", Server::socket},
        {"a destructor, by address", "unload", Server::address},
        {"a destructor, by name", "unload", Server::name},
        {"another thread's slow constructor, over the socket", "slow", Server::socket},
        {"another thread's slow constructor, by address", "slow", Server::address},
    };
    for (const auto& c : cases) {
        ChildAnswer answer = answer_of_a_child([&](int fd) {
            TwoFormsServer scheduler;
            cupsSetServer(c.server == Server::socket    ? fixture_socket().c_str()
                          : c.server == Server::address ? scheduler.by_address.c_str()
                                                        : scheduler.by_name.c_str());
            setenv("PARVELLO_PLUGIN", c.plugin, 1);                       // NOLINT(concurrency-mt-unsafe)
            setenv("PARVELLO_PLUGIN_FD", std::to_string(fd).c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
            if (std::string(c.plugin) == "slow") {
                GetPrinterPaperDetails("ParvelloSample", "");
                std::thread loader([] { dlclose(dlopen(PARVELLO_PAPER_PLUGIN, RTLD_NOW)); });
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                auto start = std::chrono::steady_clock::now();
                std::string details = GetPrinterPaperDetails("ParvelloSample", "");
                double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                send_text(fd, details + (seconds < 3.5 || under_valgrind() ? "" : "(late)"));
                loader.join();
            } else {
                void* plugin = dlopen(PARVELLO_PAPER_PLUGIN, RTLD_NOW);
                if (plugin) dlclose(plugin);
                if (!plugin) send_text(fd, std::string("(no plugin: ") + dlerror() + ")");
            }
        });
        const std::string& details = c.server == Server::socket ? sample_details : two_forms_details;
        if (c.server == Server::name && answer.text.empty()) {
            std::printf("%s: the empty text at the bound\n", c.what);
        } else {
            EXPECT_EQ(answer.text, details) << c.what;
        }
        if (!under_valgrind()) {
            EXPECT_LT(answer.seconds, 3.5) << c.what << ": the call outlasted its bound of a second";
        }
    }
}

// The open descriptors of this process.
int open_descriptors() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder)) ++count;
        closedir(folder);
    }
    return count;
}

// A thread cancelled inside a call finishes the call, within its bound, and
// is cancelled once it has returned: nothing stays open or held, and later
// calls answer.
TEST(LinuxPrinterPaper, AThreadCancelledInACallLeavesNothingBehind) {
    if (under_emulator) GTEST_SKIP() << emulator_forks;
    ChildAnswer answer = answer_of_a_child([&](int fd) {
        SilentListener silent;
        TwoFormsServer answering;
        const std::string silent_port = silent.address().substr(silent.address().rfind(':'));
        setenv("PARVELLO_CUPS_TIMEOUT", "0.3", 1);  // NOLINT(concurrency-mt-unsafe)
        const int before = open_descriptors();
        int cancelled = 0, rounds = 0;
        for (const std::string& server : {silent.address(), "localhost" + silent_port}) {
            for (int round = 0; round < 4; ++round, ++rounds) {
                pthread_t thread;
                auto call = [](void* named_server) -> void* {
                    cupsSetServer(static_cast<std::string*>(named_server)->c_str());
                    GetPrinterPaperDetails("ParvelloSample", "");
                    pthread_testcancel();
                    return nullptr;
                };
                std::string named = server;
                pthread_create(&thread, nullptr, call, &named);
                std::this_thread::sleep_for(std::chrono::milliseconds(50 + 20 * round));
                pthread_cancel(thread);
                void* result = nullptr;
                pthread_join(thread, &result);
                if (result == PTHREAD_CANCELED) ++cancelled;
            }
        }
        // Less those the listener keeps of the connections it took; a
        // name's lookup thread may still be closing its own.
        int left = open_descriptors() - before - silent.accepted();
        for (int wait = 0; left > 0 && wait < 100; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            left = open_descriptors() - before - silent.accepted();
        }
        setenv("PARVELLO_CUPS_TIMEOUT", answering_timeout().c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
        std::string later = "(not asked)";
        std::thread([&] {
            cupsSetServer(answering.by_name.c_str());
            later = GetPrinterPaperDetails("ParvelloSample", "");
        }).join();
        send_text(fd, "cancelled " + std::to_string(cancelled) + " of " + std::to_string(rounds) + ", descriptors left " +
                          std::to_string(left) + ", later call by name " +
                          (later == two_forms_details ? "answered" : "failed"));
    });
    EXPECT_EQ(answer.text, "cancelled 8 of 8, descriptors left 0, later call by name answered");
}

}  // namespace

namespace {

using parvello::testing::ScopedEnvironment;
using parvello::testing::SilentListener;

int sigpipes_seen = 0;
void count_sigpipe(int) {
    ++sigpipes_seen;
}

// A host's SIGPIPE handler and its signal mask are as it set them after
// every call, over the library's own connection and over libcups's, whose
// first connection sets SIGPIPE to be ignored in the whole process. In a
// child, which has made no connection before.
TEST(LinuxPrinterPaper, TheHostsSigpipeHandlerAndMaskStayAsTheHostSetThem) {
    if (under_emulator) GTEST_SKIP() << emulator_forks;
    ASSERT_FALSE(fixture_socket().empty()) << "no CUPS_SERVER";
    ChildAnswer answer = answer_of_a_child([&](int fd) {
        SilentListener silent;
        setenv("PARVELLO_CUPS_TIMEOUT", "0.3", 1);  // NOLINT(concurrency-mt-unsafe)
        struct sigaction handler {};
        handler.sa_handler = count_sigpipe;
        sigaction(SIGPIPE, &handler, nullptr);
        const struct {
            const char* what;
            std::string server;
            http_encryption_t encryption;
            bool blocked;  // SIGPIPE blocked by the host
        } cases[] = {
            {"over the socket", fixture_socket(), HTTP_ENCRYPTION_IF_REQUESTED, false},
            {"TLS always", silent.address(), HTTP_ENCRYPTION_ALWAYS, false},
            {"TLS required", silent.address(), HTTP_ENCRYPTION_REQUIRED, false},
            {"TLS always, SIGPIPE blocked", silent.address(), HTTP_ENCRYPTION_ALWAYS, true},
        };
        std::string report;
        for (const auto& c : cases) {
            sigset_t mask;
            sigemptyset(&mask);
            if (c.blocked) sigaddset(&mask, SIGPIPE);
            pthread_sigmask(SIG_SETMASK, &mask, nullptr);
            cupsSetServer(c.server.c_str());
            cupsSetEncryption(c.encryption);
            GetPrinterPaperDetails("ParvelloSample", "");
            struct sigaction now {};
            sigaction(SIGPIPE, nullptr, &now);
            sigset_t after;
            pthread_sigmask(SIG_SETMASK, nullptr, &after);
            if (now.sa_handler != count_sigpipe) report += std::string(c.what) + ": the handler replaced; ";
            if (sigismember(&after, SIGPIPE) != (c.blocked ? 1 : 0)) report += std::string(c.what) + ": the mask changed; ";
        }
        send_text(fd, report + "SIGPIPE seen " + std::to_string(sigpipes_seen));
    });
    EXPECT_EQ(answer.text, "SIGPIPE seen 0");
}

// A socket's path that a socket address cannot hold is refused, never cut
// to the path of another socket; one that fits is reached.
TEST(LinuxPrinterPaper, ASocketPathTooLongToHoldIsRefused) {
    ASSERT_FALSE(fixture_socket().empty()) << "no CUPS_SERVER";
    std::string pattern = parvello::testing::temp_pattern("parvello-path-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    // sun_path holds 108 bytes with the terminator.
    const std::size_t longest = sizeof(sockaddr_un::sun_path) - 1;
    ASSERT_LT(folder.size() + 2, longest);
    const std::string link = folder + "/" + std::string(longest - folder.size() - 1, 's');
    ASSERT_EQ(symlink(fixture_socket().c_str(), link.c_str()), 0);
    const struct {
        const char* what;
        std::string path;
        bool answers;
    } cases[] = {
        {"the longest path that fits", link, true},
        {"one byte longer, its first bytes the path that fits", link + "x", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.path.size(), c.answers ? longest : longest + 1);
        EXPECT_EQ(details_from(c.path, answering_timeout()).text, c.answers ? sample_details : "") << c.what;
    }
    unlink(link.c_str());
    rmdir(folder.c_str());
}

// The most of a thread's stack a paper call takes, over the scheduler's
// socket: the call answers on a thread of 64 KiB. The stack is painted
// first, and what the call left unpainted is what it used.
TEST(LinuxPrinterPaper, ACallAnswersOnAThreadOf64KiB) {
    ASSERT_FALSE(fixture_socket().empty()) << "no CUPS_SERVER";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts no thread on a stack of 64 KiB (EINVAL)";
#endif
    // 64 KiB, or the C library's least where that is more (128 KiB on arm64).
    const std::size_t size = std::max<std::size_t>(64 << 10, static_cast<std::size_t>(sysconf(_SC_THREAD_STACK_MIN)));
    constexpr unsigned char paint = 0xA5;
    std::vector<unsigned char> stack(size + 4096);
    // Page aligned, as a stack must be.
    auto* base = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(stack.data()) + 4095) & ~std::uintptr_t{4095});
    std::fill(base, base + size, paint);
    struct Call {
        std::string server, text;
    } call{fixture_socket(), "(not asked)"};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstack(&attributes, base, size), 0);
    pthread_t thread;
    ScopedEnvironment bound("PARVELLO_CUPS_TIMEOUT", answering_timeout());
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* context) -> void* {
                      auto* asked = static_cast<Call*>(context);
                      cupsSetServer(asked->server.c_str());
                      asked->text = GetPrinterPaperDetails("ParvelloSample", "");
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(call.text, sample_details);
    // valgrind takes what a thread left below its stack pointer for no
    // one's to read.
    if (under_valgrind()) return;
    std::size_t untouched = 0;
    while (untouched < size && base[untouched] == paint) ++untouched;
    std::printf("a paper call over the socket used %zu bytes of its thread's stack (the thread's start included)\n",
                size - untouched);
}

// A host whose stack limit is 32 GiB, which its own threads live with,
// gets its forms.
TEST(LinuxPrinterPaper, AHostWithAStackLimitOf32GiBGetsItsForms) {
    ASSERT_FALSE(fixture_socket().empty()) << "no CUPS_SERVER";
    if (under_emulator) GTEST_SKIP() << "the emulator starts no thread of its own under a stack limit of 32 GiB";
    rlimit limit{};
    getrlimit(RLIMIT_STACK, &limit);
    const rlim_t huge = rlim_t{32} << 30;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < huge) GTEST_SKIP() << "the hard stack limit is lower";
#if defined(__SANITIZE_ADDRESS__)
    if (sizeof(void*) == 4)
        GTEST_SKIP() << "with that limit a 32-bit process gets the legacy memory layout, where the address sanitizer "
                        "cannot place its shadow; the plain 32-bit builds run it";
#endif
    SilentListener unused;
    const std::string command = "ulimit -s 33554432 && PARVELLO_CUPS_TIMEOUT=" + std::string(answering_timeout()) +
                                " " PARVELLO_EMULATOR " '" PARVELLO_CLI "' GetPrinterPaperDetails ParvelloSample x";
    std::string out;
    if (std::FILE* run = popen(command.c_str(), "r")) {
        char bytes[4096];
        for (std::size_t got; (got = std::fread(bytes, 1, sizeof bytes, run)) > 0;) out.append(bytes, got);
        pclose(run);
    }
    EXPECT_EQ(out, sample_details);
}

}  // namespace
