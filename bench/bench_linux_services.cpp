// libparvello.so over Linux's services against the plain alternative of
// each, measured in the same run:
//  - GetAppVersion on a large PE file, on one of the DLL's size and on a
//    50 MB PE whose resources lie at its end, against reading that whole
//    file once, and against a reader that knows where the version block
//    lies: it opens the file, reads its first 4 KiB and checks the headers'
//    marks, reads the block and takes the fixed record's version words;
//  - IsProgramRun with 2,000 extra processes against pgrep -x as a process;
//  - GetPrinterPaperDetails on queues of 1, 100 and 1,000 forms against one
//    plain libcups destination query with the same walk over the media
//    (bench_printers.h).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_printers.h"
#include "parvello.h"
#include "pe_builder.h"

// Google Benchmark runs each service call and its plain alternative as separately named
// benchmarks, and the ratios are worked out afterwards. main first sets up the print queues and
// the sleeping processes, since the benchmarks rely on both being there. RatioReporter collects
// the times under each benchmark's name while they run, and main then looks up the pairs by those
// same names. Renaming a benchmark or changing its arguments therefore means changing the lookups
// in main too.
extern char** environ;

namespace {

// Wine's PE files that have a version: the largest, and the one nearest in
// size to the 351 KB of Parvello.dll. PARVELLO_BENCH_PE names another for the
// second (Parvello.dll itself, say).
constexpr off_t dll_like_size = 350958;

// Finds both files in one pass over the folders and returns them as {largest, nearest}, the order
// pe_file indexes. Either is empty if nothing suitable turned up.
std::vector<std::string> pick_pe_files() {
    const char* folders[] = {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                             "/usr/lib/wine/i386-windows"};
    std::string largest, nearest;
    // nearest_gap means nothing until nearest is set, so the tests below check nearest.empty()
    // first.
    off_t largest_size = 0, nearest_gap = 0;
    for (const char* folder : folders) {
        DIR* dir = opendir(folder);
        if (!dir) continue;
        while (dirent* entry = readdir(dir)) {
            std::string path = std::string(folder) + "/" + entry->d_name;
            struct stat status;
            if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
            // The distance in bytes, either way: a file of 350,000 bytes has a gap of 958, and so
            // has one of 351,916.
            off_t gap = status.st_size > dll_like_size ? status.st_size - dll_like_size : dll_like_size - status.st_size;
            // Skips a file that would win neither place before paying for a version query. Both
            // comparisons are strict, so of two equal files the first one found stays.
            if (status.st_size <= largest_size && !(nearest.empty() || gap < nearest_gap)) continue;
            uint16_t part[4];
            if (GetAppVersion(path.c_str(), &part[0], &part[1], &part[2], &part[3]) != 1) continue;
            if (status.st_size > largest_size) {
                largest = path;
                largest_size = status.st_size;
            }
            if (nearest.empty() || gap < nearest_gap) {
                nearest = path;
                nearest_gap = gap;
            }
        }
        closedir(dir);
    }
    // The override is taken as given, without the version check the found files went through.
    if (const char* named = std::getenv("PARVELLO_BENCH_PE")) nearest = named;
    return {largest, nearest};
}

// A PE of 50 MB whose resource section lies past 50 MB of other sections'
// bytes (a hole in the file), in the temporary folder; removed at exit.
constexpr std::size_t large_pe_gap = 50u << 20;

std::string write_large_pe() {
    parvello::testing::BuiltPe pe = parvello::testing::build_pe();
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/parvello-bench-" + std::to_string(getpid()) + ".dll";
    pe.put32(pe.section + parvello::pe::section_raw_offset, static_cast<std::uint32_t>(pe.rsrc + large_pe_gap));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    bool written = pwrite(fd, pe.bytes.data(), pe.rsrc, 0) == static_cast<ssize_t>(pe.rsrc) &&
                   pwrite(fd, pe.bytes.data() + pe.rsrc, pe.bytes.size() - pe.rsrc,
                          static_cast<off_t>(pe.rsrc + large_pe_gap)) == static_cast<ssize_t>(pe.bytes.size() - pe.rsrc);
    close(fd);
    static std::string removed_at_exit;
    removed_at_exit = path;
    std::atexit([] { unlink(removed_at_exit.c_str()); });
    return written ? path : std::string();
}

// 0: the largest file; 1: the one of Parvello.dll's size; 2: the 50 MB PE.
const std::string& pe_file(int which) {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> picked = pick_pe_files();
        picked.push_back(write_large_pe());
        return picked;
    }();
    return files[static_cast<std::size_t>(which)];
}

