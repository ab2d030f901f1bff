// The paper catalogue of libparvello.so over CUPS, against the sample
// printers of a private scheduler.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

#include "parvello.h"
#include "printer_sides.h"

namespace {

using parvello::testing::lines_of;
using parvello::testing::under_valgrind;

TEST(LinuxPrinterPaper, ListsTheSamplePrintersForms) {
    std::string names = GetPrinterPaper("ParvelloSample", "");
    std::string details = GetPrinterPaperDetails("ParvelloSample", "ignored port");
    ASSERT_FALSE(details.empty()) << "no forms; is the scheduler at CUPS_SERVER running?";
    EXPECT_EQ(names, "A4\nUS Letter\nA5\nEnvelope DL\nCard 85 x 55 mm\n");
    // Sizes cut toward zero from the PPD's points, as the Windows side has them.
    EXPECT_EQ(details,
              "A4\t2099\t2970\t9\nUS Letter\t2159\t2794\t1\nA5\t1481\t2099\t11\n"
              "Envelope DL\t1100\t2201\t27\nCard 85 x 55 mm\t850\t550\t256\n");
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
        parvello::testing::WindowsAnswer windows = parvello::testing::windows_paper_details(queue, server);
        if (windows.skipped) GTEST_SKIP() << windows.error;
        ASSERT_TRUE(windows.error.empty()) << queue << ": " << windows.error;
        std::vector<std::string> native = lines_of(GetPrinterPaperDetails(queue, ""));
        ASSERT_FALSE(native.empty()) << queue;
        EXPECT_EQ(native, parvello::testing::as_native_lines(windows.lines)) << queue;
    }
}

// The sample printer's details from the scheduler at address with
// PARVELLO_CUPS_TIMEOUT=timeout, and the seconds the call took. On a thread
// of its own: libcups reads CUPS_SERVER once for each thread.
struct TimedAnswer {
    std::string text;
    double seconds;
};
TimedAnswer details_from(const std::string& address, const char* timeout = "1") {
    TimedAnswer answer{"(not asked)", 0};
    std::thread([&] {
        parvello::testing::ScopedEnvironment server("CUPS_SERVER", address);
        parvello::testing::ScopedEnvironment bound("PARVELLO_CUPS_TIMEOUT", timeout);
        auto start = std::chrono::steady_clock::now();
        answer.text = GetPrinterPaperDetails("ParvelloSample", "");
        answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }).join();
    return answer;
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
    const double timeout = 1.0;
    auto [answer, elapsed] = details_from(listener.address());
    EXPECT_EQ(answer, "");
    EXPECT_GE(listener.accepted(), 1);
    EXPECT_GE(elapsed, timeout * 0.9) << "gave up before the timeout";
    if (!under_valgrind()) { EXPECT_LT(elapsed, timeout * 3) << "the call outlasted its bound"; }
    std::printf("never answering: empty text after %.2f s with PARVELLO_CUPS_TIMEOUT=1\n", elapsed);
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
        if (!under_valgrind()) { EXPECT_LT(elapsed, 3.0) << c.what << ": the call outlasted its bound"; }
    }
}

// parvello printers asks the scheduler over a connection bounded the same way.
TEST(LinuxPrinterPaper, ListingThePrintersOfASchedulerThatNeverAnswersEnds) {
    parvello::testing::SilentListener listener;
    ASSERT_TRUE(listener.listening()) << "no listener on 127.0.0.1";
    const std::string command = "CUPS_SERVER=" + listener.address() +
                                " PARVELLO_CUPS_TIMEOUT=1 " PARVELLO_EMULATOR " '" PARVELLO_CLI "' printers >/dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());  // NOLINT(cert-env33-c,concurrency-mt-unsafe)
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the failure answer";
    // libcups waits a second of its own for each of its two requests.
    if (!under_valgrind()) { EXPECT_LT(elapsed, 10.0) << "parvello printers outlasted its bound"; }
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
        EXPECT_EQ(details_from(server.address()).text, c.details) << c.what;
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
        auto [answer, elapsed] = details_from(server.address(), "5");
        EXPECT_EQ(answer, "") << length;
        if (!under_valgrind()) {
            EXPECT_LT(elapsed, 2.5) << length << ": read on toward the timeout";
        }
    }
}

// With no thread to shut the connection at the deadline, the call is not
// made: a scheduler that drips its header would hold it for as long as it
// likes.
TEST(LinuxPrinterPaper, WithoutAWatchdogACallEndsWithinItsBound) {
    parvello::testing::DrippingServer server("HTTP/1.1 200 OK\r\n", "X-Parvello: more\r\n");
    ASSERT_TRUE(server.listening()) << "no listener on 127.0.0.1";
    TimedAnswer answer{"(not asked)", 0};
    bool held = false;
    std::thread([&] {
        parvello::testing::ScopedEnvironment address("CUPS_SERVER", server.address());
        parvello::testing::ScopedEnvironment bound("PARVELLO_CUPS_TIMEOUT", "1");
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
    if (!under_valgrind()) {
        EXPECT_LT(answer.seconds, 3.0) << "the call outlasted its bound";
    }
}

// A timeout below a millisecond is a millisecond: libcups would take 0 as
// "no connect yet" and "no bound", and wait a minute of its own.
TEST(LinuxPrinterPaper, ATimeoutBelowAMillisecondBoundsTheCall) {
    parvello::testing::SilentListener listener;
    ASSERT_TRUE(listener.listening()) << "no listener on 127.0.0.1";
    auto [answer, elapsed] = details_from(listener.address(), "0.0009");
    EXPECT_EQ(answer, "");
    if (!under_valgrind()) {
        EXPECT_LT(elapsed, 3.0) << "the call outlasted its bound";
    }
}

}  // namespace
