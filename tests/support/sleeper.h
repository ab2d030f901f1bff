// A copy of a small program under a file name of the test's choosing,
// running as a child until stopped: a process whose name the test knows.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace parvello::testing {

class Sleeper {
public:
    // program with argument; with wait_until_running, returns once /proc
    // shows the copy as the child's executable.
    explicit Sleeper(const std::string& name, const char* program = "/bin/sleep", const char* argument = "60",
                     bool wait_until_running = true) {
        char pattern[] = "/tmp/parvello-run-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        path_ = dir_ + "/" + name;
        {
            std::ifstream in(program, std::ios::binary);
            std::ofstream out(path_, std::ios::binary);
            out << in.rdbuf();
        }
        chmod(dir_.c_str(), 0755);
        chmod(path_.c_str(), 0755);
        pid_ = fork();
        if (pid_ == 0) {
            execl(path_.c_str(), path_.c_str(), argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (!wait_until_running) return;
        std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
        char target[4096];
        for (int i = 0; i < 500; ++i) {
            ssize_t n = readlink(exe.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(path_, 0) == 0) break;
            usleep(2000);
        }
    }
    ~Sleeper() {
        stop();
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    void remove_executable() { std::remove(path_.c_str()); }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Whether the child has ended and is left unreaped, within two seconds.
    bool becomes_zombie() const { return wait_for_zombie(pid_); }
    // Whether the first thread of process pid shows as ended, within two seconds.
    static bool wait_for_zombie(pid_t pid) {
        std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
        for (int i = 0; i < 1000; ++i) {
            std::ifstream in(stat_path);
            std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::size_t end = stat.rfind(')');
            if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'Z') return true;
            usleep(2000);
        }
        return false;
    }

private:
    std::string dir_, path_;
    pid_t pid_ = 0;
};

}  // namespace parvello::testing
