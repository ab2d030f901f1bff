#include "platform/linux/ppd_forms.h"

#include <charconv>
#include <cstring>

namespace parvello {

namespace {

// The driver reads a line into 256 bytes with its terminator; a longer
// line it passes over.
constexpr std::size_t longest_line = 255;

bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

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

// A number as the C library's scanf reads one: leading white space and a
// sign allowed; 0 where there is none.
const char* read_float(const char* pos, const char* end, float* value) noexcept {
    while (pos < end && is_space(*pos)) ++pos;
    if (pos < end && *pos == '+') ++pos;
    auto [next, error] = std::from_chars(pos, end, *value);
    if (error != std::errc()) {
        *value = 0;
        return end;
    }
    return next;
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
    while (at < line.size() && !is_space(line[at]) && line[at] != ':') ++at;
    out->key = line.substr(0, at);
    while (at < line.size() && is_space(line[at])) ++at;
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
    for (++at; at < line.size() && is_space(line[at]);) ++at;
    out->value_at = at;
    return true;
}

}  // namespace

PpdForm* PpdForms::find(std::string_view keyword) noexcept {
    // An index of twice as many buckets as forms: a PPD of many keywords
    // costs no more a keyword than a small one.
    if (!room_) return nullptr;
    // 32-bit FNV-1a: its offset basis and prime.
    std::uint32_t hash = 2166136261u;
    for (char c : keyword) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    std::size_t bucket = hash & (buckets_ - 1);
    for (; index_[bucket]; bucket = (bucket + 1) & (buckets_ - 1))
        if (forms_[index_[bucket] - 1].keyword == keyword) return &forms_[index_[bucket] - 1];
    if (count_ == room_) return nullptr;
    forms_[count_] = PpdForm{};
    forms_[count_].keyword = keyword;
    index_[bucket] = static_cast<std::uint32_t>(++count_);
    return &forms_[count_ - 1];
}

void PpdForms::add(std::string_view key, std::string_view keyword, std::string_view translation, bool translated,
                   std::string_view value, bool has_value) noexcept {
    PpdForm* entry = find(keyword);
    if (!entry) return;
    if (!entry->named) {
        // The first mention names the form; only *PageSize falls back on the keyword.
        entry->named = true;
        entry->name_is_translation = translated;
        entry->name = translated ? translation : key == "*PageSize" ? keyword : std::string_view();
    }
    if (key == "*PageSize") {
        entry->invocation = entry->invocation || has_value;
        if (!entry->code) entry->code = paper_code(keyword, next_custom_);
    } else if (key == "*PaperDimension" && !entry->dimension && has_value) {
        entry->dimension = true;
        const char* end = value.data() + value.size();
        read_float(read_float(value.data(), end, &entry->width), end, &entry->height);
    }
}

bool PpdForms::read(const char* text, std::size_t size) noexcept {
    const char* end = text + size;
    // Room for one form per line that could name one.
    std::size_t lines = 0;
    for (const char* pos = text; pos < end;) {
        bool whole = false;
        std::string_view line = next_line(pos, end, &whole);
        KeywordLine entry;
        lines += whole && split_keyword_line(line, &entry) && is_form_key(entry.key) && !entry.keyword.empty();
    }
    heap_.release(forms_);
    forms_ = nullptr;
    index_ = nullptr;
    count_ = room_ = buckets_ = 0;
    next_custom_ = first_custom_paper_code;
    if (lines) {
        // The forms, then their index; a PPD holds far fewer than 2^31 lines.
        std::size_t buckets = 2;
        while (buckets < 2 * lines) buckets *= 2;
        void* block = heap_.allocate(lines * sizeof(PpdForm) + buckets * sizeof(std::uint32_t));
        if (!block) return false;
        forms_ = static_cast<PpdForm*>(block);
        index_ = reinterpret_cast<std::uint32_t*>(forms_ + lines);
        std::memset(index_, 0, buckets * sizeof(std::uint32_t));
        room_ = lines;
        buckets_ = buckets;
    }

    for (const char* pos = text; pos < end;) {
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
            while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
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
    return true;
}

void PpdForms::write_name(std::size_t k, char* entry, std::size_t room) const noexcept {
    const PpdForm& named = forms_[k];
    bool valid = true;
    if (named.name_is_translation) write_ppd_text(named.name, encoding_, entry, room, &valid);
    // A translation with broken hex is dropped, and the keyword names the form.
    if (!named.name_is_translation || !valid) write_ppd_text(named.keyword, PpdEncoding::latin1, entry, room, &valid);
}

}  // namespace parvello
