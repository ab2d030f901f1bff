#include "formats/ppd_forms.h"

#include <algorithm>
#include <cstring>

#include "formats/ppd_numbers.h"

namespace parvello {

namespace {

// How many lines go between two questions whether to go on.
constexpr std::size_t lines_between_checks = 4096;

// The driver reads a line into 256 bytes with its terminator; a longer
// line it passes over.
constexpr std::size_t longest_line = 255;

// The line at pos, without its terminator (LF, CR or CR LF); pos moves past
// it. False in *whole when the text ends before a terminator.
std::string_view next_line(const char*& pos, const char* end, bool* whole) noexcept {
    const char* start = pos;
    while (pos < end && *pos != '\n' && *pos != '\r') ++pos;
    std::string_view line(start, static_cast<std::size_t>(pos - start));
    *whole = pos < end;
    if (pos < end) pos += *pos == '\r' && pos + 1 < end && pos[1] == '\n' ? 2 : 1;
    return line;
}

bool is_form_key(std::string_view key) noexcept {
    return key == "*PageSize" || key == "*PaperDimension" || key == "*ImageableArea";
}

// A main keyword line: *Key Option/Translation: Value, each part but the
// key optional.
struct KeywordLine {
    std::string_view key, keyword, translation;
    bool translated = false;
    std::size_t value_at = 0;  // where the value starts in the line
};

bool split_keyword_line(std::string_view line, KeywordLine* out) noexcept {
    if (line.size() > longest_line || line.size() < 2 || line[0] != '*' || line[1] == '%' ||
        line.substr(0, 4) == "*End")
        return false;
    std::size_t at = 0;
    while (at < line.size() && !is_ppd_space(line[at]) && line[at] != ':') ++at;
    out->key = line.substr(0, at);
    while (at < line.size() && is_ppd_space(line[at])) ++at;
    if (at >= line.size()) return false;
    if (line[at] != ':') {
        std::size_t stop = line.find_first_of(":/", at);
        if (stop == std::string_view::npos) return false;
        out->keyword = line.substr(at, stop - at);
        at = stop;
        if (line[at] == '/') {
            std::size_t colon = line.find(':', at + 1);
            if (colon == std::string_view::npos) return false;
            out->translation = line.substr(at + 1, colon - at - 1);
            out->translated = true;
            at = colon;
        }
    }
    for (++at; at < line.size() && is_ppd_space(line[at]);) ++at;
    out->value_at = at;
    return true;
}

}  // namespace

PpdForm* PpdForms::find(std::string_view keyword) noexcept {
    // An ordered index: no choice of keywords makes a lookup cost more.
    Key* end = keys_ + key_count_;
    Key* key = std::lower_bound(keys_, end, keyword,
                                [this](const Key& k, std::string_view wanted) { return text_of(k.keyword) < wanted; });
    if (key == end || text_of(key->keyword) != keyword) return nullptr;
    if (!key->form) {
        if (count_ == capacity_) return nullptr;
        forms_[count_] = PpdForm{};
        forms_[count_].keyword = key->keyword;
        key->form = static_cast<std::uint32_t>(++count_);
    }
    return &forms_[key->form - 1];
}

void PpdForms::add(std::string_view key, std::string_view keyword, std::string_view translation, bool translated,
                   std::string_view value, bool has_value) noexcept {
    PpdForm* entry = find(keyword);
    if (!entry) return;
    if (!entry->named) {
        // The first mention names the form; only *PageSize falls back on the keyword.
        entry->named = true;
        entry->name_is_translation = translated;
        entry->name = translated           ? part_of(translation)
                      : key == "*PageSize" ? entry->keyword
                                           : PpdText{};
    }
    if (key == "*PageSize") {
        entry->invocation = entry->invocation || has_value;
        if (!entry->code) entry->code = paper_code(keyword, next_custom_);
    } else if (key == "*PaperDimension" && !entry->dimension && has_value) {
        entry->dimension = true;
        const char* end = value.data() + value.size();
        // The second number is read only after the first; what is not read stays 0.
        const char* next = read_ppd_number(value.data(), end, &entry->width);
        if (next) read_ppd_number(next, end, &entry->height);
    }
}

bool PpdForms::read(const char* text, std::size_t size, ReadingCheck check) noexcept {
    const char* end = text + size;
    heap_.release(forms_);
    forms_ = nullptr;
    count_ = capacity_ = 0;
    next_custom_ = first_custom_paper_code;
    encoding_ = PpdEncoding::latin1;
    text_ = text;
    if (size > UINT32_MAX) return false;
    std::size_t seen = 0;
    auto given_up = [&]() noexcept {
        return ++seen % lines_between_checks == 0 && check.go_on && !check.go_on(check.context);
    };

    // The index: the keyword of every line that could name a form, each once.
    std::size_t lines = 0;
    auto each_form_line = [&](auto found) noexcept {
        for (const char* pos = text; pos < end;) {
            if (given_up()) return false;
            bool whole = false;
            std::string_view line = next_line(pos, end, &whole);
            KeywordLine entry;
            if (whole && split_keyword_line(line, &entry) && is_form_key(entry.key) && !entry.keyword.empty())
                found(entry.keyword);
        }
        return true;
    };
    if (!each_form_line([&](std::string_view) noexcept { ++lines; })) return false;
    key_count_ = 0;
    if (lines) {
        keys_ = static_cast<Key*>(heap_.allocate(lines * sizeof(Key)));
        if (!keys_) return false;
    }
    if (!each_form_line([&](std::string_view keyword) noexcept { keys_[key_count_++] = {part_of(keyword), 0}; }))
        return done(false);
    auto by_keyword = [this](const Key& a, const Key& b) { return text_of(a.keyword) < text_of(b.keyword); };
    std::sort(keys_, keys_ + key_count_, by_keyword);
    auto same = [this](const Key& a, const Key& b) { return text_of(a.keyword) == text_of(b.keyword); };
    key_count_ = static_cast<std::size_t>(std::unique(keys_, keys_ + key_count_, same) - keys_);
    if (key_count_) {
        // Capacity for a form per keyword.
        forms_ = static_cast<PpdForm*>(heap_.allocate(key_count_ * sizeof(PpdForm)));
        if (!forms_) return done(false);
        capacity_ = key_count_;
    }

    for (const char* pos = text; pos < end;) {
        if (given_up()) return done(false);
        const char* start = pos;
        bool whole = false;
        std::string_view line = next_line(pos, end, &whole);
        KeywordLine entry;
        if (!whole || !split_keyword_line(line, &entry)) continue;
        std::size_t at = entry.value_at;

        // A quoted value may run over many lines; the next keyword follows
        // the line where it closes.
        std::string_view value;
        bool has_value = true;
        if (at < line.size() && line[at] == '"') {
            const char* open = start + at + 1;
            const auto* close = static_cast<const char*>(std::memchr(open, '"', static_cast<std::size_t>(end - open)));
            if (!close) break;
            value = std::string_view(open, static_cast<std::size_t>(close - open));
            pos = close + 1;
            next_line(pos, end, &whole);
        } else if (at < line.size() && line[at] == '^') {
            has_value = false;
        } else {
            std::size_t stop = line.find('/', at);
            value = line.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at);
        }

        if (entry.key == "*LanguageEncoding" && entry.keyword.empty()) {
            while (!value.empty() && is_ppd_space(value.back())) value.remove_suffix(1);
            encoding_ = ppd_encoding(value);
        } else if (is_form_key(entry.key) && !entry.keyword.empty()) {
            add(entry.key, entry.keyword, entry.translation, entry.translated, value, has_value);
        }
    }

    // Forms without an invocation or a size are dropped, the order kept.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count_; ++k)
        if (forms_[k].invocation && forms_[k].dimension) forms_[kept++] = forms_[k];
    count_ = kept;
    return done(true);
}

bool PpdForms::done(bool read) noexcept {
    // The index lives no longer than the reading.
    heap_.release(keys_);
    keys_ = nullptr;
    key_count_ = 0;
    if (!read) {
        heap_.release(forms_);
        forms_ = nullptr;
        count_ = capacity_ = 0;
    }
    return read;
}

void PpdForms::write_name(std::size_t k, char* entry, std::size_t capacity) const noexcept {
    const PpdForm& named = forms_[k];
    bool valid = true;
    if (named.name_is_translation) write_ppd_text(text_of(named.name), encoding_, entry, capacity, &valid);
    // A translation with broken hex is dropped, and the keyword names the form.
    if (!named.name_is_translation || !valid)
        write_ppd_text(text_of(named.keyword), PpdEncoding::latin1, entry, capacity, &valid);
    // A keyword with broken hex too leaves the empty name, not the entry as it was.
    if (!valid && capacity) entry[0] = '\0';
}

}  // namespace parvello
