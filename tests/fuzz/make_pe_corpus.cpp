// Writes the seed corpus of the PE version fuzz target into a folder:
// well-formed PE32 and PE32+ files and a few with one structure broken.
#include <cstdio>
#include <string>

#include "pe_builder.h"

using parvello::testing::BuiltPe;
using parvello::testing::PeSpec;
using parvello::testing::build_pe;

static bool write(const std::string& folder, const std::string& name, const BuiltPe& pe) {
    FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(pe.bytes.data(), 1, pe.bytes.size(), out) == pe.bytes.size();
    return std::fclose(out) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pe_corpus FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    bool ok = true;
    for (bool plus : {false, true}) {
        std::string kind = plus ? "pe32plus" : "pe32";
        PeSpec spec;
        spec.plus = plus;
        ok &= write(folder, kind + "-version", build_pe(spec));
        spec.fixed_record = false;
        ok &= write(folder, kind + "-no-fixed-record", build_pe(spec));

        BuiltPe looped = build_pe({plus});
        looped.put32(looped.name_dir + 20, 0x80000000u);
        ok &= write(folder, kind + "-loop", looped);
        BuiltPe two_sections = build_pe({plus});
        two_sections.put16(two_sections.nt + 6, 2);
        ok &= write(folder, kind + "-two-sections", two_sections);
        BuiltPe long_root = build_pe({plus});
        long_root.put16(long_root.block, 0xFFFF);
        ok &= write(folder, kind + "-long-root", long_root);
    }
    if (!ok) std::fprintf(stderr, "make_pe_corpus: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
