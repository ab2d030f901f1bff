// The paper catalogue over a printer that answers from memory, against a
// plain loop of snprintf writing the same detail lines into one buffer
// allocated beforehand. Items are paper forms, so the cost per form shows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "colliding_keywords.h"
#include "base/text_builder.h"
#include "formats/ppd_forms.h"
#include "base/heap.h"
#include "printing/paper_catalogue.h"

namespace {

using namespace parvello;

// Fill steps are one copy each, so what is measured is the catalogue's own work.
class MemoryPrinter final : public PrinterCapabilities {
public:
    explicit MemoryPrinter(std::size_t count)
        : count_(static_cast<std::int32_t>(count)), names_(count * 64), sizes_(count * 2), codes_(count) {
        for (std::size_t k = 0; k < count; ++k) {
            std::snprintf(&names_[k * 64], 64, "Form %zu x %zu mm", 50 + k % 400, 30 + k % 700);
            sizes_[k * 2] = static_cast<std::int32_t>(500 + k % 4000);
            sizes_[k * 2 + 1] = static_cast<std::int32_t>(300 + k % 7000);
            codes_[k] = static_cast<std::uint16_t>(k % 300 + 1);
        }
    }

    std::int32_t DeviceCapabilitiesA(const char*, const char*, PaperCapability capability, char* output,
                                     std::uint32_t output_entries) noexcept override {
        if (!output) return count_;
        std::size_t entries = std::min<std::size_t>(output_entries, static_cast<std::size_t>(count_));
        switch (capability) {
        case PaperCapability::paper_names: std::memcpy(output, names_.data(), entries * 64); break;
        case PaperCapability::paper_size: std::memcpy(output, sizes_.data(), entries * 8); break;
        case PaperCapability::paper_codes: std::memcpy(output, codes_.data(), entries * 2); break;
        }
        return count_;
    }

    std::int32_t count() const { return count_; }
    const char* name(std::size_t k) const { return &names_[k * 64]; }
    std::int32_t width(std::size_t k) const { return sizes_[k * 2]; }
    std::int32_t height(std::size_t k) const { return sizes_[k * 2 + 1]; }
    std::uint16_t code(std::size_t k) const { return codes_[k]; }

private:
    std::int32_t count_;
    std::vector<char> names_;
    std::vector<std::int32_t> sizes_;
    std::vector<std::uint16_t> codes_;
};

void BM_PaperNames(benchmark::State& state) {
    MemoryPrinter printer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        TextBuilder text(system_heap());
        bool built = build_paper_names(printer, "Sample", "", text);
        benchmark::DoNotOptimize(built);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PaperDetails(benchmark::State& state) {
    MemoryPrinter printer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        TextBuilder text(system_heap());
        bool built = build_paper_details(printer, "Sample", "", text);
        benchmark::DoNotOptimize(built);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same lines from the same data, with no queries, no scratch and no
// growing: the buffer is allocated once, outside the loop.
void BM_DetailsSnprintfBaseline(benchmark::State& state) {
    MemoryPrinter printer(static_cast<std::size_t>(state.range(0)));
    std::size_t count = static_cast<std::size_t>(printer.count());
    std::vector<char> buffer(count * (64 + 32) + 1);
    for (auto _ : state) {
        char* p = buffer.data();
        char* end = buffer.data() + buffer.size();
        for (std::size_t k = 0; k < count; ++k)
            p += std::snprintf(p, static_cast<std::size_t>(end - p), "%.64s\t%ld\t%ld\t%u\n", printer.name(k),
                               static_cast<long>(printer.width(k)), static_cast<long>(printer.height(k)),
                               static_cast<unsigned>(printer.code(k)));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A PPD's forms read from its text, sized in the reverse order of their
// invocations: the cost per form stays flat as the forms grow in number,
// and keywords chosen to collide in a hash table (second argument 1) cost
// what plain ones do.
void BM_ReadPpdForms(benchmark::State& state) {
    auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> keywords = state.range(1) ? testing::colliding_keywords(count) : std::vector<std::string>();
    for (std::size_t k = keywords.size(); k < count; ++k) keywords.push_back(std::string("K").append(std::to_string(k)));
    std::string ppd;
    for (std::size_t k = 0; k < count; ++k) ppd += "*PageSize " + keywords[k] + ": \"x\"\n";
    for (std::size_t k = count; k-- > 0;) ppd += "*PaperDimension " + keywords[k] + ": \"72 72\"\n";
    for (auto _ : state) {
        PpdForms forms(system_heap());
        bool read = forms.read(ppd.data(), ppd.size());
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(forms.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// At 10 000 forms the scratch and the text outgrow glibc's heap: each call
// then maps fresh pages, and the cost per form steps up once (it stays flat
// with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=268435456:glibc.malloc.trim_threshold=268435456).
BENCHMARK(BM_PaperNames)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PaperDetails)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_DetailsSnprintfBaseline)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ReadPpdForms)->Args({100, 0})->Args({10000, 0})->Args({100000, 0})->Args({50000, 0})->Args({50000, 1});

BENCHMARK_MAIN();
