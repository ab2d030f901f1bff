// The exports of the host queries.
#include "frame/module.h"
#include "parvello.h"

/* getcupid */
extern "C" const char* PARVELLO_CALL getcupid(void) {
    return parvello::ExportedText::empty();
}

/* GetAppVersion */
extern "C" int32_t PARVELLO_CALL GetAppVersion(const char*, uint16_t*, uint16_t*, uint16_t*, uint16_t*) {
    return 0;
}

/* IsProgramRun */
extern "C" int32_t PARVELLO_CALL IsProgramRun(const char*) {
    return 0;
}
