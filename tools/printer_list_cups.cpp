// The scheduler's queues, asked over a connection of the library's kind:
// the whole exchange keeps to the set timeout, and the answer is read into
// a buffer of bounded size and picked apart there, so neither a slow
// scheduler nor an endless answer holds the program or its memory.
#include <cups/cups.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/heap.h"
#include "base/text_builder.h"
#include "platform/scheduler_query.h"
#include "printer_list.h"

namespace {

// The longest answer taken: the names of many thousand queues.
constexpr std::size_t largest_answer = 1u << 20;

// The operation, the tags and the status this program uses of IPP.
constexpr unsigned cups_get_printers = 0x4002;
constexpr unsigned char operation_group = 0x01, end_of_attributes = 0x03, last_delimiter = 0x0F;
constexpr unsigned char name_value = 0x42, charset_value = 0x47, language_value = 0x48, keyword_value = 0x44;
constexpr unsigned not_found = 0x0406;
// client-error-forbidden, -not-authenticated and -not-authorized.
constexpr unsigned first_refusal = 0x0401, last_refusal = 0x0403;

// The tool's questions of the scheduler keep to one bound from the
// command's start, so that one asked after an export call has waited gets
// what is left of it.
const std::chrono::steady_clock::time_point command_start = std::chrono::steady_clock::now();

double seconds_since_command_start() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - command_start).count();
}

// The scheduler asked, as a user names it (HOST:PORT, or its socket), and
// whether CUPS_SERVER chose it.
void name_scheduler(char* out, std::size_t size) {
    const char* server = parvello::system_scheduler();
    const char* setting = std::getenv("CUPS_SERVER");  // NOLINT(concurrency-mt-unsafe)
    const char* chosen_by = setting && *setting ? "CUPS_SERVER" : "CUPS_SERVER is not set: libcups's own choice";
    if (server && *server == '/') std::snprintf(out, size, "%s (%s)", server, chosen_by);
    else std::snprintf(out, size, "%s:%d (%s)", server ? server : "", parvello::system_scheduler_port(), chosen_by);
}

// A CUPS-Get-Printers request that asks for each queue's name alone.
class Request {
public:
    Request() {
        const unsigned char head[] = {2, 0, cups_get_printers >> 8, cups_get_printers & 0xFF, 0, 0, 0, 1, operation_group};
        put(head, sizeof head);
        attribute(charset_value, "attributes-charset", "utf-8");
        attribute(language_value, "attributes-natural-language", "en");
        attribute(keyword_value, "requested-attributes", "printer-name");
        bytes_[size_++] = end_of_attributes;
    }
    const char* data() const { return reinterpret_cast<const char*>(bytes_); }
    std::size_t size() const { return size_; }

private:
    void put(const unsigned char* bytes, std::size_t count) {
        std::memcpy(bytes_ + size_, bytes, count);
        size_ += count;
    }
    void text(const char* text) {
        std::size_t length = std::strlen(text);
        const unsigned char two[] = {static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
        put(two, 2);
        put(reinterpret_cast<const unsigned char*>(text), length);
    }
    void attribute(unsigned char tag, const char* name, const char* value) {
        bytes_[size_++] = tag;
        text(name);
        text(value);
    }

    unsigned char bytes_[128] = {};
    std::size_t size_ = 0;
};

// The user's default queue as libcups finds it before it asks the
// scheduler: LPDEST, then PRINTER (the scheduler's own default is not asked).
const char* default_queue() {
    const char* name = std::getenv("LPDEST");            // NOLINT(concurrency-mt-unsafe)
    if (!name || !*name) name = std::getenv("PRINTER");  // NOLINT(concurrency-mt-unsafe)
    return name && *name ? name : nullptr;
}

// Walks an IPP answer to its end of attributes, handing each queue's name
// to each when given; false when the answer breaks off before its end.
bool walk_names(const unsigned char* answer, std::size_t size, EachPrinter each, void* context, int* names) {
    const char* preferred = default_queue();
    std::size_t at = 8;
    bool in_printer_name = false;
    *names = 0;
    for (;;) {
        if (at >= size) return false;
        unsigned char tag = answer[at++];
        if (tag == end_of_attributes) return true;
        if (tag <= last_delimiter) continue;
        if (size - at < 2) return false;
        std::size_t name_length = static_cast<std::size_t>(answer[at] << 8 | answer[at + 1]);
        at += 2;
        if (size - at < name_length + 2) return false;
        // A value without a name is one more value of the attribute before.
        if (name_length) in_printer_name = name_length == 12 && std::memcmp(answer + at, "printer-name", 12) == 0;
        at += name_length;
        std::size_t value_length = static_cast<std::size_t>(answer[at] << 8 | answer[at + 1]);
        at += 2;
        if (size - at < value_length) return false;
        if (in_printer_name && tag == name_value) {
            if (each) {
                char name[1024];
                std::snprintf(name, sizeof name, "%.*s", static_cast<int>(value_length), answer + at);
                each(name, preferred && std::strcmp(name, preferred) == 0, context);
            }
            ++*names;
        }
        at += value_length;
    }
}

}  // namespace

