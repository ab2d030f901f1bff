// The native parvello program over the command lines it shares with
// parvello.exe: exit code, stdout and stderr.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_cases.h"
#include "printer_sides.h"
#include "scoped_environment.h"
#include "temp_dir.h"

namespace {

struct Output {
    int exit_code = -1;
    std::string out, err;
};

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words of a command line as CreateProcess's C runtime splits the
// simple ones of the table: at spaces, double quotes around a word.
std::vector<std::string> words_of(const char* arguments) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (const char* at = arguments;; ++at) {
        if (*at == '\0' || (*at == ' ' && !quoted)) {
            if (in_word) words.push_back(word);
            if (*at == '\0') return words;
            word.clear();
            in_word = false;
        } else if (*at == '"') {
            quoted = !quoted;
            in_word = true;
        } else {
            word += *at;
            in_word = true;
        }
    }
}

// With writable_out false, stdout is /dev/full: every write fails.
Output run_parvello(const char* arguments, bool writable_out = true) {
    parvello::testing::TempDir dir;
    const std::string out = dir.write("out", {}), err = dir.write("err", {});
    std::vector<std::string> words = words_of(arguments);
    words.insert(words.begin(), PARVELLO_CLI);
    // In a cross build the program runs under the emulator, as the tests do.
    const std::vector<std::string> emulator = words_of(PARVELLO_EMULATOR);
    words.insert(words.begin(), emulator.begin(), emulator.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, writable_out ? out.c_str() : "/dev/full", O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
    Output run;
    pid_t child;
    int status = 0;
    if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ) == 0 &&
        waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exit_code = WEXITSTATUS(status);
    posix_spawn_file_actions_destroy(&files);
    run.out = read_all(out);
    run.err = read_all(err);
    return run;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(ParvelloCli, AnswersAsParvelloExeDoes) {
    for (const parvello_cli::Case& c : parvello_cli::cases) {
        SCOPED_TRACE(std::string("parvello ") + c.arguments);
        Output run = run_parvello(c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code);
        if (c.exit_code == 2) {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
            EXPECT_NE(run.err.find("parvello --help"), std::string::npos) << run.err;
        }
        if (c.match == parvello_cli::Match::whole) {
            EXPECT_TRUE(parvello_cli::matches(c.out, run.out)) << "stdout: " << run.out;
            EXPECT_TRUE(parvello_cli::matches(c.err, run.err)) << "stderr: " << run.err;
            continue;
        }
        if (c.exit_code != 2) {
            EXPECT_EQ(first_line(run.out), c.out);
        }
        if (c.exit_code == 0) EXPECT_EQ(run.err, "");
        else EXPECT_EQ(run.err.substr(0, std::string(c.err).size()), c.err);
    }
}

TEST(ParvelloCli, SaysWhenItsOutputCannotBeWritten) {
    for (const char* arguments : parvello_cli::unwritable) {
        SCOPED_TRACE(std::string("parvello ") + arguments + " >/dev/full");
        Output run = run_parvello(arguments, false);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(parvello_cli::matches(parvello_cli::unwritable_err, run.err)) << run.err;
    }
}

// A scheduler that is not there: what the tool says names the cause.
TEST(ParvelloCli, SaysWhenNoSchedulerAnswers) {
    parvello::testing::TempDir dir;
    parvello::testing::ScopedEnvironment server("CUPS_SERVER", dir.path() + "/no-scheduler.sock");
    Output paper = run_parvello("GetPrinterPaper ParvelloSample \"\"");
    EXPECT_EQ(paper.exit_code, 1);
    EXPECT_TRUE(parvello_cli::matches("parvello: no paper forms: cannot reach the scheduler at */no-scheduler.sock*\n",
                                      paper.err))
        << paper.err;
    // The tour skips the paper calls, says why, and answered every call it made.
    Output tour = run_parvello("tour");
    EXPECT_EQ(tour.exit_code, 0) << tour.err;
    EXPECT_TRUE(parvello_cli::matches("*== #2 GetPrinterPaper (skipped: cannot reach the scheduler at *", tour.out))
        << tour.out;
}

// What the tool says of the scheduler it asked: which one, with its port,
// and that CUPS_SERVER chose it; a refusal as a refusal; and one that never
// answers within the command's one bound, so that the tool does not wait
// again after the export call has waited (the message says from when).
TEST(ParvelloCli, SaysWhichSchedulerItAskedAndWhatItDid) {
    using parvello::testing::DrippingServer;
    using parvello::testing::SilentListener;
    DrippingServer unauthorized("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", "");
    DrippingServer forbidden("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "");
    SilentListener silent;
    ASSERT_TRUE(unauthorized.listening() && forbidden.listening() && silent.listening());
    parvello::testing::ScopedEnvironment timeout("PARVELLO_CUPS_TIMEOUT", "0.5");
    const struct {
        std::string server;
        const char* arguments;
        std::string err;
    } cases[] = {
        {unauthorized.address(), "printers",
         "parvello: cannot ask the spooler for its printers: the scheduler at " + unauthorized.address() +
             " (CUPS_SERVER) refused the request (HTTP status 401, authentication required)\n"},
        {forbidden.address(), "GetPrinterPaper ParvelloSample \"\"",
         "parvello: no paper forms: the scheduler at " + forbidden.address() +
             " (CUPS_SERVER) refused the request (HTTP status 403, forbidden)\n"},
        {"127.0.0.1:1", "GetPrinterPaper ParvelloSample \"\"",
         "parvello: no paper forms: cannot reach the scheduler at 127.0.0.1:1 (CUPS_SERVER)\n"},
        {silent.address(), "GetPrinterPaper ParvelloSample \"\"",
         "parvello: no paper forms: the scheduler at " + silent.address() +
             " (CUPS_SERVER) did not answer within 0.5 s of the command's start (PARVELLO_CUPS_TIMEOUT)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("CUPS_SERVER=" + c.server + " parvello " + c.arguments);
        parvello::testing::ScopedEnvironment server("CUPS_SERVER", c.server);
        Output run = run_parvello(c.arguments);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.err);
    }
}

// An lpoptions instance, PRINTER/INSTANCE, is said to be one of its
// printer, whose own name the paper exports take; a name with a slash
// whose first part is no printer is no printer.
TEST(ParvelloCli, SaysAnInstanceIsOneOfItsPrinter) {
    Output instance = run_parvello("GetPrinterPaper ParvelloSample/duplex \"\"");
    EXPECT_EQ(instance.exit_code, 1);
    EXPECT_EQ(instance.err,
              "parvello: no paper forms: 'ParvelloSample/duplex' is an instance (lpoptions) of the printer "
              "'ParvelloSample', and the paper exports take the printer's own name\n");
    Output other = run_parvello("GetPrinterPaper NoSuchParvelloPrinter/duplex \"\"");
    EXPECT_EQ(other.err,
              "parvello: no paper forms: the spooler knows no printer 'NoSuchParvelloPrinter/duplex' (parvello printers "
              "lists them)\n");
}

// Without PARVELLO_PRINTER the tour takes the sample printer, which the
// scheduler of the tests has, and names it.
TEST(ParvelloCli, TourNamesThePrinterItAsks) {
    Output tour = run_parvello("tour");
    EXPECT_EQ(tour.exit_code, 0) << tour.err;
    EXPECT_TRUE(parvello_cli::matches("*== #3 GetPrinterPaperDetails \"ParvelloSample\" \"\"\nA4\t*", tour.out)) << tour.out;
    parvello::testing::ScopedEnvironment printer("PARVELLO_PRINTER", "NoSuchParvelloPrinter");
    Output missing = run_parvello("tour");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(parvello_cli::matches("*parvello: 2 of the tour's calls gave their failure answer\n", missing.err))
        << missing.err;
}

// The library reads a setting it cannot take as its default, silently; the
// tool says so once, with the value it uses.
TEST(ParvelloCli, WarnsOfATimeoutSettingTheLibraryDoesNotTake) {
    parvello::testing::TempDir dir;
    parvello::testing::ScopedEnvironment server("CUPS_SERVER", dir.path() + "/no-scheduler.sock");
    static const struct {
        const char* setting;
        bool warned;
    } cases[] = {
        {"abc", true},
        {"0", true},
        {"-1", true},
        {"86401", true},
        {"5s", true},
        {"", false},
        {"5", false},
        {"5.0", false},
        {"0.5", false},
        {"0.0001", false},
        {"86400", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("PARVELLO_CUPS_TIMEOUT='") + c.setting + "'");
        parvello::testing::ScopedEnvironment timeout("PARVELLO_CUPS_TIMEOUT", c.setting);
        Output run = run_parvello("printers");
        std::string warning = std::string("parvello: PARVELLO_CUPS_TIMEOUT='") + c.setting +
                              "' is not a number of seconds above 0 and up to 86400; using 5 s";
        EXPECT_EQ(first_line(run.err) == warning, c.warned) << run.err;
        if (!c.warned) {
            EXPECT_EQ(run.err.find("PARVELLO_CUPS_TIMEOUT='"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
