// A plugin that asks for paper while the dynamic loader, holding its lock,
// runs the plugin's constructor or destructor. PARVELLO_PLUGIN says when:
// "load" (the constructor asks), "unload" (the destructor asks) or "slow"
// (the constructor sleeps three seconds and asks nothing). The answer goes
// to the descriptor PARVELLO_PLUGIN_FD, with its terminator.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "parvello.h"

namespace {

bool asked(const char* when) {
    const char* what = std::getenv("PARVELLO_PLUGIN");  // NOLINT(concurrency-mt-unsafe)
    return what && std::strcmp(what, when) == 0;
}

void ask() {
    const char* fd = std::getenv("PARVELLO_PLUGIN_FD");  // NOLINT(concurrency-mt-unsafe)
    if (!fd) return;
    const char* answer = GetPrinterPaperDetails("ParvelloSample", "");
    (void)!write(std::atoi(fd), answer, std::strlen(answer) + 1);
}

__attribute__((constructor)) void loaded() {
    if (asked("load")) ask();
    if (asked("slow")) sleep(3);
}

__attribute__((destructor)) void unloaded() {
    if (asked("unload")) ask();
}

}  // namespace