int for_each_printer(EachPrinter each, void* context, char* error, std::size_t error_size) {
    double timeout = parvello::scheduler_timeout_setting();
    char server[300];
    name_scheduler(server, sizeof server);
    auto late = [&] {
        std::snprintf(error, error_size,
                      "the scheduler at %s did not answer within %g s of the command's start (PARVELLO_CUPS_TIMEOUT)",
                      server, timeout);
        return -1;
    };
    double left = timeout - seconds_since_command_start();
    if (left <= 0) return late();
    Request request;
    parvello::TextBuilder answer(parvello::system_heap());
    parvello::SchedulerRequest post{"/", "application/ipp", request.data(), request.size()};
    parvello::SchedulerAnswer asked = parvello::ask_system_scheduler(post, largest_answer, answer, left);
    if (!asked.connected) {
        if (asked.late) return late();
        std::snprintf(error, error_size, "cannot reach the scheduler at %s", server);
        return -1;
    }
    if (asked.status == HTTP_STATUS_UNAUTHORIZED || asked.status == HTTP_STATUS_FORBIDDEN) {
        std::snprintf(error, error_size, "the scheduler at %s refused the request (HTTP status %d, %s)", server,
                      asked.status, asked.status == HTTP_STATUS_UNAUTHORIZED ? "authentication required" : "forbidden");
        return -1;
    }
    if (asked.status != HTTP_STATUS_OK) {
        if (asked.status == 0) return late();
        std::snprintf(error, error_size, "the scheduler at %s answered HTTP status %d", server, asked.status);
        return -1;
    }
    if (!asked.whole || answer.size() < 8) {
        if (asked.late) return late();
        std::snprintf(error, error_size, "the scheduler at %s gave no whole answer (at most %zu bytes)", server,
                      largest_answer);
        return -1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(answer.data());
    unsigned ipp_status = static_cast<unsigned>(bytes[2] << 8 | bytes[3]);
    int names = 0;
    // Checked whole before a line is printed.
    if (!walk_names(bytes, answer.size(), nullptr, nullptr, &names)) {
        std::snprintf(error, error_size, "the scheduler at %s gave an answer cut short", server);
        return -1;
    }
    if (ipp_status == not_found) return 0;
    if (ipp_status >= first_refusal && ipp_status <= last_refusal) {
        std::snprintf(error, error_size, "the scheduler at %s refused the request (%s)", server,
                      ippErrorString(static_cast<ipp_status_t>(ipp_status)));
        return -1;
    }
    if (ipp_status > 0xFF) {
        std::snprintf(error, error_size, "%s", ippErrorString(static_cast<ipp_status_t>(ipp_status)));
        return -1;
    }
    walk_names(bytes, answer.size(), each, context, &names);
    return names;
}

void warn_about_spooler_settings(std::FILE* warnings) {
    const char* setting = std::getenv("PARVELLO_CUPS_TIMEOUT");  // NOLINT(concurrency-mt-unsafe)
    if (!setting || !*setting) return;
    // The library's own reading says what it takes: a setting it does not
    // take gives the default, as only a setting of the default itself does.
    double used = parvello::scheduler_timeout(setting);
    char* end = nullptr;
    double written = std::strtod(setting, &end);
    bool is_default = end != setting && *end == '\0' && written == parvello::default_scheduler_timeout();
    if (used == parvello::default_scheduler_timeout() && !is_default)
        std::fprintf(warnings,
                     "parvello: PARVELLO_CUPS_TIMEOUT='%s' is not a number of seconds above 0 and up to 86400; "
                     "using %g s\n",
                     setting, used);
}
