// The capability query of one export call over a print scheduler.
#pragma once

#include "platform/linux/cups_calls.h"
#include "platform/linux/float_environment.h"
#include "platform/linux/ppd_fetch.h"
#include "formats/ppd_forms.h"
#include "platform/printer_capabilities.h"

namespace parvello {

// Asks the scheduler once for the device's PPD and answers every step of
// the call from it; a step for another device asks again.
class CupsCapabilities : public PrinterCapabilities {
public:
    CupsCapabilities(Heap& heap, CupsCalls& cups, double timeout_seconds,
                     SocketCalls& sockets = system_socket_calls()) noexcept
        : cups_(cups), sockets_(sockets), timeout_(timeout_seconds), text_(heap), forms_(heap) {}

    std::int32_t DeviceCapabilitiesA(const char* device, const char* port, PaperCapability capability, char* output,
                                     std::uint32_t output_entries) noexcept final;

private:
    bool load(const char* device) noexcept;

    CupsCalls& cups_;
    SocketCalls& sockets_;
    double timeout_;
    TextBuilder text_;
    PpdForms forms_;
    const char* device_ = nullptr;
    bool loaded_ = false;
};

// The system's query for one export call: the scheduler libcups is set to,
// within the timeout setting. The PPD it fetched goes with it. The whole
// call, the setting read first, computes in the default floating-point
// environment, whatever the host set: its rounding would change the sizes,
// its traps would end it on an odd PPD.
class SystemPrinter final : private DefaultFloatEnvironment, public CupsCapabilities {
public:
    explicit SystemPrinter(Heap& heap) noexcept;
};

}  // namespace parvello
