/*
 * Checks the two texts built from a printer's paper forms: a names list with one line per form,
 * and a details list with tab-separated name, width, height and code. A table-driven printer
 * answers the capability calls and logs them, while a counting heap supplies memory and can be
 * told to fail. Each test fills a Catalogue, runs a builder through it and compares the returned
 * Answer, often along with the call log and the heap counters. The log covers just the latest run,
 * so it must be read before the next one starts. The last test passes the built texts on to
 * ExportedText and checks how long the returned pointers stay valid.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "failing_heap.h"
#include "exports/exported_text.h"
#include "base/text_builder.h"
#include "platform/linux/threads.h"
#include "printing/paper_catalogue.h"
#include "table_printer.h"

namespace parvello {
namespace {

using testing::CapabilityCall;
using testing::FailingHeap;
using testing::Form;
using testing::TablePrinter;

const char device[] = "Office";
const char port[] = "LPT1:";

// The flag and the text are kept apart because an empty text has two meanings: with built true
// there are no forms to list, with built false the build failed.
struct Answer {
    bool built;
    std::string text;
};

// Ties one printer to one heap, so the printer's log can record how many allocations had been made
// at each call. The printer holds a pointer to the heap member of this same object, so a copy
// would still point at the heap of the original.
struct Catalogue {
    FailingHeap heap;
    TablePrinter printer;

    Catalogue() { printer.heap = &heap; }
    // Delegates to the default constructor first, so that the printer's heap pointer is set here
    // too.
    explicit Catalogue(std::vector<Form> forms) : Catalogue() { printer.forms = std::move(forms); }

    Answer names() { return run(build_paper_names, device, port); }
    Answer details() { return run(build_paper_details, device, port); }
    Answer names_on(const char* on_device, const char* on_port) { return run(build_paper_names, on_device, on_port); }
    Answer details_on(const char* on_device, const char* on_port) {
        return run(build_paper_details, on_device, on_port);
    }

    template <typename Build>
    Answer run(Build build, const char* on_device, const char* on_port) {
        // Drops the calls of the previous run, so calls[0] is the first step of this run and the
        // size counts this run alone.
        printer.calls.clear();
        TextBuilder text(heap);
        bool built = build(printer, on_device, on_port, text);
        // data() may be null when nothing was written, and a std::string must not be built from a
        // null pointer, hence the "" fallback. The text is copied because the builder, and its
        // memory with it, goes away on return. That also lets tests expect held() to be 0
        // afterwards.
        return {built, std::string(text.data() ? text.data() : "", text.size())};
    }
};

// Fills a whole name entry and leaves no room for a terminating zero, so the reader has to stop by
// length.
const std::string name64(64, 'N');

TEST(PaperCatalogue, WorkedExample) {
    Catalogue c({{"Card", 850, 550, 300}});
    Answer names = c.names();
    EXPECT_TRUE(names.built);
    EXPECT_EQ(names.text, "Card\n");
    Answer details = c.details();
    EXPECT_TRUE(details.built);
    EXPECT_EQ(details.text, "Card\t850\t550\t300\n");
}

TEST(PaperCatalogue, ListsEveryFormInThePlatformsOrder) {
    // The names are deliberately not in alphabetical order: a builder that sorted by name would
    // put A4 first and fail.
    Catalogue c({{"Letter", 2159, 2794, 1}, {"A4", 2100, 2970, 9}, {"Envelope DL", 1100, 2200, 27}});
    EXPECT_EQ(c.names().text, "Letter\nA4\nEnvelope DL\n");
    EXPECT_EQ(c.details().text, "Letter\t2159\t2794\t1\nA4\t2100\t2970\t9\nEnvelope DL\t1100\t2200\t27\n");
}

// Count, then each fill step into a zero-filled list of exactly N entries,
// with the caller's device and port texts unchanged.
TEST(PaperCatalogue, AsksCountThenFillsNEntries) {
    Catalogue c({{"A", 1, 2, 3}, {"B", 4, 5, 6}, {"C", 7, 8, 9}});
    struct Step {
        PaperCapability capability;
        bool has_output;
        std::uint32_t entries;
    };
    auto check = [&](const std::vector<Step>& steps, const char* which) {
        // Stops the lambda on a size mismatch, before the loop indexes past the end of the log.
        ASSERT_EQ(c.printer.calls.size(), steps.size()) << which;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const CapabilityCall& call = c.printer.calls[i];
            EXPECT_EQ(call.capability, steps[i].capability) << which << " step " << i;
            EXPECT_EQ(call.has_output, steps[i].has_output) << which << " step " << i;
            // The count step passes no output, so the 0 given for it in the tables is a
            // placeholder and is not compared.
            if (call.has_output) {
                EXPECT_EQ(call.output_entries, steps[i].entries) << which << " step " << i;
            }
            EXPECT_TRUE(call.output_was_zero) << which << " step " << i;
            EXPECT_EQ(call.device, device) << which << " step " << i;
            EXPECT_EQ(call.port, port) << which << " step " << i;
        }
    };
    c.names();
    check({{PaperCapability::paper_names, false, 0}, {PaperCapability::paper_names, true, 3}}, "names");
    c.details();
    check({{PaperCapability::paper_names, false, 0}, {PaperCapability::paper_names, true, 3}, {PaperCapability::paper_size, true, 3}, {PaperCapability::paper_codes, true, 3}},
          "details");
    // All three scratch lists are taken before the Names step.
    long before = c.heap.allocations();
    c.details();
    // calls[1] is the Names fill step, as calls[0] only counts. The allocation counter runs on
    // across runs, so the value from before this run is subtracted.
    EXPECT_EQ(c.printer.calls[1].allocations - before, 3);
}

// The tab and line feed case shows why names are cleaned: the raw name would read as two lines
// with extra fields, but with 5, 6, 7 it gives one line of exactly four fields. Bytes from 0x7f up
// pass through unchanged, and an empty name still gets its line, so lines and forms keep matching.
TEST(PaperCatalogue, WritesEntriesAsStored) {
    // The form's fields lie flat here: GCC 12 -O2 takes a nested Form in
    // this table for uninitialized (a false -Wmaybe-uninitialized).
    struct Case {
        const char* what;
        std::string name;
        std::int32_t width, height;
        std::uint16_t code;
        std::string names, details;
    } cases[] = {
        {"64-byte name", name64, 1, 2, 3, name64 + "\n", name64 + "\t1\t2\t3\n"},
        {"empty name", "", 2100, 2970, 9, "\n", "\t2100\t2970\t9\n"},
        {"negative sizes", "X", -1, INT32_MIN, 0, "X\n", "X\t-1\t-2147483648\t0\n"},
        {"largest sizes", "X", INT32_MAX, 0, 1, "X\n", "X\t2147483647\t0\t1\n"},
        {"code 65535", "X", 10, 20, 65535, "X\n", "X\t10\t20\t65535\n"},
        // Every C0 control byte of a name is a space: no name forges a field or a line.
        {"tab and line feed", "Evil\nLetter\t2159\t2794\t1", 5, 6, 7, "Evil Letter 2159 2794 1\n",
         "Evil Letter 2159 2794 1\t5\t6\t7\n"},
        {"each C0 control byte", "\x01\x08\x0b\x0c\r\x1b\x1f", 5, 6, 7, "       \n", "       \t5\t6\t7\n"},
        {"space, DEL and 8-bit bytes", " \x7f\x80\xb0\xff", 5, 6, 7, " \x7f\x80\xb0\xff\n",
         " \x7f\x80\xb0\xff\t5\t6\t7\n"},
    };
    for (const Case& k : cases) {
        Catalogue c({{k.name, k.width, k.height, k.code}});
        EXPECT_EQ(c.names().text, k.names) << k.what;
        EXPECT_EQ(c.details().text, k.details) << k.what;
    }
}

// The next form's name must not run on from a full 64-byte entry.
TEST(PaperCatalogue, FullNameEndsAtItsEntry) {
    Catalogue c({{name64, 1, 1, 1}, {"Next", 2, 2, 2}});
    EXPECT_EQ(c.names().text, name64 + "\nNext\n");
    EXPECT_EQ(c.details().text, name64 + "\t1\t1\t1\nNext\t2\t2\t2\n");
}

TEST(PaperCatalogue, NoFormsGiveTheEmptyText) {
    // A count of 0 still goes through the fill steps with zero entries, 2 calls for names and 4
    // for details. A negative count ends the run after the first call. Both are reported as built
    // with an empty text, unlike a fill step that fails.
    struct Case {
        std::int32_t count;
        std::size_t names_calls, details_calls;
    } cases[] = {{0, 2, 4}, {-1, 1, 1}, {INT32_MIN, 1, 1}};
    for (const Case& k : cases) {
        Catalogue c({{"Ignored", 1, 1, 1}});
        // Overrides the number of forms in the table, so the "Ignored" form must not turn up in
        // either text.
        c.printer.count = k.count;
        Answer names = c.names();
        EXPECT_TRUE(names.built) << k.count;
        EXPECT_EQ(names.text, "") << k.count;
        EXPECT_EQ(c.printer.calls.size(), k.names_calls) << k.count;
        Answer details = c.details();
        EXPECT_TRUE(details.built) << k.count;
        EXPECT_EQ(details.text, "") << k.count;
        EXPECT_EQ(c.printer.calls.size(), k.details_calls) << k.count;
        for (const CapabilityCall& call : c.printer.calls)
            if (call.has_output) {
                EXPECT_EQ(call.output_entries, 0u) << k.count;
            }
        // A failed count takes no scratch.
        if (k.count < 0) {
            EXPECT_EQ(c.heap.allocations(), 0) << k.count;
        }
        EXPECT_EQ(c.heap.held(), 0) << k.count;
    }
}

// A null printer names none: the empty text, and the platform is not asked
// (Wine's spooler ends the process for one). A null port is handed on.
TEST(PaperCatalogue, ANullPrinterIsNotAsked) {
    struct Case {
        const char* device;
        const char* port;
        std::string names;
        std::size_t names_calls, details_calls;
    } cases[] = {
        {nullptr, nullptr, "", 0, 0},
        {nullptr, port, "", 0, 0},
        {device, nullptr, "Card\n", 2, 4},
    };
    for (const Case& k : cases) {
        // Builds the label from words because streaming a null char pointer into a message is
        // undefined.
        const std::string which = std::string(k.device ? "a printer" : "null") + ", " + (k.port ? "a port" : "null");
        Catalogue c({{"Card", 850, 550, 300}});
        Answer names = c.names_on(k.device, k.port);
        EXPECT_TRUE(names.built) << which;
        EXPECT_EQ(names.text, k.names) << which;
        EXPECT_EQ(c.printer.calls.size(), k.names_calls) << which;
        Answer details = c.details_on(k.device, k.port);
        EXPECT_TRUE(details.built) << which;
        // The table holds just the names text, so for details it is enough that both are empty or
        // both are not.
        EXPECT_EQ(details.text.empty(), k.names.empty()) << which;
        EXPECT_EQ(c.printer.calls.size(), k.details_calls) << which;
        for (const CapabilityCall& call : c.printer.calls) EXPECT_EQ(call.port, k.port) << which;
        if (!k.device) {
            EXPECT_EQ(c.heap.allocations(), 0) << which;
        }
    }
}

// A silent step reports success but leaves its list untouched, so what is read back is the zero
// fill. Zero bytes give an empty name and zero numbers: two forms with silent names become "\n\n",
// still one line each.
TEST(PaperCatalogue, UnwrittenEntriesReadAsZero) {
    std::vector<Form> forms = {{"A4", 2100, 2970, 9}, {"A5", 1480, 2100, 11}};
    struct Case {
        std::vector<PaperCapability> silent;
        std::string names, details;
    } cases[] = {
        {{PaperCapability::paper_names, PaperCapability::paper_size, PaperCapability::paper_codes}, "\n\n", "\t0\t0\t0\n\t0\t0\t0\n"},
        {{PaperCapability::paper_names}, "\n\n", "\t2100\t2970\t9\n\t1480\t2100\t11\n"},
        {{PaperCapability::paper_size}, "A4\nA5\n", "A4\t0\t0\t9\nA5\t0\t0\t11\n"},
        {{PaperCapability::paper_codes}, "A4\nA5\n", "A4\t2100\t2970\t0\nA5\t1480\t2100\t0\n"},
    };
    for (const Case& k : cases) {
        Catalogue c(forms);
        c.printer.silent = k.silent;
        EXPECT_EQ(c.names().text, k.names) << k.silent.size() << " silent, first " << static_cast<int>(k.silent[0]);
        EXPECT_EQ(c.details().text, k.details) << k.silent.size() << " silent, first " << static_cast<int>(k.silent[0]);
    }
}

// A fill step that answers -1 after a count of N: no text, not N blank forms.
TEST(PaperCatalogue, AFailedFillStepGivesNoText) {
    const PaperCapability steps[] = {PaperCapability::paper_names, PaperCapability::paper_size,
                                     PaperCapability::paper_codes};
    for (PaperCapability failing : steps) {
        Catalogue c({{"A4", 2100, 2970, 9}, {"A5", 1480, 2100, 11}});
        c.printer.failing = {failing};
        // The names builder makes no size or code call, so a failure there must leave its text
        // intact. The details builder uses all three and fails each time.
        bool names_fill = failing == PaperCapability::paper_names;
        Answer names = c.names();
        EXPECT_EQ(names.built, !names_fill) << static_cast<int>(failing);
        EXPECT_EQ(names.text, names_fill ? "" : "A4\nA5\n") << static_cast<int>(failing);
        Answer details = c.details();
        EXPECT_FALSE(details.built) << static_cast<int>(failing);
        // The details scratch lists are taken before the first fill step, so a failure at any step
        // has to give all of them back.
        EXPECT_EQ(c.heap.held(), 0) << static_cast<int>(failing);
    }
}

// Lists longer than the count: the capacity stays N entries and N forms are listed.
TEST(PaperCatalogue, ListsExactlyTheCountedForms) {
    Catalogue c({{"A", 1, 1, 1}, {"B", 2, 2, 2}, {"C", 3, 3, 3}, {"D", 4, 4, 4}});
    c.printer.count = 2;
    EXPECT_EQ(c.names().text, "A\nB\n");
    EXPECT_EQ(c.details().text, "A\t1\t1\t1\nB\t2\t2\t2\n");
    for (const CapabilityCall& call : c.printer.calls)
        if (call.has_output) {
            EXPECT_EQ(call.output_entries, 2u);
        }
}

TEST(PaperCatalogue, ExhaustedMemoryAtAnyAllocationGivesNoText) {
    // Names needs one scratch list plus the text, 2 allocations; details needs three lists plus
    // the text, 4. The member pointer lets one loop drive both.
    struct Case {
        const char* what;
        Answer (Catalogue::*run)();
        long allocations;  // scratch lists and the text
    } cases[] = {{"names", &Catalogue::names, 2}, {"details", &Catalogue::details, 4}};
    for (const Case& k : cases) {
        Catalogue c({{"Letter", 2159, 2794, 1}, {"A4", 2100, 2970, 9}});
        long before = c.heap.allocations();
        // A successful run first confirms the expected number of allocations, so the loop below is
        // known to reach each of them.
        EXPECT_TRUE((c.*k.run)().built) << k.what;
        EXPECT_EQ(c.heap.allocations() - before, k.allocations) << k.what;
        for (long nth = 1; nth <= k.allocations; ++nth) {
            // nth counts from this call, not from the start of the heap, which has already served
            // the successful run.
            c.heap.fail_allocation(nth);
            EXPECT_FALSE((c.*k.run)().built) << k.what << " allocation " << nth;
            EXPECT_EQ(c.heap.held(), 0) << k.what << " allocation " << nth;
        }
        c.heap.succeed();
    }
}

TEST(PaperCatalogue, TheTwoTextsStayApartOnOneThread) {
    // Separate from the catalogue's own heap, so held() at the end counts exported texts and
    // nothing from the builders.
    FailingHeap text_heap;
    ThreadLocalValue thread_sets{&ExportedText::release_thread_value};
    PthreadLock lock;
    ExportedText texts{text_heap, thread_sets, lock};
    // The Answer passed in is a temporary that dies at the end of the statement, so the returned
    // pointer is usable later only because store keeps its own copy.
    auto store = [&](TextExport owner, const Answer& a) { return texts.store(owner, a.text.data(), a.text.size()); };

    Catalogue c({{"Card", 850, 550, 300}});
    const char* names = store(TextExport::GetPrinterPaper, c.names());
    const char* details = store(TextExport::GetPrinterPaperDetails, c.details());
    EXPECT_STREQ(names, "Card\n");
    c.printer.forms = {{"Other", 1, 2, 3}};
    // Storing again for the same owner may replace the earlier text, so names is not read after
    // this. The details text belongs to the other owner and must survive.
    const char* later = store(TextExport::GetPrinterPaper, c.names());
    EXPECT_STREQ(details, "Card\t850\t550\t300\n");
    EXPECT_STREQ(later, "Other\n");

    c.printer.count = 0;
    // Compares addresses, not characters: an empty text must come back as the shared empty()
    // pointer.
    EXPECT_EQ(store(TextExport::GetPrinterPaperDetails, c.details()), ExportedText::empty());
    EXPECT_STREQ(later, "Other\n");

    // Stored texts and the thread value are released before the heap is checked, otherwise held()
    // would still count them.
    texts.release_all();
    thread_sets.close();
    EXPECT_EQ(text_heap.held(), 0);
}

}  // namespace
}  // namespace parvello