// Where the file's version block lies, by another route: the first UTF-16
// "VS_VERSION_INFO" key of the file, whose block starts 6 bytes before it
// and holds its own length. What the floor reader knows beforehand.
struct KnownBlock {
    off_t at = -1;
    std::uint32_t size = 0;
    std::uint32_t record = 0;  // the fixed record's offset in the block
};

KnownBlock find_block(const std::string& path) {
    KnownBlock known;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return known;
    struct stat status;
    fstat(fd, &status);
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = pread(fd, &bytes[got], bytes.size() - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    static const char ascii[] = "VS_VERSION_INFO";
    std::string key;
    for (char ch : std::string(ascii, sizeof ascii)) key += std::string{ch, '\0'};
    std::size_t found = bytes.find(key);
    if (found == std::string::npos || found < 6) return known;
    known.at = static_cast<off_t>(found - 6);
    known.size = static_cast<unsigned char>(bytes[found - 6]) | static_cast<unsigned char>(bytes[found - 5]) << 8;
    known.record = static_cast<std::uint32_t>((6 + key.size() + 3) / 4 * 4);
    return known;
}

void BM_GetAppVersion(benchmark::State& state) {
    const std::string& file = pe_file(static_cast<int>(state.range(0)));
    if (file.empty()) return state.SkipWithError("no PE file with a version found");
    uint16_t part[4];
    for (auto _ : state) benchmark::DoNotOptimize(GetAppVersion(file.c_str(), &part[0], &part[1], &part[2], &part[3]));
    state.SetLabel(file);
}
BENCHMARK(BM_GetAppVersion)->Arg(0)->Arg(1)->Arg(2);

// The floor: one open and two reads, the headers' marks checked and the
// version words taken, the block's place known beforehand.
void BM_TwoReadFloor(benchmark::State& state) {
    const std::string& file = pe_file(static_cast<int>(state.range(0)));
    KnownBlock known = file.empty() ? KnownBlock{} : find_block(file);
    if (known.at < 0 || known.size < known.record + 16) return state.SkipWithError("no version block found");
    std::vector<unsigned char> block(known.size);
    unsigned char headers[4096];
    std::uint32_t words[2] = {0, 0};
    for (auto _ : state) {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t got = pread(fd, headers, sizeof headers, 0);
        std::uint32_t nt = got >= 64 ? parvello::read_le32(headers + 0x3C) : 0;
        bool pe = got >= 64 && headers[0] == 'M' && headers[1] == 'Z' && nt + 4 <= static_cast<std::uint32_t>(got) &&
                  std::memcmp(headers + nt, "PE\0\0", 4) == 0;
        if (pe && pread(fd, block.data(), block.size(), known.at) == static_cast<ssize_t>(block.size())) {
            words[0] = parvello::read_le32(block.data() + known.record + 8);
            words[1] = parvello::read_le32(block.data() + known.record + 12);
        }
        close(fd);
        benchmark::DoNotOptimize(words);
    }
    if (words[0] == 0 && words[1] == 0) state.SkipWithError("the floor found no version");
}
BENCHMARK(BM_TwoReadFloor)->Arg(0)->Arg(1)->Arg(2);

void BM_ReadWholeFile(benchmark::State& state) {
    const std::string& file = pe_file(static_cast<int>(state.range(0)));
    if (file.empty()) return state.SkipWithError("no PE file with a version found");
    struct stat status;
    stat(file.c_str(), &status);
    std::vector<char> bytes(static_cast<std::size_t>(status.st_size));
    for (auto _ : state) {
        int fd = open(file.c_str(), O_RDONLY);
        std::size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        close(fd);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * status.st_size);
}
BENCHMARK(BM_ReadWholeFile)->Arg(0)->Arg(1)->Arg(2);

// 2,000 sleeping children, there for the process-list benchmarks.
class Crowd {
public:
    // Stops at the first spawn that fails, so size() can be below count. The children sleep for
    // ten minutes unless killed earlier.
    explicit Crowd(int count) {
        char sleep_path[] = "/bin/sleep";
        char seconds[] = "600";
        char* argv[] = {sleep_path, seconds, nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid;
            if (posix_spawn(&pid, sleep_path, nullptr, nullptr, argv, environ) != 0) break;
            children_.push_back(pid);
        }
    }
    // Signals every child before waiting for the first, so they end together rather than in turn;
    // waitpid then clears the zombies.
    ~Crowd() {
        for (pid_t pid : children_) kill(pid, SIGKILL);
        for (pid_t pid : children_) waitpid(pid, nullptr, 0);
    }
    std::size_t size() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

// Benchmark functions receive only their State, so main publishes the crowd here. While it is
// null, the counter shows 0.
Crowd* crowd = nullptr;
// Within the 15 characters that pgrep -x can match.
const char absent[] = "parvello-absent";

// An absent name never ends the search early. The counter shows how many children were really
// started, not how many were asked for.
void BM_IsProgramRun(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(IsProgramRun(absent));
    state.counters["processes"] = static_cast<double>(crowd ? crowd->size() : 0);
}
BENCHMARK(BM_IsProgramRun)->Unit(benchmark::kMillisecond);

void BM_PgrepProcess(benchmark::State& state) {
    char pgrep[] = "pgrep";
    char exact[] = "-x";
    // sizeof counts the terminator: 15 characters and 1 make 16, so the copy is not cut.
    char name[sizeof absent];
    std::snprintf(name, sizeof name, "%s", absent);
    char* argv[] = {pgrep, exact, name, nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Sends the child's standard output to /dev/null; the parent's own output is untouched.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, pgrep, &quiet, nullptr, argv, environ) != 0) {
            state.SkipWithError("pgrep cannot be started");
            break;
        }
        int status;
        // Waiting for the exit puts the whole life of the process into the timing and leaves no
        // zombie behind. The status is not examined, as pgrep reports "no match" through a nonzero
        // one.
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&quiet);
}
BENCHMARK(BM_PgrepProcess)->Unit(benchmark::kMillisecond);

