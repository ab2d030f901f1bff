// The executable name that /proc lists for this process. Under valgrind that
// is valgrind's tool, not the test program: valgrind answers readlink of
// /proc/self/exe with the program's path, but the process list reads the
// link by its process id.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "base/text_span.h"

inline std::string own_process_name() {
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return "";
    char target[4096];
    std::string link = std::to_string(getpid()) + "/exe";
    ssize_t length = readlinkat(proc, link.c_str(), target, sizeof target - 1);
    close(proc);
    if (length <= 0) return "";
    std::size_t start = parvello::base_name_start(target, static_cast<std::size_t>(length));
    return std::string(target + start, static_cast<std::size_t>(length) - start);
}
