// The exports of libparvello.so over the machine's own services.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include "cpuid_expected.h"
#endif

#include "own_process_name.h"
#include "parvello.h"
#include "scoped_environment.h"
#include "sleeper.h"

namespace {

using parvello::testing::Sleeper;

TEST(LinuxIsProgramRun, FindsAProcessByItsLongNameWhileItRuns) {
    const std::string name = "parvello-sleeper-" + std::to_string(getpid()) + ".bin";
    ASSERT_GT(name.size(), 15u);
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    const std::string other_folder = "C:\\Apps\\" + name;
    {
        Sleeper sleeper(name);
        ASSERT_TRUE(sleeper.started());
        EXPECT_EQ(IsProgramRun(name.c_str()), 1) << name;
        EXPECT_EQ(IsProgramRun(upper.c_str()), 1) << upper;
        EXPECT_EQ(IsProgramRun(other_folder.c_str()), 1) << other_folder;
        // /proc marks the link of a removed executable, and the name is the
        // link's text as it stands: a file may be named so itself.
        sleeper.remove_executable();
        EXPECT_EQ(IsProgramRun((name + " (deleted)").c_str()), 1) << name << " after its file was removed";
        EXPECT_EQ(IsProgramRun(name.substr(0, 15).c_str()), 0) << "the 15 characters that comm keeps";
        sleeper.stop();
        EXPECT_EQ(IsProgramRun(name.c_str()), 0) << name << " after it ended";
    }
    EXPECT_EQ(IsProgramRun(own_process_name().c_str()), 1) << "the test program itself, " << own_process_name();
    EXPECT_EQ(IsProgramRun(""), 0);
    EXPECT_EQ(IsProgramRun(nullptr), 0);
}

// A process's name is its executable's base name after the last "/", as it
// stands; an argument's base name follows its last "\\" or "/".
TEST(LinuxIsProgramRun, NamesAreTheExecutablesBaseNamesAsTheyStand) {
    const std::string id = std::to_string(getpid());
    Sleeper deleted_mark("parvello-gone-" + id + " (deleted)");
    Sleeper backslash("parvello-back\\slash-" + id);
    ASSERT_TRUE(deleted_mark.started() && backslash.started());
    struct Case {
        std::string argument;
        std::int32_t answer;
    } cases[] = {
        {"parvello-gone-" + id + " (deleted)", 1},
        {"parvello-gone-" + id, 0},
        {"slash-" + id, 0},
        {"/usr/bin/parvello-gone-" + id + " (deleted)", 1},
        {"C:\\Apps\\parvello-gone-" + id + " (deleted)", 1},
    };
    for (const Case& k : cases) EXPECT_EQ(IsProgramRun(k.argument.c_str()), k.answer) << k.argument;
}

// Asked by a user who cannot read the executable link of another user's
// process: the name is whole from argv[0], and the 15 bytes comm keeps are
// no name of their own.
TEST(LinuxIsProgramRun, FindsAnotherUsersProcessByItsWholeName) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as root and ask as nobody";
    const std::string name = "parvello-root-sleeper-" + std::to_string(getpid());
    Sleeper sleeper(name);
    ASSERT_TRUE(sleeper.started());
    const std::string prefix = name.substr(0, 15);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        int answers = IsProgramRun(name.c_str()) | IsProgramRun(prefix.c_str()) << 1;
        _exit(answers);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "cannot become nobody";
    EXPECT_EQ(WEXITSTATUS(status) & 1, 1) << name << " asked as nobody";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << prefix << " asked as nobody";
}

// A child that ended and is not reaped has no executable link and no
// argv[0] left, only its comm, cut to 15 bytes.
TEST(LinuxIsProgramRun, TheCutNameOfAZombieIsNoName) {
    const std::string name = "parvello-zombie-" + std::to_string(getpid());
    Sleeper zombie(name, "/bin/true", "", false);
    ASSERT_TRUE(zombie.started());
    ASSERT_TRUE(zombie.becomes_zombie());
    EXPECT_EQ(IsProgramRun(name.substr(0, 15).c_str()), 0) << "the 15 bytes of a zombie's comm";
}

