// Helpers for the printer tests of libparvello.so: the Windows side's
// answer through Wine, a listener that never answers, and settings that
// last for a scope.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scoped_environment.h"
#include "temp_path.h"
#include "time_scale.h"

extern char** environ;

namespace parvello::testing {

// The lines of a text, without their line feeds (and carriage returns).
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A Windows-side line as libparvello.so writes it: the name's ANSI bytes
// (Latin-1 letters; the sample queues have no others) as UTF-8, cut to
// the 64 bytes of an entry between characters; the numbers as they stand.
inline std::vector<std::string> as_native_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::size_t tab = line.find('\t');
        std::string name;
        for (char c : line.substr(0, tab)) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                name += c;
            } else {
                name += static_cast<char>(0xC0 | byte >> 6);
                name += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        std::size_t cut = name.size() > 64 ? 64 : name.size();
        while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        out.push_back(name.substr(0, cut) + (tab == std::string::npos ? "" : line.substr(tab)));
    }
    return out;
}

struct WindowsAnswer {
    bool skipped = false;
    std::string error;
    std::vector<std::string> lines;
};

// What a Windows program under Wine said: its exit status, its output
// and its errors; error says why it could not be run or did not end, and
// no_wine that there is no Wine to run it.
struct WineRun {
    int status = -1;
    std::string out, err, error;
    bool no_wine = false;
};

// parvello.exe of the Windows build under its Wine prefix with arguments,
// asking the scheduler at server. A prefix made afresh takes a while; a
// hung one is ended at the bound.
inline WineRun run_windows_cli(const std::vector<std::string>& arguments, const char* server) {
    const std::string exe = PARVELLO_WINDOWS_EXE, prefix = PARVELLO_WINEPREFIX;
    const auto bound = scaled(std::chrono::seconds(240));
    WineRun run;
    // Wine makes the prefix when there is none, but not the folder it sits in;
    // a 32-bit one, as the Windows build's tests make it (with wine64 about,
    // Wine would otherwise make a 64-bit one).
    mkdir(prefix.substr(0, prefix.rfind('/')).c_str(), 0755);
    std::string out_path = temp_pattern("parvello-wine-XXXXXX"), err_path = temp_pattern("parvello-wine-XXXXXX");
    int out = mkstemp(out_path.data());
    if (out < 0) return {-1, "", "", "no temporary file"};
    close(out);
    int err = mkstemp(err_path.data());
    if (err < 0) {
        std::remove(out_path.c_str());
        return {-1, "", "", "no temporary file"};
    }
    close(err);
    auto read_and_remove = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        return text;
    };
    std::vector<std::string> settings = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", std::string("CUPS_SERVER=") + server,
                                         // UTF-8 for the Unix side, so that Wine takes a name beyond ASCII
                                         // from the command line; the ANSI code page stays 1252.
                                         "LC_ALL=C.UTF-8", "WINEARCH=win32"};
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool ours = false;
        for (const std::string& s : settings) ours = ours || entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
        if (!ours) settings.push_back(entry);
    }
    std::vector<char*> env;
    for (std::string& s : settings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> words = {"wine", exe};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Wine's helper processes keep what they inherit open: a file, not a pipe.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&files, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "wine", &files, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        read_and_remove(out_path);
        read_and_remove(err_path);
        return {-1, "", "", "wine cannot be started", true};
    }
    int status = 0;
    auto give_up = std::chrono::steady_clock::now() + bound;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            read_and_remove(out_path);
            read_and_remove(err_path);
            return {-1, "", "", "wine did not end within " + std::to_string(bound.count()) + " s"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = status;
    run.out = read_and_remove(out_path);
    run.err = read_and_remove(err_path);
    return run;
}

