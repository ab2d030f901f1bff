// The exports of the host queries.
#include "module/module.h"
#include "host_queries/host_queries.h"
#include "parvello.h"

/* getcupid(): the vendor, "-" and 32 digits of CPUID leaves 1 and 3; the empty text without memory. */
extern "C" const char* PARVELLO_CALL getcupid(void) {
    char text[parvello::cpuid_text_capacity];
    std::size_t length = parvello::cpuid_text(parvello::system_cpuid(), text);
    return parvello::module_text().store(parvello::TextExport::getcupid, text, length);
}

/* GetAppVersion(path, part1..part4): 1 once its version information is read (parts set if it has them), else 0. */
extern "C" int32_t PARVELLO_CALL GetAppVersion(const char* path, uint16_t* part1, uint16_t* part2,
                                               uint16_t* part3, uint16_t* part4) {
    return parvello::app_version(parvello::system_version_info(), parvello::system_heap(), path, part1, part2,
                                 part3, part4);
}

/* IsProgramRun(name): 1 when a process runs from name's base name (ASCII case folded), else 0. */
extern "C" int32_t PARVELLO_CALL IsProgramRun(const char* name) {
    return parvello::program_run(parvello::system_process_list(), name);
}