// A child that ended is no longer running, however whole its comm: one of a
// short name, and one that still leaves its name to be read as another
// user's process would.
TEST(LinuxIsProgramRun, AProcessThatEndedIsNotRunning) {
    const std::string name = "pvz-" + std::to_string(getpid() % 1000000);
    Sleeper zombie(name, "/bin/true", "", false);
    ASSERT_TRUE(zombie.started());
    ASSERT_TRUE(zombie.becomes_zombie());
    EXPECT_EQ(IsProgramRun(name.c_str()), 0) << "a zombie named " << name;
    Sleeper running(name + "-up");
    ASSERT_TRUE(running.started());
    EXPECT_EQ(IsProgramRun((name + "-up").c_str()), 1) << "a sleeper beside it";

    // A process whose first thread ended while another still runs shows that
    // thread as a zombie, and is running.
    const std::string leader = "pvl-" + std::to_string(getpid() % 1000000);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        prctl(PR_SET_NAME, leader.c_str());
        pthread_t other;
        auto wait = [](void*) -> void* {
            pause();
            return nullptr;
        };
        if (pthread_create(&other, nullptr, wait, nullptr) != 0) _exit(1);
        // This thread alone ends, without unwinding through the test.
        syscall(SYS_exit, 0);
    }
    ASSERT_TRUE(Sleeper::wait_for_zombie(child));
    EXPECT_EQ(IsProgramRun(leader.c_str()), 1) << "a process whose first thread ended";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// A copy of /bin/sleep in a folder whose path is longer than PATH_MAX,
