// The printer benchmarks of bench_linux_services: queues of 1, 100 and
// 1,000 forms on a private scheduler made for the run.
#pragma once

#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "parvello.h"
#include "temp_path.h"

constexpr int bench_form_counts[] = {1, 100, 1000};

inline std::string bench_queue(int forms) {
    return "ParvelloBench" + std::to_string(forms);
}

// The scheduler of scripts/test-printer.sh in a folder of its own, with one
// queue for each form count; CUPS_SERVER points at it for the whole run.
class BenchPrinters {
public:
    BenchPrinters() {
        std::string folder = parvello::testing::temp_pattern("parvello-bench-XXXXXX");
        if (!mkdtemp(folder.data())) return;
        dir_ = folder;
        if (!run("bash " PARVELLO_SOURCE_DIR "/scripts/test-printer.sh start " + dir_ + " >/dev/null")) return;
        std::string socket = output("bash " PARVELLO_SOURCE_DIR "/scripts/test-printer.sh socket " + dir_);
        setenv("CUPS_SERVER", socket.c_str(), 1);
        for (int forms : bench_form_counts) {
            std::string ppd = dir_ + "/" + bench_queue(forms) + ".ppd";
            write_ppd(ppd, forms);
            run("lpadmin -h " + socket + " -p " + bench_queue(forms) + " -E -v file:///dev/null -P " + ppd +
                " 2>/dev/null");
        }
    }
    ~BenchPrinters() {
        if (dir_.empty()) return;
        run("bash " PARVELLO_SOURCE_DIR "/scripts/test-printer.sh stop " + dir_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    BenchPrinters(const BenchPrinters&) = delete;
    BenchPrinters& operator=(const BenchPrinters&) = delete;

private:
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
    // The command's output, without its last newline.
    static std::string output(const std::string& command) {
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
            pclose(pipe);
        }
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // Forms as a driver's PPD lists them: the *PageSize choices, then the
    // regions, areas and dimensions of each; the tenth A4.
    static void write_ppd(const std::string& path, int forms) {
        std::ofstream out(path);
        out << "*PPD-Adobe: \"4.3\"\n*LanguageEncoding: ISOLatin1\n*NickName: \"Parvello Bench\"\n"
               "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: F0\n";
        auto dimension = [](int k) { return std::to_string(144 + k % 400) + " " + std::to_string(200 + k % 600); };
        auto keyword = [](int k) {
            std::string name = k == 9 ? "A4" : "F";
            if (k != 9) name += std::to_string(k);
            return name;
        };
        for (int k = 0; k < forms; ++k)
            out << "*PageSize " << keyword(k) << "/Form " << k << " of the bench: \"<</PageSize[" << dimension(k)
                << "]/ImageSize null>>setpagedevice\"\n";
        out << "*CloseUI: *PageSize\n";
        for (int k = 0; k < forms; ++k)
            out << "*ImageableArea " << keyword(k) << "/Form " << k << " of the bench: \"18 18 100 150\"\n";
        for (int k = 0; k < forms; ++k)
            out << "*PaperDimension " << keyword(k) << "/Form " << k << " of the bench: \"" << dimension(k) << "\"\n";
        out << "*DefaultResolution: 300dpi\n";
    }

    std::string dir_;
};

inline void BM_GetPrinterPaperDetails(benchmark::State& state) {
    std::string queue = bench_queue(static_cast<int>(state.range(0)));
    std::size_t lines = 0;
    for (auto _ : state) {
        const char* text = GetPrinterPaperDetails(queue.c_str(), "");
        lines = 0;
        for (const char* c = text; *c; ++c) lines += *c == '\n';
    }
    if (lines == 0) state.SkipWithError("no forms: the bench scheduler is not running");
    state.counters["forms"] = static_cast<double>(lines);
}
BENCHMARK(BM_GetPrinterPaperDetails)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// What one export call costs at the least by way of the destination's
// capabilities: a connection, the destination, its capabilities and a walk
// over its media with their localised names.
inline void BM_PlainDestinationQuery(benchmark::State& state) {
    std::string queue = bench_queue(static_cast<int>(state.range(0)));
    int media = 0;
    for (auto _ : state) {
        http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
        cups_dest_t* dest = http ? cupsGetNamedDest(http, queue.c_str(), nullptr) : nullptr;
        cups_dinfo_t* info = dest ? cupsCopyDestInfo(http, dest) : nullptr;
        media = info ? cupsGetDestMediaCount(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT) : 0;
        for (int k = 0; k < media; ++k) {
            cups_size_t size;
            if (cupsGetDestMediaByIndex(http, dest, info, k, CUPS_MEDIA_FLAGS_DEFAULT, &size))
                benchmark::DoNotOptimize(cupsLocalizeDestMedia(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size));
        }
        if (info) cupsFreeDestInfo(info);
        if (dest) cupsFreeDests(1, dest);
        if (http) httpClose(http);
    }
    if (media == 0) state.SkipWithError("no media: the bench scheduler is not running");
    state.counters["media"] = media;
}
BENCHMARK(BM_PlainDestinationQuery)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
