// A printer's PPD from the print scheduler: one connection, one request,
// the whole exchange bounded in time.
#pragma once

#include <cstddef>

#include "platform/heap.h"
#include "platform/linux/cups_calls.h"

namespace parvello {

// The bound, in seconds, when PARVELLO_CUPS_TIMEOUT gives none.
constexpr double default_cups_timeout = 5.0;

// A setting of the bound: a positive number of seconds, at most a day;
// anything else (absent included) gives the default.
double cups_timeout(const char* setting) noexcept;

// The scheduler's path of a printer's PPD, its name escaped; false when
// it does not fit in room bytes.
bool ppd_resource(const char* printer, char* out, std::size_t room) noexcept;

// The text of a PPD, held on a heap.
class PpdText {
public:
    explicit PpdText(Heap& heap) noexcept : heap_(heap) {}
    ~PpdText() { heap_.release(data_); }
    PpdText(const PpdText&) = delete;
    PpdText& operator=(const PpdText&) = delete;

    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

    // Room for at least more bytes after the text; false when memory ran out.
    bool reserve(std::size_t more) noexcept;
    char* end() noexcept { return data_ + size_; }
    std::size_t room() const noexcept { return room_ - size_; }
    void grow(std::size_t bytes) noexcept { size_ += bytes; }
    void clear() noexcept { size_ = 0; }

private:
    Heap& heap_;
    char* data_ = nullptr;
    std::size_t size_ = 0, room_ = 0;
};

// Asks the scheduler of libcups's settings for the printer's PPD. False
// when it cannot be had in time (an unknown printer, one without a PPD, a
// scheduler that does not answer) or memory ran out.
bool fetch_ppd(CupsCalls& cups, const char* printer, double timeout_seconds, PpdText& text) noexcept;

}  // namespace parvello
