// The exports of the host queries; their contracts are in parvello.h.
#include "exports/module.h"
#include "host_queries/host_queries.h"
#include "parvello.h"

// Each export hands the system's own source of data to a query function and returns the outcome.
// The text of getcupid is built in a local buffer, so store() copies it to the calling thread's
// slot, which outlives the call.
extern "C" const char* PARVELLO_CALL getcupid(void) {
    char text[parvello::cpuid_text_capacity];
    std::size_t length = parvello::cpuid_text(parvello::system_cpuid(), text);
    return parvello::module_text().store(parvello::TextExport::getcupid, text, length);
}

extern "C" int32_t PARVELLO_CALL GetAppVersion(const char* path, uint16_t* part1, uint16_t* part2,
                                               uint16_t* part3, uint16_t* part4) {
    return parvello::app_version(parvello::system_version_info(), parvello::system_heap(), path, part1, part2,
                                 part3, part4);
}

extern "C" int32_t PARVELLO_CALL IsProgramRun(const char* name) {
    return parvello::program_run(parvello::system_process_list(), name);
}
