// What each paper call in flight holds, against a plain libcups request for
// the same PPD, in the same run: N threads each make one request to a
// scheduler that holds every answer a while, and the process's address
// space and resident memory are read while all of them wait, less what the
// same threads held before they asked. The scheduler is a child process
// on 127.0.0.1, so that none of its memory is counted.
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parvello.h"

namespace {

// Must be long against the time the requests take to arrive: measure samples memory at half of it,
// 300 ms after the threads are released, when each request should be in and none answered yet.
constexpr auto held_for = std::chrono::milliseconds(600);

// A scheduler in a child process that answers every request with the
// sample PPD, held_for after it came.
class HoldingScheduler {
public:
    // Builds the answer and opens the listening socket before the fork, so the child inherits both
    // and connections queue from the start. If a socket step fails, port_ stays 0, which measure
    // reports as no scheduler.
    HoldingScheduler() {
        std::ifstream file(PARVELLO_SOURCE_DIR "/tests/printer/ParvelloSample.ppd");
        std::stringstream ppd;
        ppd << file.rdbuf();
        const std::string body = ppd.str();
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in address is still zero, so bind lets the kernel pick a free one; getsockname
        // then reads back which, for port().
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1024) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        child_ = fork();
        if (child_ == 0) serve(fd, answer);
        // Only the parent gets here, since serve never returns; the child's own copy keeps the
        // port listening.
        close(fd);
    }
    ~HoldingScheduler() {
        // child_ is still -1 when no child was started, and kill with -1 would signal every
        // process the user may signal. The child loops for ever, so it has to be killed, then
        // reaped.
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }
    HoldingScheduler(const HoldingScheduler&) = delete;
    HoldingScheduler& operator=(const HoldingScheduler&) = delete;
    int port() const { return port_; }

private:
    [[noreturn]] static void serve(int listener, const std::string& answer) {
        struct Client {
            int fd;
            std::string request;
            // The zero time point means that the request's header has not fully come yet.
            std::chrono::steady_clock::time_point asked;
        };
        std::vector<Client> clients;
        for (;;) {
            std::vector<pollfd> ready{{listener, POLLIN, 0}};
            for (const Client& client : clients) ready.push_back({client.fd, POLLIN, 0});
            // The 10 ms limit wakes the loop even when no socket stirs, so that held answers still
            // go out when due.
            poll(ready.data(), ready.size(), 10);
            if (ready[0].revents & POLLIN) {
                int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) clients.push_back({fd, "", {}});
            }
            auto now = std::chrono::steady_clock::now();
            for (std::size_t k = 0; k < clients.size(); ++k) {
                Client& client = clients[k];
                if (!(ready[k + 1].revents & POLLIN) || client.asked != decltype(now){}) continue;
                char bytes[4096];
                ssize_t got = recv(client.fd, bytes, sizeof bytes, MSG_DONTWAIT);
                if (got > 0) client.request.append(bytes, static_cast<std::size_t>(got));
                // A header may come in several pieces, so they are gathered until the blank line
                // that ends it; the hold counts from then.
                if (client.request.find("\r\n\r\n") != std::string::npos) client.asked = now;
            }
            std::vector<Client> waiting;
            for (Client& client : clients) {
                if (client.asked != decltype(now){} && now - client.asked >= held_for) {
                    (void)!send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                    // The answer says Connection: close, so each connection serves one request.
                    close(client.fd);
                } else {
                    waiting.push_back(std::move(client));
                }
            }
            clients.swap(waiting);
        }
    }

    int port_ = 0;
    pid_t child_ = -1;
};

// Set by main before the benchmarks run; points at a local of main's.
HoldingScheduler* scheduler = nullptr;

// The process's address space and resident memory, in KiB.
struct Memory {
    long size_kib = 0, resident_kib = 0;
};
// Picks two lines out of the kernel's text: atol skips the blanks after the label and stops at the
// unit, so "VmRSS:    5120 kB" gives 5120. A figure whose line is absent stays 0.
Memory memory_now() {
    std::ifstream status("/proc/self/status");
    Memory memory;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) memory.size_kib = std::atol(line.c_str() + 7);
        if (line.rfind("VmRSS:", 0) == 0) memory.resident_kib = std::atol(line.c_str() + 6);
    }
    return memory;
}

