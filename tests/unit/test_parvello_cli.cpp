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

}  // namespace
