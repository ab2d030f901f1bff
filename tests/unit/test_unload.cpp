// libparvello.so loaded and unloaded at run time while threads that used
// its text exports end, and exit() while threads still call them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "concurrency_rounds.h"
#include "temp_path.h"

namespace {

using parvello::testing::concurrency_rounds;

using TextOfNumber = const char* (*)(std::int32_t);
using TextOfNothing = const char* (*)();

struct Library {
    void* handle = dlopen(PARVELLO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    TextOfNumber dectohex = handle ? reinterpret_cast<TextOfNumber>(dlsym(handle, "dectohex")) : nullptr;
    TextOfNothing getcupid = handle ? reinterpret_cast<TextOfNothing>(dlsym(handle, "getcupid")) : nullptr;

    bool usable() const { return dectohex && getcupid; }
    // One use of each text export; answers whether dectohex gave its digits.
    bool use(std::int32_t value) const {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%08X", static_cast<unsigned>(value));
        const char* hex = dectohex(value);
        const char* cpu = getcupid();
        return std::strcmp(hex, expected) == 0 && std::strchr(cpu, '-') != nullptr;
    }
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count (sanitizer/allocator_interface.h, which
// Debian's gcc does not ship).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#endif

// Under a sanitizer, malloc is the sanitizer's, which glibc's figures never see.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Load, let a few threads use the texts, and unload while they end.
bool load_use_unload(int round) {
    Library library;
    if (!library.usable()) return false;
    constexpr int thread_count = 4;
    std::atomic<int> used{0}, wrong{0};
    std::atomic<bool> end{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            if (!library.use(round * thread_count + t)) ++wrong;
            ++used;
            while (!end.load()) std::this_thread::yield();
        });
    while (used.load() < thread_count) std::this_thread::yield();
    end = true;
    dlclose(library.handle);
    for (auto& thread : threads) thread.join();
    return wrong == 0;
}

// Once every thread that used it has ended, the library goes at the next
// dlclose(); until then glibc keeps it mapped.
bool unloaded_now() {
    dlclose(Library().handle);
    return dlopen(PARVELLO_LIBRARY, RTLD_NOW | RTLD_NOLOAD) == nullptr;
}

TEST(Unload, WhileThreadsThatUsedTheTextsEnd) {
    // glibc's own bookkeeping settles over the first rounds.
    for (int round = 0; round < 20; ++round) ASSERT_TRUE(load_use_unload(round)) << "cannot load " << PARVELLO_LIBRARY;
    ASSERT_TRUE(unloaded_now());
    const std::size_t before = heap_in_use();
    const int rounds = concurrency_rounds(50);
    for (int round = 0; round < rounds; ++round) ASSERT_TRUE(load_use_unload(round)) << "round " << round;
    EXPECT_TRUE(unloaded_now()) << "still mapped after its threads ended";
    const std::size_t after = heap_in_use();
    // A set of slots and its texts left behind by each thread would be
    // about 800 bytes a round.
    EXPECT_LT(after, before + 64 * 1024) << rounds << " rounds of 4 threads: " << before << " bytes in use before, "
                                         << after << " after";
    std::printf("%d rounds of 4 threads: heap in use %zu bytes before, %zu after\n", rounds, before, after);
}

// A host's pthread key destructor: glibc runs it after the library's
// thread-end call, and it asks for the texts again.
pthread_key_t late_key;
std::atomic<const Library*> late_library{nullptr};
std::atomic<int> late_texts_kept{0};

void ask_again(void*) {
    const Library* library = late_library.load();
    if (*library->dectohex(255) || *library->getcupid()) ++late_texts_kept;
}

// Threads that use the texts, each with a value of late_key, a batch alive
// at a time.
bool use_and_ask_again(const Library& library, int count) {
    std::atomic<int> wrong{0};
    for (int started = 0; started < count; started += 8) {
        std::vector<std::thread> threads;
        for (int t = started; t < started + 8 && t < count; ++t)
            threads.emplace_back([&, t] {
                if (!library.use(t)) ++wrong;
                pthread_setspecific(late_key, &library);
            });
        for (auto& thread : threads) thread.join();
    }
    return wrong == 0;
}

TEST(Unload, TextsAskedForAfterTheThreadEndedKeepNothing) {
    ASSERT_EQ(pthread_key_create(&late_key, ask_again), 0);
    Library library;
    ASSERT_TRUE(library.usable()) << "cannot load " << PARVELLO_LIBRARY;
    late_library = &library;
    ASSERT_TRUE(use_and_ask_again(library, 200));
    const std::size_t before = heap_in_use();
    const int threads = concurrency_rounds(100);
    EXPECT_TRUE(use_and_ask_again(library, threads));
    const std::size_t after = heap_in_use();
    EXPECT_EQ(late_texts_kept, 0) << "texts asked for after the thread-end call are the empty text";
    // The sanitizers count exactly what is held; glibc's own figures move by a
    // few kilobytes with its arenas. A slot set kept by each thread would be
    // over 100 bytes a thread.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::size_t slack = 0;
#else
    const std::size_t slack = 16 * 1024;
#endif
    EXPECT_LE(after, before + slack) << threads << " threads: " << before << " bytes in use before, " << after
                                     << " after";
    std::printf("%d threads asking again at thread end: heap in use %zu bytes before, %zu after\n", threads, before,
                after);
    dlclose(library.handle);
    EXPECT_TRUE(unloaded_now()) << "still mapped after its threads ended";
    pthread_key_delete(late_key);
}

// A child that calls exit() while its other threads keep calling the text
// exports must end as exit() says, not with a crash or a report.
TEST(Unload, ExitWhileThreadsCallTheTexts) {
    const int children = concurrency_rounds(1) / 4 + 1;
    for (int child = 0; child < children; ++child) {
        pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            Library library;
            if (!library.usable()) _exit(3);
            std::atomic<int> running{0};
            for (int t = 0; t < 8; ++t)
                std::thread([&library, &running, t] {
                    ++running;
                    for (int i = 0;; ++i)
                        if (!library.use(t * 1000000 + i)) _exit(4);
                }).detach();
            while (running.load() < 8) std::this_thread::yield();
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "child " << child << " ended by signal " << WTERMSIG(status);
        ASSERT_EQ(WEXITSTATUS(status), 0) << "child " << child;
    }
}

// The library loaded into a process whose static TLS block has no room
// left, as in a host that has loaded many libraries: it loads, and its text
// exports answer on the loading thread and on others. (A library built
// for the initial-exec model would fail to load there.)
TEST(Unload, LoadsIntoAProcessWithoutStaticTlsRoom) {
    std::string folder = parvello::testing::temp_pattern("parvello-tls-XXXXXX");
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // The threads start before the room is used up (the 32-bit address
        // sanitizer cannot start one after), and call once the library is in.
        std::atomic<const Library*> loaded_library{nullptr};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                const Library* library = nullptr;
                while (!(library = loaded_library.load())) std::this_thread::yield();
                if (!library->usable() || !library->use(100 + t) || !library->use(200 + t)) ++wrong;
            });
        // Copies of the filler under names of their own, each a library of
        // its own, loaded until glibc refuses one for want of room.
        std::ifstream in(STATIC_TLS_FILLER, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool full = false;
        int loaded = 0;
        for (int copy = 0; copy < 64 && !full; ++copy) {
            std::string name = folder + "/filler" + std::to_string(copy) + ".so";
            std::ofstream(name, std::ios::binary) << bytes;
            full = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr;
            loaded += full ? 0 : 1;
            std::remove(name.c_str());
        }
        if (!full) _exit(2);
        std::printf("copies loaded before glibc refused one: %d\n", loaded);
        std::fflush(stdout);
        Library library;
        loaded_library = &library;
        for (auto& thread : threads) thread.join();
        if (!library.usable()) _exit(3);
        _exit(library.use(1) && wrong == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    rmdir(folder.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "64 libraries of 512 thread-local bytes still found room";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the library did not load: " << PARVELLO_LIBRARY;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a text export answered wrong";
}

// The host's exit handlers: an atexit() handler and a C++ static
// destructor ask for the texts of the thread that called exit(), which
// glibc has already ended for thread_local purposes. On the main thread
// they get whole texts, whether it asked for texts before or not; on
// another thread that had texts, the empty text (as the header says).
const Library* exiting_library = nullptr;

void ask_at_exit() {
    const char* hex = exiting_library->dectohex(0x7E57);
    if (std::strcmp(hex, "00007E57") != 0) _exit(*hex ? 6 : 5);
}

struct AsksAtDestruction {
    ~AsksAtDestruction() { ask_at_exit(); }
};

TEST(Unload, TextsAnswerFromTheHostsExitHandlers) {
    enum class Handler {
        at_exit,
        static_destructor
    };
    struct Case {
        const char* name;
        Handler handler;
        bool asked_before;
        bool other_thread;  // exit() called there
        int status;         // 5: the empty text
    } cases[] = {{"atexit, texts asked before", Handler::at_exit, true, false, 0},
                 {"atexit, first texts", Handler::at_exit, false, false, 0},
                 {"static destructor, texts asked before", Handler::static_destructor, true, false, 0},
                 {"static destructor, first texts", Handler::static_destructor, false, false, 0},
                 {"atexit, exit() on another thread with texts", Handler::at_exit, true, true, 5},
                 {"atexit, exit() on another thread, first texts", Handler::at_exit, false, true, 0}};
    for (const Case& c : cases) {
        pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            static Library library;
            if (!library.usable()) _exit(3);
            exiting_library = &library;
            if (c.handler == Handler::at_exit) {
                std::atexit(ask_at_exit);
            } else {
                static AsksAtDestruction asks;
                (void)asks;
            }
            auto leave = [&c] {
                if (c.asked_before && !exiting_library->use(1)) _exit(4);
                std::exit(0);
            };
            if (c.other_thread) std::thread(leave).join();
            leave();
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name << " (5: the empty text at exit)";
    }
}

}  // namespace