// The console's report, and each benchmark's ratio to its alternative:
// of the means, with the range the repetitions span.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each repetition's time per iteration in seconds, so 2.5 ms is stored as 0.0025 and
    // benchmarks with different units can be compared. Aggregate rows such as the mean are left
    // out, as they would count the same runs twice. The base class call still prints the usual
    // table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime() * unit(run.time_unit));
        ConsoleReporter::ReportRuns(runs);
    }
    void ratio(const char* what, const std::string& ours, const std::string& theirs) const {
        auto a = times_.find(ours), b = times_.find(theirs);
        // A benchmark that was filtered out or failed has no times, and its ratio is silently left
        // out.
        if (a == times_.end() || b == times_.end()) return;
        auto [a_low, a_high] = std::minmax_element(a->second.begin(), a->second.end());
        auto [b_low, b_high] = std::minmax_element(b->second.begin(), b->second.end());
        // The range pairs opposite extremes. With ours at 2 to 3 and theirs at 4 to 6, averaging
        // 2.5 and 5, it prints 0.5 (0.3333 to 0.75).
        std::printf("%s: %s / %s = %.4f (%.4f to %.4f over %zu and %zu runs; %.4g s against %.4g s)\n", what,
                    ours.c_str(), theirs.c_str(), mean(a->second) / mean(b->second), *a_low / *b_high,
                    *a_high / *b_low, a->second.size(), b->second.size(), mean(a->second), mean(b->second));
    }

private:
    static double mean(const std::vector<double>& values) {
        double sum = 0;
        for (double v : values) sum += v;
        // Never divides by zero: an entry in times_ is created together with its first value.
        return sum / static_cast<double>(values.size());
    }
    static double unit(benchmark::TimeUnit u) {
        switch (u) {
        case benchmark::kNanosecond: return 1e-9;
        case benchmark::kMicrosecond: return 1e-6;
        case benchmark::kMillisecond: return 1e-3;
        default: return 1;
        }
    }
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BenchPrinters printers;
    Crowd children(2000);
    crowd = &children;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* which : {"/0", "/1", "/2"}) {
        reporter.ratio("version query vs whole-file read", std::string("BM_GetAppVersion") + which,
                       std::string("BM_ReadWholeFile") + which);
        reporter.ratio("version query vs two-read floor", std::string("BM_GetAppVersion") + which,
                       std::string("BM_TwoReadFloor") + which);
    }
    reporter.ratio("process check vs pgrep -x", "BM_IsProgramRun", "BM_PgrepProcess");
    for (int forms : bench_form_counts) {
        std::string ours = "BM_GetPrinterPaperDetails/", theirs = "BM_PlainDestinationQuery/";
        ours += std::to_string(forms);
        theirs += std::to_string(forms);
        reporter.ratio("paper details vs plain destination query", ours, theirs);
    }
    benchmark::Shutdown();
    return 0;
}
