// libparvello.so as a guest in the host's process: the host's
// floating-point settings, a processor that faults CPUID, a small stack.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/memcheck.h>

#include <cerrno>
#include <cfenv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parvello.h"
#include "own_process_name.h"
#include "pe_builder.h"
#include "printer_sides.h"
#include "temp_dir.h"

#if defined(__i386__) || defined(__x86_64__)
#include <asm/prctl.h>
#endif

namespace {

using parvello::testing::AnsweringServer;
using parvello::testing::ScopedEnvironment;
using parvello::testing::under_valgrind;

std::string whole_answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A PPD of one form of that *PaperDimension value.
std::string ppd_of_size(const std::string& dimension) {
    return "*PPD-Adobe: \"4.3\"\n*PageSize Odd/Odd: \"\"\n*PaperDimension Odd/Odd: \"" + dimension + "\"\n";
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// As cupsd writes the sizes of a driverless printer: the points to 12
// places, a hair below or above the whole tenths of a millimetre.
const std::string driverless_ppd =
    "*PPD-Adobe: \"4.3\"\n"
    "*PageSize A4/A4: \"\"\n"
    "*PageSize 100x50mm/100 x 50 mm: \"\"\n"
    "*PaperDimension A4/A4: \"595.275590551181 841.889763779528\"\n"
    "*PaperDimension 100x50mm/100 x 50 mm: \"283.464566929134 141.732283464567\"\n";

const std::string odd_sizes_ppd = file_text(PARVELLO_PRINTER_PPDS "/ParvelloOddSizes.ppd");

// The PPDs whose sizes the host's floating-point settings changed or
// trapped on, with their details; an empty answer is the answer in the
// default environment.
struct PpdCase {
    const char* what;
    std::string ppd;
    std::string details;
};
const std::vector<PpdCase>& ppd_cases() {
    static const std::vector<PpdCase> cases = {
        {"driverless sizes", driverless_ppd, "A4\t2099\t2970\t9\n100 x 50 mm\t1000\t500\t256\n"},
        {"beyond a float", ppd_of_size("1e308 72"), "Odd\t-2147483648\t254\t256\n"},
        {"below a float", ppd_of_size("1e-50 72"), "Odd\t0\t254\t256\n"},
        {"not a number", ppd_of_size("nan 72"), "Odd\t-2147483648\t254\t256\n"},
        {"ParvelloOddSizes.ppd", odd_sizes_ppd, ""},
    };
    return cases;
}

// The timeout for calls that are to answer, scaled for slow builds.
std::string answering_timeout() {
    return std::to_string(parvello::testing::scaled(5));
}

// What a call saw: its answer, and the thread's rounding and raised flags
// after it, and the flags raised before it.
struct Seen {
    std::string details;
    int rounding;
    int flags;
    int flags_before;
};

// GetPrinterPaperDetails from the scheduler at server, on a thread of its
// own that rounds by rounding and has FE_DIVBYZERO raised.
Seen details_rounding(const std::string& server, int rounding) {
    Seen seen{"(not asked)", -1, -1, -1};
    std::thread([&] {
        cupsSetServer(server.c_str());
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(FE_DIVBYZERO);
        // valgrind keeps no flags.
        seen.flags_before = std::fetestexcept(FE_ALL_EXCEPT);
        std::fesetround(rounding);
        const char* details = GetPrinterPaperDetails("Odd", "");
        seen.rounding = std::fegetround();
        seen.flags = std::fetestexcept(FE_ALL_EXCEPT);
        std::fesetround(FE_TONEAREST);
        std::feclearexcept(FE_ALL_EXCEPT);
        seen.details = details;
    }).join();
    return seen;
}

// The sizes are those of the default environment whatever the host's
// rounding, and the host's rounding and flags are as it set them after.
TEST(HostFloatingPoint, TheHostsRoundingChangesNoSize) {
    ScopedEnvironment bound("PARVELLO_CUPS_TIMEOUT", answering_timeout());
    const struct {
        const char* name;
        int rounding;
    } roundings[] = {
        {"to nearest", FE_TONEAREST},
        {"downward", FE_DOWNWARD},
        {"upward", FE_UPWARD},
        {"toward zero", FE_TOWARDZERO},
    };
    for (const PpdCase& c : ppd_cases()) {
        AnsweringServer server(whole_answer(c.ppd));
        ASSERT_TRUE(server.listening()) << "no listener on 127.0.0.1";
        const std::string address = "127.0.0.1:" + std::to_string(server.port());
        std::string nearest = details_rounding(address, FE_TONEAREST).details;
        ASSERT_NE(nearest, "") << c.what;
        if (!c.details.empty()) { EXPECT_EQ(nearest, c.details) << c.what; }
        for (const auto& r : roundings) {
            Seen seen = details_rounding(address, r.rounding);
            EXPECT_EQ(seen.details, nearest) << c.what << ", rounding " << r.name;
            EXPECT_EQ(seen.rounding, r.rounding) << c.what << ", rounding " << r.name << ": the host's rounding";
            EXPECT_EQ(seen.flags, seen.flags_before) << c.what << ", rounding " << r.name << ": the host's flags";
        }
    }
}

// Under qemu-user (7.2) a child forked from a process with threads stops
// on an assertion in qemu's own code, or hangs growing by gigabytes.
constexpr bool under_emulator = sizeof(PARVELLO_EMULATOR) > 1;

// call in a child forked now: its exit code, 128 + the signal that ended
// it, or -1 when it had not ended after 60 seconds (it is killed).
template <typename Call>
int in_a_child(Call call) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int code = call();
        // valgrind checks a child for leaks when it exits, and finds lost
        // what only the parent's other threads pointed to; it checks nothing
        // of a program that execs another.
        if (under_valgrind()) {
            execl("/bin/sh", "sh", "-c", ("exit " + std::to_string(code)).c_str(), static_cast<char*>(nullptr));
        }
        _exit(code);
    }
    if (child < 0) return -2;
    int status = 0;
    auto give_up = std::chrono::steady_clock::now() + parvello::testing::scaled(std::chrono::seconds(60));
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int all_traps = FE_DIVBYZERO | FE_INEXACT | FE_INVALID | FE_OVERFLOW | FE_UNDERFLOW;

// Whether this processor traps floating-point exceptions at all (many Arm
// cores, and qemu's, do not).
bool traps_can_be_enabled() {
    bool enabled = false;
    std::thread([&] {
        enabled = feenableexcept(all_traps) != -1 && fegetexcept() == all_traps;
        fedisableexcept(FE_ALL_EXCEPT);
    }).join();
    return enabled;
}

// With every trap enabled, no PPD ends the host, the answers are those of
// the default environment, and the traps are still enabled after. The
// child exits 0 for that, 1 for another answer, 2 for traps changed.
TEST(HostFloatingPoint, NoPpdRaisesATrapTheHostEnabled) {
    if (under_emulator) GTEST_SKIP() << "qemu-user fails a child forked from a process with threads";
    if (!traps_can_be_enabled()) GTEST_SKIP() << "this processor takes no floating-point traps";
    ScopedEnvironment bound("PARVELLO_CUPS_TIMEOUT", answering_timeout());
    for (const PpdCase& c : ppd_cases()) {
        AnsweringServer server(whole_answer(c.ppd));
        ASSERT_TRUE(server.listening()) << "no listener on 127.0.0.1";
        const std::string address = "127.0.0.1:" + std::to_string(server.port());
        const std::string expected = details_rounding(address, FE_TONEAREST).details;
        ASSERT_NE(expected, "") << c.what;
        int code = in_a_child([&] {
            cupsSetServer(address.c_str());
            feenableexcept(all_traps);
            std::string details = GetPrinterPaperDetails("Odd", "");
            if (fegetexcept() != all_traps) return 2;
            fedisableexcept(FE_ALL_EXCEPT);
            return details == expected ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << c.what << " (" << 128 + SIGFPE << ": SIGFPE)";
    }
}

// What every export leaves of the host's floating-point environment: its
// rounding and its raised flags as they were, and no flag of its own.
TEST(HostFloatingPoint, EveryExportLeavesTheEnvironmentAsItWas) {
    ScopedEnvironment bound("PARVELLO_CUPS_TIMEOUT", answering_timeout());
    AnsweringServer server(whole_answer(odd_sizes_ppd));
    ASSERT_TRUE(server.listening()) << "no listener on 127.0.0.1";
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    static std::int32_t slot;
    static std::uint16_t part[4];
    const struct {
        const char* name;
        void (*call)();
    } exports[] = {
        {"GetAppVersion", [] { GetAppVersion("/proc/self/exe", &part[0], &part[1], &part[2], &part[3]); }},
        {"GetPrinterPaper", [] { GetPrinterPaper("Odd", ""); }},
        {"GetPrinterPaperDetails", [] { GetPrinterPaperDetails("Odd", ""); }},
        {"IsProgramRun", [] { IsProgramRun("init"); }},
        {"convert", [] { convert(12345); }},
        {"dectohex", [] { dectohex(-1); }},
        {"getcupid", [] { getcupid(); }},
        {"pbcompress", [] { pbcompress(77); }},
        {"pbdecompress", [] { pbdecompress(77); }},
        {"setNewTime", [] { setNewTime(&slot); }},
        {"setstring2", [] { setstring2(&slot); }},
        {"setstring", [] { setstring(); }},
    };
    for (const auto& e : exports) {
        for (int raised : {0, FE_DIVBYZERO | FE_OVERFLOW}) {
            int rounding = -1, flags = -1, flags_before = -1;
            std::thread([&] {
                cupsSetServer(address.c_str());
                std::feclearexcept(FE_ALL_EXCEPT);
                std::feraiseexcept(raised);
                // Raising overflow raises inexact too on some processors (arm64);
                // valgrind keeps no flags.
                flags_before = std::fetestexcept(FE_ALL_EXCEPT);
                std::fesetround(FE_UPWARD);
                e.call();
                rounding = std::fegetround();
                flags = std::fetestexcept(FE_ALL_EXCEPT);
                std::fesetround(FE_TONEAREST);
                std::feclearexcept(FE_ALL_EXCEPT);
            }).join();
            EXPECT_EQ(rounding, FE_UPWARD) << e.name;
            EXPECT_EQ(flags, flags_before) << e.name << " with flags " << flags_before << " raised";
        }
    }
}

// The processor's answer where CPUID cannot run: zeros for every register.
const std::string no_cpuid_text = "-" + std::string(32, '0');

// A thread under CPUID faulting (the kernel's ARCH_SET_CPUID) gets a
// SIGSEGV for the instruction; getcupid answers as on a processor without
// it. The child exits 0 for that answer, 1 for another, 3 when it could
// not turn faulting on.
TEST(HostCpuid, UnderCpuidFaultingTheAnswerIsAllZeros) {
#if defined(__i386__) || defined(__x86_64__)
    if (under_emulator) GTEST_SKIP() << "qemu-user fails a child forked from a process with threads";
    // Asked of a thread of its own: the setting is the calling thread's.
    int refused = 0;
    std::thread([&] {
        if (syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0) != 0) refused = errno;
        else syscall(SYS_arch_prctl, ARCH_SET_CPUID, 1);
    }).join();
    if (refused)
        GTEST_SKIP() << "this kernel or processor has no CPUID faulting (arch_prctl ARCH_SET_CPUID: "
                     << std::strerror(refused) << ")";
    const std::string before = getcupid();
    int code = in_a_child([] {
        if (syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0) != 0) return 3;
        std::string text = getcupid();
        return text == no_cpuid_text ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "(" << 128 + SIGSEGV << ": SIGSEGV)";
    EXPECT_EQ(getcupid(), before) << "the answer where CPUID runs";
#else
    GTEST_SKIP() << "no CPUID on this processor family";
#endif
}

// The stack a host gives a small thread: 64 KiB, or the least the C
// library takes where that is more (128 KiB on arm64).
const std::size_t small_stack = 65536 > PTHREAD_STACK_MIN ? 65536 : PTHREAD_STACK_MIN;

// call on a thread of its own whose stack is small_stack bytes of a mapping
// of this test's, filled with a pattern, below a guard page that ends the
// program on an overflow. Answers how much of the stack the call used: from
// the thread function's frame to the deepest byte the call changed.
template <typename Call>
std::size_t stack_used(Call call) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (small_stack + page - 1) / page * page;
    void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return 0;
    auto* guard = static_cast<unsigned char*>(mapping);
    unsigned char* stack = guard + page;
    mprotect(guard, page, PROT_NONE);
    constexpr unsigned char pattern = 0xA5;
    std::memset(stack, pattern, size);

    struct Run {
        Call call;
        unsigned char* entry;
    } run{call, nullptr};
    auto body = [](void* argument) -> void* {
        auto* r = static_cast<Run*>(argument);
        r->entry = static_cast<unsigned char*>(__builtin_frame_address(0));
        r->call();
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_t thread;
    bool made = pthread_attr_setstack(&attributes, stack, size) == 0 &&
                pthread_create(&thread, &attributes, body, &run) == 0;
    pthread_attr_destroy(&attributes);
    if (made) pthread_join(thread, nullptr);
    // valgrind takes a stack below its thread's last frame for no memory.
    VALGRIND_MAKE_MEM_DEFINED(stack, size);
    std::size_t deepest = 0;
    while (deepest < size && stack[deepest] == pattern) ++deepest;
    std::size_t used = made && run.entry ? static_cast<std::size_t>(run.entry - (stack + deepest)) : 0;
    munmap(mapping, size + page);
    return used;
}

// What a call on a small stack is given and answers, kept where the call
// needs no stack of its own for it: its argument, the number or text it
// answered, GetAppVersion's slots.
std::string stack_argument;
std::int32_t answered_number;
char answered_text[128];
std::uint16_t answered_parts[4];

// A text copied on the thread that got it: the thread's end frees it.
void answer_text(const char* text) {
    std::size_t k = 0;
    for (; text[k] && k + 1 < sizeof answered_text; ++k) answered_text[k] = text[k];
    answered_text[k] = '\0';
}

void forget_answer() {
    answered_number = 0;
    answer_text("(none)");
    for (auto& part : answered_parts) part = 0xBEEF;
}

std::string answer_seen() {
    std::string seen = std::to_string(answered_number) + " " + answered_text;
    for (auto part : answered_parts) seen.append(" ").append(std::to_string(part));
    return seen;
}

// Every export but the paper calls, each first called in the process on a
// thread of a small stack (so with the loader's binding of what it calls),
// answers as it does on the main thread; the bytes of stack each used are
// printed, the most for each export.
TEST(HostStack, EveryExportButThePaperCallsRunsOnASmallStack) {
    parvello::testing::TempDir folder;
    const std::string pe = folder.write("version.dll", parvello::testing::build_pe().bytes);
    static std::int32_t slot;
    struct Case {
        const char* name;
        std::string argument;
        void (*call)();
    };
    const Case cases[] = {
        {"GetAppVersion", pe,
         [] {
             answered_number = GetAppVersion(stack_argument.c_str(), &answered_parts[0], &answered_parts[1],
                                             &answered_parts[2], &answered_parts[3]);
         }},
        {"GetAppVersion", "/no/such/file.dll",
         [] {
             answered_number = GetAppVersion(stack_argument.c_str(), &answered_parts[0], &answered_parts[1],
                                             &answered_parts[2], &answered_parts[3]);
         }},
        {"IsProgramRun", own_process_name(), [] { answered_number = IsProgramRun(stack_argument.c_str()); }},
        {"IsProgramRun", "no-such-program.exe", [] { answered_number = IsProgramRun(stack_argument.c_str()); }},
        {"convert", "", [] { answered_number = convert(12345); }},
        {"dectohex", "", [] { answer_text(dectohex(-2)); }},
        {"getcupid", "", [] { answer_text(getcupid()); }},
        {"pbcompress", "", [] { answered_number = pbcompress(77); }},
        {"pbdecompress", "", [] { answered_number = pbdecompress(77); }},
        // A zone not yet read: the first call reads its file.
        {"setNewTime", "America/New_York", [] { answered_number = *setNewTime(&slot); }},
        {"setNewTime", "Australia/Sydney", [] { answered_number = *setNewTime(&slot); }},
        {"setstring2", "", [] { answered_number = setstring2(&slot) == &slot; }},
        {"setstring", "", [] { answer_text(setstring()); }},
    };
    const char* zone = std::getenv("TZ");
    const std::string zone_before = zone ? zone : "";
    std::vector<std::pair<std::string, std::size_t>> most;
    for (const Case& c : cases) {
        stack_argument = c.argument;
        const bool zoned = std::string(c.name) == "setNewTime";
        // Set without tzset: the call reads the zone, on its own thread.
        if (zoned) setenv("TZ", c.argument.c_str(), 1);
        forget_answer();
        std::size_t used = stack_used(c.call);
        EXPECT_GT(used, 0u) << c.name << " " << c.argument << ": no thread of that stack";
        const std::string on_small_stack = answer_seen();
        forget_answer();
        c.call();
        EXPECT_EQ(on_small_stack, answer_seen()) << c.name << " " << c.argument;
        if (zoned) {
            if (zone) setenv("TZ", zone_before.c_str(), 1);
            else unsetenv("TZ");
            tzset();
        }
        if (most.empty() || most.back().first != c.name) most.emplace_back(c.name, 0);
        most.back().second = std::max(most.back().second, used);
    }
    for (const auto& [name, used] : most) std::printf("stack used by %s: %zu bytes\n", name.c_str(), used);
}

}  // namespace
