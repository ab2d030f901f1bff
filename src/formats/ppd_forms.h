// The paper forms a PPD describes, as the spooler's PostScript driver reads
// them: one form for each page size keyword that has both a *PageSize
// invocation and a *PaperDimension, in the order of its first mention.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/heap.h"
#include "formats/paper_codes.h"
#include "formats/ppd_text.h"

namespace parvello {

// A stretch of the PPD's text: a keyword or a name lies in one line, and a
// line the driver reads is at most 255 bytes.
struct PpdText {
    std::uint32_t at = 0;
    std::uint8_t length = 0;
};

struct PpdForm {
    PpdText keyword;
    PpdText name;  // as the PPD writes it: a translation string or the keyword
    bool named = false, name_is_translation = false;
    bool invocation = false, dimension = false;
    float width = 0, height = 0;  // points
    std::uint16_t code = 0;
};

// Asked every few thousand lines while a PPD is read; false gives the
// reading up. The reader keeps no clock of its own.
struct ReadingCheck {
    bool (*go_on)(void* context) noexcept = nullptr;
    void* context = nullptr;
};

class PpdForms {
public:
    explicit PpdForms(Heap& heap) noexcept : heap_(heap) {}
    ~PpdForms() { heap_.release(forms_); }  // the index goes with each reading
    PpdForms(const PpdForms&) = delete;
    PpdForms& operator=(const PpdForms&) = delete;

    // Reads the PPD's text, which must outlive this object. The work grows
    // with the text, whatever its keywords: n lines cost n log n keyword
    // comparisons. False when memory ran out, the check gave the reading
    // up, or the text is beyond 4 GiB.
    bool read(const char* text, std::size_t size, ReadingCheck check = {}) noexcept;

    std::size_t count() const noexcept { return count_; }
    const PpdForm& form(std::size_t k) const noexcept { return forms_[k]; }

    // The form's name as UTF-8 in an entry of capacity bytes (see write_ppd_text).
    void write_name(std::size_t k, char* entry, std::size_t capacity) const noexcept;

private:
    // One keyword of the index: where the text has it, and its form.
    struct Key {
        PpdText keyword;
        std::uint32_t form = 0;  // form number + 1, 0 for none yet
    };

    std::string_view text_of(PpdText part) const noexcept { return {text_ + part.at, part.length}; }
    PpdText part_of(std::string_view part) const noexcept {
        return {static_cast<std::uint32_t>(part.data() - text_), static_cast<std::uint8_t>(part.size())};
    }
    // Ends a reading: the index goes, and the forms too when it failed.
    bool done(bool read) noexcept;
    PpdForm* find(std::string_view keyword) noexcept;
    void add(std::string_view key, std::string_view keyword, std::string_view translation, bool translated,
             std::string_view value, bool has_value) noexcept;

    Heap& heap_;
    const char* text_ = nullptr;
    PpdForm* forms_ = nullptr;
    // While reading: each keyword once, in byte order.
    Key* keys_ = nullptr;
    std::size_t count_ = 0, capacity_ = 0, key_count_ = 0;
    std::uint16_t next_custom_ = first_custom_paper_code;
    PpdEncoding encoding_ = PpdEncoding::latin1;
};

}  // namespace parvello