// Wine's spooler takes a queue the scheduler has just added into its list
// in its own time, and a running Wine program keeps the list it saw when
// it loaded winspool: a fresh parvello.exe is asked until it lists queue.
// No error when it does within the bound; otherwise why not, naming the queue.
inline WineRun wait_for_windows_queue(const char* queue, const char* server) {
    const auto bound = scaled(std::chrono::seconds(60));
    auto give_up = std::chrono::steady_clock::now() + bound;
    for (;;) {
        WineRun run = run_windows_cli({"printers"}, server);
        if (!run.error.empty()) return run;
        // The names in the ANSI code page, as the queue's are written here.
        if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) {
            for (const std::string& line : as_native_lines(lines_of(run.out)))
                if (line == queue) return {};
        }
        if (std::chrono::steady_clock::now() > give_up) {
            run.error = std::string("Wine's spooler did not list the queue '") + queue + "' within " +
                        std::to_string(bound.count()) + " s (parvello.exe printers, status " +
                        std::to_string(run.status) + "): " + run.out + run.err;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// GetPrinterPaperDetails of Parvello.dll under Wine, through parvello.exe
// of the Windows build, asking the scheduler at server, once Wine's spooler
// lists the queue. Bounded in time.
inline WindowsAnswer windows_paper_details(const char* queue, const char* server) {
    WindowsAnswer answer;
    const std::string exe = PARVELLO_WINDOWS_EXE;
    if (access(exe.c_str(), R_OK) != 0) {
        answer.skipped = true;
        answer.error = "no Windows build at " + exe;
        return answer;
    }
    // A Wine process that loads the spooler while another one brings the
    // prefix's printers up to date with the scheduler may see the list
    // without the queue; such a run is asked again, within the same bound.
    const auto bound = scaled(std::chrono::seconds(60));
    auto give_up = std::chrono::steady_clock::now() + bound;
    WineRun run;
    for (;;) {
        run = wait_for_windows_queue(queue, server);
        if (run.error.empty()) run = run_windows_cli({"GetPrinterPaperDetails", queue, ""}, server);
        bool unlisted = run.error.empty() && (run.out + run.err).find("knows no printer") != std::string::npos;
        if (!unlisted || std::chrono::steady_clock::now() > give_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!run.error.empty()) {
        answer.skipped = run.no_wine;
        answer.error = run.error;
        return answer;
    }
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0)
        return {false, "parvello.exe under Wine failed (status " + std::to_string(run.status) + "): " + run.out + run.err, {}};
    answer.lines = lines_of(run.out);
    return answer;
}

// valgrind runs a program many times slower, one thread at a time (time
// limits are scaled for it, time_scale.h); tests that start many threads or
// children start fewer under it. Its client request says whether it runs
// this one.
inline bool under_valgrind() {
    return RUNNING_ON_VALGRIND != 0;
}

// A socket listening on an unused port of 127.0.0.1; -1 when none can be had.
inline int listen_on_loopback(int backlog, int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// A listener on 127.0.0.1 that takes up to 16 connections and never
// answers on them, until it is destroyed.
class SilentListener {
public:
    SilentListener() {
        fd_ = listen_on_loopback(16, &port_);
        if (fd_ < 0) return;
        thread_ = std::thread([this] {
            while (!stop_ && accepted_ < 16) {
                pollfd wait{fd_, POLLIN, 0};
                if (poll(&wait, 1, 50) <= 0) continue;
                int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) clients_.push_back(client), ++accepted_;
            }
        });
    }
    ~SilentListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int client : clients_) close(client);
        if (fd_ >= 0) close(fd_);
    }
    bool listening() const { return port_ != 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> clients_;
    std::thread thread_;
};

// A scheduler that answers each request with head and then keeps sending
// drip every pause (50 ms unless told), for at most ten seconds a
// connection: never an end, never a wait long enough for libcups to ask
// whether to go on. With no drip, it closes the connection after the head.
class DrippingServer {
public:
    DrippingServer(std::string head, std::string drip, std::chrono::milliseconds pause = std::chrono::milliseconds(50))
        : head_(std::move(head)), drip_(std::move(drip)), pause_(pause) {
        fd_ = listen_on_loopback(4, &port_);
        if (fd_ < 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    ~DrippingServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool listening() const { return port_ != 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // One connection at a time, four at most.
    void serve() {
        for (int served = 0; !stop_ && served < 4;) {
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0) continue;
            int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++served;
            char request[4096];
            pollfd readable{client, POLLIN, 0};
            if (poll(&readable, 1, 2000) > 0 && recv(client, request, sizeof request, 0) > 0 &&
                send(client, head_.data(), head_.size(), MSG_NOSIGNAL) >= 0) {
                auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!stop_ && !drip_.empty() && std::chrono::steady_clock::now() < until) {
                    // A client that stops reading holds the drip, never the server.
                    pollfd writable{client, POLLOUT, 0};
                    if (poll(&writable, 1, 50) <= 0) continue;
                    if (send(client, drip_.data(), drip_.size(), MSG_NOSIGNAL) < 0) break;
                    if (pause_.count()) std::this_thread::sleep_for(pause_);
                }
            }
            close(client);
        }
    }

    std::string head_, drip_;
    std::chrono::milliseconds pause_;
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A scheduler on 127.0.0.1 that answers every request, from any number of
// clients at once, with the same whole answer, and closes the connection.
class AnsweringServer {
public:
    explicit AnsweringServer(std::string answer) : answer_(std::move(answer)) {
        fd_ = listen_on_loopback(1024, &port_);
        if (fd_ < 0) return;
        // Its threads share it: the one that loses a connection to another waits again.
        fcntl(fd_, F_SETFL, O_NONBLOCK);
        for (auto& thread : threads_) thread = std::thread([this] { serve(); });
    }
    ~AnsweringServer() {
        stop_ = true;
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
        if (fd_ >= 0) close(fd_);
    }
    bool listening() const { return port_ != 0; }
    int port() const { return port_; }
    int answered() const { return answered_; }

private:
    void serve() {
        while (!stop_) {
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0) continue;
            int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) continue;
            // The request's head, to its empty line.
            std::string request;
            char bytes[4096];
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
                pollfd readable{client, POLLIN, 0};
                if (poll(&readable, 1, 50) <= 0) continue;
                ssize_t got = recv(client, bytes, sizeof bytes, 0);
                if (got <= 0) break;
                request.append(bytes, static_cast<std::size_t>(got));
            }
            for (std::size_t sent = 0; sent < answer_.size() && std::chrono::steady_clock::now() < until;) {
                pollfd writable{client, POLLOUT, 0};
                if (poll(&writable, 1, 50) <= 0) continue;
                ssize_t put = send(client, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                if (put < 0) break;
                sent += static_cast<std::size_t>(put);
            }
            ++answered_;
            close(client);
        }
    }

    std::string answer_;
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread threads_[4];
};

}  // namespace parvello::testing
