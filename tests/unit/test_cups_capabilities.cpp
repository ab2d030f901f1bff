// The printer adapter of libparvello.so over libcups calls that a test
// fails at will: one connection and one request for a whole export call,
// the failure answer for any call that fails, and nothing left open or held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_heap.h"
#include "peak_heap.h"
#include "frame/text_builder.h"
#include "platform/linux/printer_capabilities_linux.h"
#include "printing/paper_catalogue.h"

namespace {

enum class Call { connect, get, update, length, read };

// A scheduler that serves one PPD in small pieces.
class FakeCups final : public parvello::CupsCalls {
public:
    std::string ppd;
    http_status_t status = HTTP_STATUS_OK;
    off_t announced = -2;  // the length it announces; -2: the PPD's own
    std::size_t piece = 7;  // the most bytes a read gives
    // The call that fails, and which of its kind (1 is the first).
    Call failing = Call::connect;
    int failing_nth = 0;

    int connections = 0, open = 0, requests = 0;
    std::string resource;

    const char* cupsServer() noexcept override { return "fake"; }
    int ippPort() noexcept override { return 631; }
    http_encryption_t cupsEncryption() noexcept override { return HTTP_ENCRYPTION_IF_REQUESTED; }
    http_t* httpConnect2(const char*, int, http_addrlist_t*, int, http_encryption_t, int, int, int*) noexcept override {
        if (fails(Call::connect)) return nullptr;
        ++connections;
        ++open;
        sent_ = 0;
        return reinterpret_cast<http_t*>(this);
    }
    void httpSetTimeout(http_t*, double, http_timeout_cb_t, void*) noexcept override {}
    int httpGetFd(http_t*) noexcept override { return -1; }
    void httpClearFields(http_t*) noexcept override {}
    int httpGet(http_t*, const char* uri) noexcept override {
        if (fails(Call::get)) return -1;
        ++requests;
        resource = uri;
        return 0;
    }
    http_status_t httpUpdate(http_t*) noexcept override { return fails(Call::update) ? HTTP_STATUS_ERROR : status; }
    off_t httpGetLength2(http_t*) noexcept override {
        if (fails(Call::length)) return 1 << 20;
        return announced == -2 ? static_cast<off_t>(ppd.size()) : announced;
    }
    ssize_t httpRead2(http_t*, char* buffer, size_t length) noexcept override {
        if (fails(Call::read)) return -1;
        std::size_t n = std::min({length, ppd.size() - sent_, piece});
        ppd.copy(buffer, n, sent_);
        sent_ += n;
        return static_cast<ssize_t>(n);
    }
    void httpClose(http_t*) noexcept override { --open; }

private:
    bool fails(Call call) noexcept { return call == failing && ++seen_[static_cast<int>(call)] == failing_nth; }

    std::size_t sent_ = 0;
    int seen_[5] = {};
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
    EXPECT_EQ(cups.resource, "/printers/My%20Labels.ppd");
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
    for (long k = 1;; ++k) {
        FakeCups cups;
        cups.ppd = sample_ppd;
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

}  // namespace
