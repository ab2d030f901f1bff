// The paper catalogue of libparvello.so over CUPS, against the sample
// printer of a private scheduler.
#include <gtest/gtest.h>

#include <string>

#include "parvello.h"

namespace {

int count_lines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

TEST(LinuxPrinterPaper, ListsTheSamplePrintersForms) {
    std::string names = GetPrinterPaper("ParvelloSample", "");
    std::string details = GetPrinterPaperDetails("ParvelloSample", "ignored port");
    ASSERT_FALSE(details.empty()) << "no forms; is the scheduler at CUPS_SERVER running?";
    EXPECT_EQ(details.back(), '\n');
    EXPECT_EQ(count_lines(names), count_lines(details)) << names << "---\n" << details;

    // The card: its size in tenths of a millimetre and a code of its own;
    // A4 keeps its standard code.
    bool card = false, a4 = false;
    std::size_t start = 0;
    while (start < details.size()) {
        std::size_t end = details.find('\n', start);
        std::string line = details.substr(start, end - start);
        start = end + 1;
        if (line.find("\t850\t550\t") != std::string::npos) {
            card = true;
            EXPECT_GE(std::stoi(line.substr(line.rfind('\t') + 1)), 256) << line;
        }
        if (line.find("\t2099\t2970\t") != std::string::npos || line.find("\t2100\t2970\t") != std::string::npos) {
            a4 = true;
            EXPECT_EQ(line.substr(line.rfind('\t') + 1), "9") << line;
        }
    }
    EXPECT_TRUE(card) << "no form of 850 by 550 in:\n" << details;
    EXPECT_TRUE(a4) << "no A4 form in:\n" << details;
}

TEST(LinuxPrinterPaper, AnUnknownDestinationAnswersTheEmptyText) {
    EXPECT_STREQ(GetPrinterPaper("NoSuchParvelloPrinter", ""), "");
    EXPECT_STREQ(GetPrinterPaperDetails("NoSuchParvelloPrinter", ""), "");
}

}  // namespace
