// A printer's PPD from the print scheduler: one connection, one request,
// the whole exchange bounded in time.
#pragma once

#include <cstddef>

#include "base/text_builder.h"
#include "platform/linux/cups_calls.h"
#include "platform/linux/cups_timeout.h"
#include "platform/linux/socket_calls.h"

namespace parvello {

// A PPD larger than this is no PPD: real ones run to kilobytes, rarely
// past a megabyte.
constexpr std::size_t largest_ppd = 4u << 20;

// The scheduler's path of a printer's PPD, the name as it stands: libcups
// escapes what a request line cannot hold, and escaping it here as well
// would escape it twice. False for a name that no queue has, or when the
// path does not fit in capacity bytes.
bool ppd_resource(const char* printer, char* out, std::size_t capacity) noexcept;

// Asks the scheduler of libcups's settings for the printer's PPD. False
// when it cannot be had in time (an unknown printer, one without a PPD, a
// scheduler that does not answer) or memory ran out.
// The text is emptied first, and holds the PPD after.
bool fetch_ppd(CupsCalls& cups, SocketCalls& sockets, const char* printer, double timeout_seconds,
               TextBuilder& text) noexcept;

}  // namespace parvello
