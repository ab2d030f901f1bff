// The paper forms a PPD describes, as the spooler's PostScript driver reads
// them: one form for each page size keyword that has both a *PageSize
// invocation and a *PaperDimension, in the order of its first mention.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/heap.h"
#include "platform/linux/paper_values.h"

namespace parvello {

struct PpdForm {
    std::string_view keyword;
    std::string_view name;  // as the PPD writes it: a translation string or the keyword
    bool named = false, name_is_translation = false;
    bool invocation = false, dimension = false;
    float width = 0, height = 0;  // points
    std::uint16_t code = 0;
};

class PpdForms {
public:
    explicit PpdForms(Heap& heap) noexcept : heap_(heap) {}
    ~PpdForms() { heap_.release(forms_); }
    PpdForms(const PpdForms&) = delete;
    PpdForms& operator=(const PpdForms&) = delete;

    // Reads the PPD's text, which must outlive this object. False when
    // memory ran out.
    bool read(const char* text, std::size_t size) noexcept;

    std::size_t count() const noexcept { return count_; }
    const PpdForm& form(std::size_t k) const noexcept { return forms_[k]; }

    // The form's name as UTF-8 in an entry of room bytes (see write_ppd_text).
    void write_name(std::size_t k, char* entry, std::size_t room) const noexcept;

private:
    PpdForm* find(std::string_view keyword) noexcept;
    void add(std::string_view key, std::string_view keyword, std::string_view translation, bool translated,
             std::string_view value, bool has_value) noexcept;

    Heap& heap_;
    PpdForm* forms_ = nullptr;
    std::uint32_t* index_ = nullptr;  // in forms_'s block: form number + 1, 0 for none
    std::size_t count_ = 0, room_ = 0, buckets_ = 0;
    std::uint16_t next_custom_ = first_custom_paper_code;
    PpdEncoding encoding_ = PpdEncoding::latin1;
};

}  // namespace parvello
