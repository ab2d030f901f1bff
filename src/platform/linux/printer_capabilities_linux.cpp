// The printer capability query over CUPS: the media of a destination,
// served as the spooler's paper names, sizes and codes. The port is not
// needed to find a destination and is ignored.
#include "platform/printer_capabilities.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace parvello {

namespace {

struct StandardPaper {
    int width, height;  // hundredths of a millimetre, portrait
    std::uint16_t code;
};

// The spooler's numbering of the standard paper sizes; the first size
// within the tolerance wins where two numbers share one size.
const StandardPaper standard_papers[] = {
    {21590, 27940, 1},   // Letter
    {27940, 43180, 3},   // Tabloid
    {21590, 35560, 5},   // Legal
    {13970, 21590, 6},   // Statement
    {18415, 26670, 7},   // Executive
    {29700, 42000, 8},   // A3
    {21000, 29700, 9},   // A4
    {14800, 21000, 11},  // A5
    {25700, 36400, 12},  // B4 (JIS)
    {18200, 25700, 13},  // B5 (JIS)
    {21590, 33020, 14},  // Folio
    {21500, 27500, 15},  // Quarto
    {25400, 35560, 16},  // 10 x 14 in
    {9843, 22543, 19},   // Envelope #9
    {10478, 24130, 20},  // Envelope #10
    {11430, 26353, 21},  // Envelope #11
    {12065, 27940, 22},  // Envelope #12
    {12700, 29210, 23},  // Envelope #14
    {43180, 55880, 24},  // C sheet
    {55880, 86360, 25},  // D sheet
    {86360, 111760, 26}, // E sheet
    {11000, 22000, 27},  // Envelope DL
    {16200, 22900, 28},  // Envelope C5
    {32400, 45800, 29},  // Envelope C3
    {22900, 32400, 30},  // Envelope C4
    {11400, 16200, 31},  // Envelope C6
    {11400, 22900, 32},  // Envelope C65
    {25000, 35300, 33},  // Envelope B4
    {17600, 25000, 34},  // Envelope B5
    {17600, 12500, 35},  // Envelope B6
    {11000, 23000, 36},  // Envelope Italy
    {9843, 19050, 37},   // Envelope Monarch
    {9208, 16510, 38},   // Envelope 6 3/4
    {37783, 27940, 39},  // US Std Fanfold
    {21590, 30480, 40},  // German Std Fanfold
    {10000, 14800, 43},  // Japanese Postcard
    {42000, 59400, 66},  // A2
    {10500, 14800, 70},  // A6
    {12800, 18200, 88},  // B6 (JIS)
};

// Sizes from a PPD come in whole points, within 0.2 mm of the true size.
constexpr int size_tolerance = 50;

std::uint16_t standard_code(int width, int height) noexcept {
    for (const StandardPaper& paper : standard_papers)
        if (std::abs(width - paper.width) <= size_tolerance && std::abs(height - paper.height) <= size_tolerance)
            return paper.code;
    return 0;
}

constexpr std::uint16_t first_custom_code = 256;

std::int32_t tenths(int hundredths) noexcept {
    return hundredths >= 0 ? (hundredths + 5) / 10 : -((5 - hundredths) / 10);
}

void put32(char* out, std::int32_t value) noexcept {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(bits >> (8 * i) & 0xFF);
}

void put16(char* out, std::uint16_t value) noexcept {
    out[0] = static_cast<char>(value & 0xFF);
    out[1] = static_cast<char>(value >> 8);
}

// A connection to the scheduler, a destination and its capabilities,
// freed together. The connection is the call's own: the media names are
// localised only over a real connection, not the default one.
class Destination {
public:
    explicit Destination(const char* name) noexcept {
        if (!name) return;
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
        if (!http_) return;
        dest_ = cupsGetNamedDest(http_, name, nullptr);
        if (dest_) info_ = cupsCopyDestInfo(http_, dest_);
    }
    ~Destination() {
        if (info_) cupsFreeDestInfo(info_);
        if (dest_) cupsFreeDests(1, dest_);
        if (http_) httpClose(http_);
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    bool valid() const noexcept { return info_ != nullptr; }
    int media_count() noexcept {
        int count = cupsGetDestMediaCount(http_, dest_, info_, CUPS_MEDIA_FLAGS_DEFAULT);
        return count > 0 ? count : 0;
    }
    bool media(int index, cups_size_t* size) noexcept {
        return cupsGetDestMediaByIndex(http_, dest_, info_, index, CUPS_MEDIA_FLAGS_DEFAULT, size) != 0;
    }
    // In the language of the process's locale settings, as libcups has it.
    const char* display_name(cups_size_t* size) noexcept {
        const char* name = cupsLocalizeDestMedia(http_, dest_, info_, CUPS_MEDIA_FLAGS_DEFAULT, size);
        return name ? name : size->media;
    }

private:
    http_t* http_ = nullptr;
    cups_dest_t* dest_ = nullptr;
    cups_dinfo_t* info_ = nullptr;
};

class CupsCapabilities final : public PrinterCapabilities {
public:
    // libcups keeps state for each thread that used it, freed when the
    // thread ends; were it unloaded with this library, that would run code
    // no longer there. Once used, it stays.
    CupsCapabilities() noexcept {
        static const bool pinned = [] {
            Dl_info library;
            return dladdr(reinterpret_cast<void*>(&cupsGetNamedDest), &library) && library.dli_fname &&
                   dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }();
        (void)pinned;
    }

    std::int32_t DeviceCapabilitiesA(const char* device, const char*, PaperCapability capability, char* output,
                                     std::uint32_t output_entries) noexcept override {
        Destination destination(device);
        if (!destination.valid()) return -1;
        int count = destination.media_count();
        if (!output) return count;

        std::uint32_t entries = static_cast<std::uint32_t>(count) < output_entries
                                    ? static_cast<std::uint32_t>(count) : output_entries;
        std::uint16_t next_custom = first_custom_code;
        for (std::size_t k = 0; k < entries; ++k) {
            cups_size_t size;
            if (!destination.media(static_cast<int>(k), &size)) return static_cast<std::int32_t>(k);
            switch (capability) {
            case PaperCapability::paper_names: {
                // A name of 64 bytes or more fills the entry, unterminated.
                char* entry = output + k * 64;
                const char* name = destination.display_name(&size);
                std::size_t length = std::strlen(name);
                if (length > 64) length = 64;
                std::memcpy(entry, name, length);
                if (length < 64) entry[length] = '\0';
                break;
            }
            case PaperCapability::paper_size:
                put32(output + k * 8, tenths(size.width));
                put32(output + k * 8 + 4, tenths(size.length));
                break;
            case PaperCapability::papers: {
                std::uint16_t code = standard_code(size.width, size.length);
                if (!code) code = next_custom++;
                put16(output + k * 2, code);
                break;
            }
            }
        }
        return static_cast<std::int32_t>(entries);
    }
};

}  // namespace

bool with_system_printer_capabilities(Heap&, PrinterUse use, void* context) noexcept {
    CupsCapabilities spooler;
    return use(spooler, context);
}

}  // namespace parvello