// What each of count threads holds more while its request waits than
// before it asked.
template <typename Request>
void measure(benchmark::State& state, Request request) {
    // The threads start and wait on go, the first reading is taken, go releases them together, and
    // the second reading falls within the hold. Stacks and thread start-up are in both readings
    // and cancel out.
    if (!scheduler || !scheduler->port()) return state.SkipWithError("no scheduler");
    const int count = static_cast<int>(state.range(0));
    const std::string server = "127.0.0.1:" + std::to_string(scheduler->port());
    for (auto _ : state) {
        std::atomic<bool> go{false};
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < count; ++t)
            threads.emplace_back([&] {
                // libcups keeps this setting per thread, so each thread sets it for itself, and
                // before go, so that its cost falls in the first reading.
                cupsSetServer(server.c_str());
                while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (request(server)) ++answered;
            });
        // Time for all the threads to start and reach their wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Memory before = memory_now();
        go = true;
        std::this_thread::sleep_for(held_for / 2);
        Memory during = memory_now();
        for (auto& thread : threads) thread.join();
        // With 64 threads, a growth of 6400 KiB gives 100 KiB per call.
        state.counters["size_kib_per_call"] = static_cast<double>(during.size_kib - before.size_kib) / count;
        state.counters["resident_kib_per_call"] =
            static_cast<double>(during.resident_kib - before.resident_kib) / count;
        // Below count when some requests failed, in which case the memory figures don't describe
        // count waiting calls.
        state.counters["answered"] = answered.load();
    }
}

void BM_PaperCallInFlight(benchmark::State& state) {
    // An empty text counts as unanswered.
    measure(state, [](const std::string&) { return *GetPrinterPaperDetails("ParvelloSample", "") != '\0'; });
}
// One iteration is one whole batch of 64 threads; the counters are overwritten, not summed, by
// each further one.
BENCHMARK(BM_PaperCallInFlight)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same PPD asked with libcups's own calls, as a host would.
void BM_PlainLibcupsRequestInFlight(benchmark::State& state) {
    measure(state, [](const std::string&) {
        // cupsServer and ippPort give back what measure's thread set with cupsSetServer.
        http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                    10000, nullptr);
        if (!http) return false;
        httpClearFields(http);
        bool whole = httpGet(http, "/printers/ParvelloSample.ppd") == 0;
        http_status_t status = HTTP_STATUS_CONTINUE;
        // The thread sits here during the hold, so the second reading comes before the body is
        // read.
        while (whole && (status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        char bytes[16384];
        std::size_t got = 0;
        // Drains the body piece by piece; got only tells an empty answer from a filled one.
        for (ssize_t n; whole && status == HTTP_STATUS_OK && (n = httpRead2(http, bytes, sizeof bytes)) > 0;)
            got += static_cast<std::size_t>(n);
        httpClose(http);
        return whole && status == HTTP_STATUS_OK && got > 0;
    });
}
BENCHMARK(BM_PlainLibcupsRequestInFlight)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

// The console's report, and what a paper call holds more than the plain request.
class DifferenceReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Filed under the bare function name, without the "/64" and iteration suffixes, so that
        // report can look it up.
        for (const Run& run : runs)
            for (const auto& [name, counter] : run.counters) counters_[run.run_name.function_name][name] = counter.value;
        ConsoleReporter::ReportRuns(runs);
    }
    void report() {
        // A benchmark left out by a filter gets an empty entry here, and its figures print as 0.
        auto& ours = counters_["BM_PaperCallInFlight"];
        auto& plain = counters_["BM_PlainLibcupsRequestInFlight"];
        std::printf("a paper call in flight holds %.1f KiB of address space and %.1f KiB resident more than a plain "
                    "libcups request (%.1f and %.1f KiB against %.1f and %.1f KiB)\n",
                    ours["size_kib_per_call"] - plain["size_kib_per_call"],
                    ours["resident_kib_per_call"] - plain["resident_kib_per_call"], ours["size_kib_per_call"],
                    ours["resident_kib_per_call"], plain["size_kib_per_call"], plain["resident_kib_per_call"]);
    }

private:
    std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Done before measure starts any thread, as changing the environment while other threads read
    // it is a data race.
    setenv("PARVELLO_CUPS_TIMEOUT", "20", 1);
    // Forks while no benchmark thread runs yet: the child goes on allocating memory, which is
    // unreliable after a fork from a process with several threads.
    HoldingScheduler holding;
    scheduler = &holding;
    DifferenceReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.report();
    benchmark::Shutdown();
    return 0;
}
