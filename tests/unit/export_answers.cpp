// export_answers [SEEDS]: the answers of libparvello.so for one fixed table
// of inputs, a line each, so that the builds of the library for two
// processors can be compared line by line. Every export but getcupid,
// whose answer is the processor's own; the paper lists are asked of the
// scheduler that CUPS_SERVER names, the versions read from PE files made
// here, from SEEDS (a folder of PE files) and from Wine's. Exits 1 when an
// export of Parvello.def has no line.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "parvello.h"
#include "holed_file.h"
#include "pe_builder.h"

namespace {

std::set<std::string> asked;

void line(const char* name, const std::string& input, const std::string& answer) {
    asked.insert(name);
    std::printf("%s(%s) = %s\n", name, input.c_str(), answer.c_str());
}

// A text answer on one line: control bytes, the backslash and bytes past
// ASCII escaped.
std::string shown(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 0x20 && *p < 0x7F && *p != '\\') {
            out += static_cast<char>(*p);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *p);
            out += escaped;
        }
    }
    return out + "\"";
}

// Edge values and a spread of others, the same on every run.
std::vector<int32_t> numbers() {
    std::vector<int32_t> values = {0, 1, -1, 2, 255, 256, -256, 0x5A3C, 0xA5, 0xFFFF, 0x10000, -0x10000,
                                   INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    for (int32_t v = -300; v <= 600; ++v) values.push_back(v);
    uint32_t x = 12345;
    for (int i = 0; i < 2000; ++i) {
        x = x * 1664525u + 1013904223u;
        values.push_back(static_cast<int32_t>(x));
    }
    return values;
}

void values() {
    for (int32_t v : numbers()) {
        std::string input = std::to_string(v);
        line("convert", input, std::to_string(convert(v)));
        line("dectohex", input, shown(dectohex(v)));
        line("pbcompress", input, std::to_string(pbcompress(v)));
        line("pbdecompress", input, std::to_string(pbdecompress(v)));
    }
    line("setstring", "", shown(setstring()));
    int32_t local = 0;
    void* pointers[] = {nullptr, &local, reinterpret_cast<void*>(~std::uintptr_t{0})};
    for (void* p : pointers) line("setstring2", p ? "a pointer" : "null", setstring2(p) == p ? "it" : "another");
}

// setNewTime under each zone; unset, TZ is the machine's, which both runs share.
void times() {
    const char* zones[] = {nullptr, "", "UTC0", "UTC", "America/New_York",
                           "Australia/Sydney", "Europe/Berlin", "Asia/Kolkata", "Pacific/Kiritimati", "EST5EDT",
                           "Nowhere/Zone"};
    for (const char* zone : zones) {
        if (zone) {
            setenv("TZ", zone, 1);
        } else {
            unsetenv("TZ");
        }
        int32_t slot = 12345;
        int32_t* answer = setNewTime(&slot);
        line("setNewTime", zone ? std::string("TZ=") + zone : "TZ unset",
             std::to_string(slot) + (answer == &slot ? ", the slot" : ", another"));
    }
    line("setNewTime", "null", setNewTime(nullptr) ? "another" : "null");
    unsetenv("TZ");
}

// The slots of the bits of nulls are null; a null path when path is.
void version_of(const char* path, const std::string& shown_as, int nulls = 0) {
    uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    uint16_t* slot[4];
    for (int p = 0; p < 4; ++p) slot[p] = (nulls >> p) & 1 ? nullptr : &part[p];
    int32_t answer = GetAppVersion(path, slot[0], slot[1], slot[2], slot[3]);
    std::string parts;
    for (uint16_t p : part) parts.append(" ").append(std::to_string(p));
    line("GetAppVersion", shown_as, std::to_string(answer) + parts);
}

// Files made for the run, in a folder removed with them.
class MadeFiles {
public:
    MadeFiles() {
        char pattern[] = "/tmp/parvello-answers-XXXXXX";
        if (mkdtemp(pattern)) folder_ = pattern;
    }
    ~MadeFiles() {
        for (const std::string& file : files_) unlink(file.c_str());
        rmdir(folder_.c_str());
    }
    MadeFiles(const MadeFiles&) = delete;
    MadeFiles& operator=(const MadeFiles&) = delete;

    const std::string& folder() const { return folder_; }
    std::string write(const std::string& name, const parvello::testing::HoledFile& file) {
        files_.push_back(folder_ + "/" + name);
        int fd = open(files_.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || !parvello::testing::write_holed(fd, file)) std::fprintf(stderr, "cannot write %s\n", name.c_str());
        if (fd >= 0) close(fd);
        return files_.back();
    }

private:
    std::string folder_;
    std::vector<std::string> files_;
};

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void versions(const char* seeds) {
    namespace t = parvello::testing;
    MadeFiles dir;
    t::PeShape plus;
    plus.plus = true;
    t::PeShape bare;
    bare.fixed_record = false;
    t::PeShape top;
    top.file_version_ms = 0xFFFF0000;
    top.file_version_ls = 0x0000FFFF;
    const struct {
        const char* name;
        t::HoledFile file;
    } made[] = {
        {"pe32", {t::build_pe().bytes}},
        {"pe32plus", {t::build_pe(plus).bytes}},
        {"no fixed record", {t::build_pe(bare).bytes}},
        {"parts 65535 0 0 65535", {t::build_pe(top).bytes}},
        {"a claim of 4 GB", t::build_huge_claim_pe()},
        {"a file past 4 GiB", t::build_past_4_gib_pe()},
        {"a tree scattered over 65535 sections", t::build_scattered_tree_pe(2047)},
    };
    int count = 0;
    std::vector<std::string> paths;
    for (const auto& m : made) {
        paths.push_back(dir.write(std::to_string(++count) + ".dll", m.file));
        version_of(paths.back().c_str(), m.name);
    }
    for (int nulls : {0x1, 0x6, 0xF}) version_of(paths[0].c_str(), "pe32, null slots " + std::to_string(nulls), nulls);
    version_of(dir.folder().c_str(), "a folder");
    version_of((dir.folder() + "/none").c_str(), "no such file");
    version_of("/bin/sh", "an ELF file");
    version_of("", "the empty path");
    version_of(nullptr, "a null path");
    if (seeds)
        for (const std::string& name : files_in(seeds)) version_of((std::string(seeds) + "/" + name).c_str(), name);
    // Every eighth PE file of Wine's, by name.
    for (const char* folder : {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"}) {
        std::vector<std::string> names = files_in(folder);
        for (std::size_t i = 0; i < names.size(); i += 8)
            version_of((std::string(folder) + "/" + names[i]).c_str(), std::string(folder) + "/" + names[i]);
    }
}

// The scheduler of the test runs for as long as both runs do; the other
// names run nowhere.
void programs() {
    const char* names[] = {"cupsd", "CUPSD", "/usr/sbin/cupsd", "C:\\cups\\cupsd", "cupsd.exe",
                           "parvello-runs-nowhere", "", "/"};
    for (const char* name : names) line("IsProgramRun", shown(name), std::to_string(IsProgramRun(name)));
    line("IsProgramRun", "null", std::to_string(IsProgramRun(nullptr)));
}

void paper() {
    const char* printers[] = {"ParvelloSample", "ParvelloLabels", "ParvelloOddSizes", "NoSuchPrinter", "", nullptr};
    for (const char* printer : printers) {
        std::string input = (printer ? shown(printer) : "null") + ", \"LPT1:\"";
        line("GetPrinterPaper", input, shown(GetPrinterPaper(printer, "LPT1:")));
        line("GetPrinterPaperDetails", input, shown(GetPrinterPaperDetails(printer, "LPT1:")));
    }
}

}  // namespace

int main(int argc, char** argv) {
    values();
    times();
    versions(argc > 1 ? argv[1] : nullptr);
    programs();
    paper();
    int missing = 0;
#define PARVELLO_EXPORT(name, ordinal, stack_bytes)                      \
    if (std::string(#name) != "getcupid" && !asked.count(#name)) {       \
        std::fprintf(stderr, "export_answers: no line for %s\n", #name); \
        ++missing;                                                       \
    }
#include "parvello_exports.inc"
#undef PARVELLO_EXPORT
    return missing ? 1 : 0;
}