// started from there as "./name": its executable link cannot be read
// (ENAMETOOLONG). Made and removed through folder descriptors, as no path
// reaches it.
class DeepSleeper {
public:
    explicit DeepSleeper(const std::string& name) : name_(name) {
        std::string top = parvello::testing::temp_pattern("parvello-deep-XXXXXX");
        if (!mkdtemp(top.data())) return;
        top_ = top;
        int folder = open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string level(200, 'd');
        for (std::size_t depth = top_.size(); folder >= 0 && depth <= PATH_MAX; depth += level.size() + 1) {
            folders_.push_back(folder);
            if (mkdirat(folder, level.c_str(), 0755) != 0) return;
            folder = openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (folder < 0) return;
        folders_.push_back(folder);
        int in = open("/bin/sleep", O_RDONLY | O_CLOEXEC);
        int out = openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
        char bytes[65536];
        ssize_t got = 0;
        while (in >= 0 && out >= 0 && (got = read(in, bytes, sizeof bytes)) > 0)
            if (write(out, bytes, static_cast<std::size_t>(got)) != got) break;
        if (in >= 0) close(in);
        if (out < 0 || close(out) != 0 || got != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (fchdir(folder) == 0) execl(("./" + name_).c_str(), ("./" + name_).c_str(), "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Running once comm is the copy's.
        std::string comm_path = "/proc/" + std::to_string(pid_) + "/comm";
        for (int i = 0; i < 500; ++i) {
            std::ifstream comm(comm_path);
            std::string comm_text;
            std::getline(comm, comm_text);
            if (comm_text == name_.substr(0, 15)) break;
            usleep(2000);
        }
    }
    ~DeepSleeper() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        const std::string level(200, 'd');
        if (!folders_.empty()) {
            unlinkat(folders_.back(), name_.c_str(), 0);
            unlinkat(folders_.back(), level.c_str(), AT_REMOVEDIR);  // made, not opened
        }
        for (std::size_t k = folders_.size(); k-- > 0;) {
            close(folders_[k]);
            if (k > 0) unlinkat(folders_[k - 1], level.c_str(), AT_REMOVEDIR);
        }
        if (!top_.empty()) rmdir(top_.c_str());
    }
    DeepSleeper(const DeepSleeper&) = delete;
    DeepSleeper& operator=(const DeepSleeper&) = delete;

    pid_t pid() const { return pid_; }

private:
    std::string name_, top_;
    std::vector<int> folders_;
    pid_t pid_ = 0;
};

// One process whose executable link cannot be read is named by its other
// names, as one gone or hidden is, and every other process is still seen.
TEST(LinuxIsProgramRun, AProcessFromAFolderBeyondPathMaxLeavesTheOthersSeen) {
    const std::string name = "parvello-deep-sleeper-" + std::to_string(getpid());
    DeepSleeper deep(name);
    ASSERT_GT(deep.pid(), 0) << "no copy of /bin/sleep below " << PATH_MAX << " bytes of folders";
    char target[PATH_MAX];
    errno = 0;
    ASSERT_EQ(readlink(("/proc/" + std::to_string(deep.pid()) + "/exe").c_str(), target, sizeof target), -1);
    ASSERT_EQ(errno, ENAMETOOLONG) << "the link of a process started that deep";
    EXPECT_EQ(IsProgramRun(own_process_name().c_str()), 1) << "the test program itself, " << own_process_name();
    EXPECT_EQ(IsProgramRun(name.c_str()), 1) << "the deep process, by its argv[0]";
}

#if defined(__i386__) || defined(__x86_64__)
TEST(LinuxGetcupid, IsTheTextOfThisProcessorsCpuid) {
    std::string expected = cpuid_text_from_instructions();
    std::string got = getcupid();
    // The stepping bits of leaf 1 do not change between two calls; the
    // APIC id in EBX, which could, is not part of the text.
    // Nothing else is compared: under valgrind the instruction answers for
    // valgrind's own processor, not the one /proc/cpuinfo names.
    EXPECT_EQ(got, expected);
}
#else
// A processor without the instruction: every register reads zero, so no
// vendor and 32 zero digits.
TEST(LinuxGetcupid, WithoutTheInstructionIsADashAndZeros) {
    EXPECT_EQ(std::string(getcupid()), "-" + std::string(32, '0'));
}
#endif

TEST(LinuxSetNewTime, FollowsTheTimeZoneByItsName) {
    struct Case {
        const char* zone;
        int32_t expected;  // 1999-12-25 00:00:00 local
    } cases[] = {
        {"UTC", 946080000},
        {"America/New_York", 946080000 + 5 * 3600},
        {"Australia/Sydney", 946080000 - 11 * 3600},
    };
    for (const Case& c : cases) {
        std::string file = std::string("/usr/share/zoneinfo/") + c.zone;
        if (access(file.c_str(), R_OK) != 0) {
            ADD_FAILURE() << "no time zone data for " << c.zone;
            continue;
        }
        parvello::testing::ScopedEnvironment zone("TZ", c.zone);
        int32_t slot = static_cast<int32_t>(0xdeadbeef);
        EXPECT_EQ(setNewTime(&slot), &slot) << c.zone;
        EXPECT_EQ(slot, c.expected) << c.zone;
    }
}

#if defined(__i386__)
// Bytes of arguments still on the stack once export answers, called with
// count zero words: the caller's to remove under cdecl, none under stdcall.
// The host declarations (hosts/csharp, hosts/pascal) say cdecl off Windows
// on the strength of this.
uint32_t arguments_left_by(void (*export_address)(), uint32_t count) {
    uint32_t pad = (16 - (4 * count) % 16) % 16;  // the stack 16-byte aligned at the call
    uint32_t left = count;
    void (*target)() = export_address;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl %%eax, %%esp\n\t"
        "movl %%esp, %%edi\n\t"
        "1: testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl $0\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2: call *%%edx\n\t"
        "movl %%edi, %%ecx\n\t"
        "subl %%esp, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "+a"(pad), "+c"(left), "+d"(target)
        :
        : "esi", "edi", "memory", "cc");
    return left;
}

TEST(LinuxI386, EveryExportLeavesItsArgumentsToTheCaller) {
    struct Case {
        const char* name;
        void (*address)();
        uint32_t arguments;
    } cases[] = {
        {"GetAppVersion", reinterpret_cast<void (*)()>(&GetAppVersion), 5},
        {"GetPrinterPaper", reinterpret_cast<void (*)()>(&GetPrinterPaper), 2},
        {"GetPrinterPaperDetails", reinterpret_cast<void (*)()>(&GetPrinterPaperDetails), 2},
        {"IsProgramRun", reinterpret_cast<void (*)()>(&IsProgramRun), 1},
        {"convert", reinterpret_cast<void (*)()>(&convert), 1},
        {"dectohex", reinterpret_cast<void (*)()>(&dectohex), 1},
        {"pbcompress", reinterpret_cast<void (*)()>(&pbcompress), 1},
        {"pbdecompress", reinterpret_cast<void (*)()>(&pbdecompress), 1},
        {"setNewTime", reinterpret_cast<void (*)()>(&setNewTime), 1},
        {"setstring2", reinterpret_cast<void (*)()>(&setstring2), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arguments_left_by(c.address, c.arguments), 4 * c.arguments) << c.name << " is not cdecl";
}
#endif

}  // namespace
