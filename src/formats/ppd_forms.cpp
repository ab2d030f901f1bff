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
    if (key == end || text_of(key->keyword) != keyword) return nullptr;  // GCOVR_EXCL_BR_LINE: the index holds every keyword read_forms reads
    if (!key->form) {
        if (count_ == capacity_) return nullptr;  // GCOVR_EXCL_BR_LINE: there is room for a form per keyword
        forms_[count_] = PpdForm{};
        forms_[count_].keyword = key->keyword;
        key->form = static_cast<std::uint32_t>(++count_);
    }
    return &forms_[key->form - 1];
}

void PpdForms::add(std::string_view key, std::string_view keyword, std::string_view translation, bool translated,
                   std::string_view value, bool has_value) noexcept {
    PpdForm* entry = find(keyword);
    if (!entry) return;  // GCOVR_EXCL_BR_LINE: find has a form for every keyword read_forms reads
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

// Counts the lines read, over every pass, and asks the check every
// lines_between_checks of them.
class PpdForms::Progress {
public:
    explicit Progress(ReadingCheck check) noexcept : check_(check) {}
    bool given_up() noexcept {
        return ++seen_ % lines_between_checks == 0 && check_.go_on && !check_.go_on(check_.context);
    }

private:
    ReadingCheck check_;
    std::size_t seen_ = 0;
};

namespace {

// Calls found with the keyword of every whole line that could name a form.
template <typename Found>
bool each_form_keyword(const char* text, const char* end, PpdForms::Progress& progress, Found found) noexcept {
    for (const char* pos = text; pos < end;) {
        if (progress.given_up()) return false;
        bool whole = false;
        std::string_view line = next_line(pos, end, &whole);
        KeywordLine entry;
        if (whole && split_keyword_line(line, &entry) && is_form_key(entry.key) && !entry.keyword.empty())
            found(entry.keyword);
    }
    return true;
}

// The value of a keyword line that starts at start; a quoted value may run
// over many lines, and pos moves past the line where it closes. False when
// it never closes.
bool read_value(const KeywordLine& entry, std::string_view line, const char* start, const char*& pos,
                const char* end, std::string_view* value, bool* has_value) noexcept {
    std::size_t at = entry.value_at;
    *has_value = true;
    if (at < line.size() && line[at] == '"') {
        const char* open = start + at + 1;
        const auto* close = static_cast<const char*>(std::memchr(open, '"', static_cast<std::size_t>(end - open)));
        if (!close) return false;
        *value = std::string_view(open, static_cast<std::size_t>(close - open));
        pos = close + 1;
        bool whole = false;
        next_line(pos, end, &whole);
    } else if (at < line.size() && line[at] == '^') {
        *has_value = false;
    } else {
        // To a '/' or the line's end; the value starts within the line.
        std::string_view rest = line;
        rest.remove_prefix(at);
        *value = rest.substr(0, rest.find('/'));
    }
    return true;
}

}  // namespace

bool PpdForms::read(const char* text, std::size_t size, ReadingCheck check) noexcept {
    reset(text);
    if (size > UINT32_MAX) return false;
    const char* end = text + size;
    Progress progress(check);
    if (!index_keywords(end, progress) || !reserve_forms() || !read_forms(end, progress)) return done(false);
    keep_whole_forms();
    return done(true);
}

void PpdForms::reset(const char* text) noexcept {
    heap_.release(forms_);
    forms_ = nullptr;
    count_ = capacity_ = 0;
    next_custom_ = first_custom_paper_code;
    encoding_ = PpdEncoding::latin1;
    text_ = text;
}

bool PpdForms::index_keywords(const char* end, Progress& progress) noexcept {
    // Two passes: the lines are counted, then their keywords stored.
    std::size_t lines = 0;
    if (!each_form_keyword(text_, end, progress, [&](std::string_view) noexcept { ++lines; })) return false;
    key_count_ = 0;
    if (lines) {
        keys_ = static_cast<Key*>(heap_.allocate(array_bytes(lines, sizeof(Key))));
        if (!keys_) return false;
    }
    if (!each_form_keyword(text_, end, progress,
                           [&](std::string_view keyword) noexcept { keys_[key_count_++] = {part_of(keyword), 0}; }))
        return false;
    sort_index();
    return true;
}

void PpdForms::sort_index() noexcept {
    auto by_keyword = [this](const Key& a, const Key& b) { return text_of(a.keyword) < text_of(b.keyword); };
    std::sort(keys_, keys_ + key_count_, by_keyword);
    auto same = [this](const Key& a, const Key& b) { return text_of(a.keyword) == text_of(b.keyword); };
    key_count_ = static_cast<std::size_t>(std::unique(keys_, keys_ + key_count_, same) - keys_);
}

bool PpdForms::reserve_forms() noexcept {
    // Room for a form per keyword.
    if (!key_count_) return true;
    forms_ = static_cast<PpdForm*>(heap_.allocate(array_bytes(key_count_, sizeof(PpdForm))));
    if (!forms_) return false;
    capacity_ = key_count_;
    return true;
}

bool PpdForms::read_forms(const char* end, Progress& progress) noexcept {
    for (const char* pos = text_; pos < end;) {
        if (progress.given_up()) return false;
        const char* start = pos;
        bool whole = false;
        std::string_view line = next_line(pos, end, &whole);
        KeywordLine entry;
        if (!whole || !split_keyword_line(line, &entry)) continue;
        std::string_view value;
        bool has_value = false;
        // A quoted value that never closes ends the reading, with the forms so far.
        if (!read_value(entry, line, start, pos, end, &value, &has_value)) break;

        if (entry.key == "*LanguageEncoding" && entry.keyword.empty()) {
            while (!value.empty() && is_ppd_space(value.back())) value.remove_suffix(1);
            encoding_ = ppd_encoding(value);
        } else if (is_form_key(entry.key) && !entry.keyword.empty()) {
            add(entry.key, entry.keyword, entry.translation, entry.translated, value, has_value);
        }
    }
    return true;
}

void PpdForms::keep_whole_forms() noexcept {
    // Forms without an invocation or a size are dropped, the order kept.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count_; ++k)
        if (forms_[k].invocation && forms_[k].dimension) forms_[kept++] = forms_[k];
    count_ = kept;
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
