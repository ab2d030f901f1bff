// Writes the seed corpus of the PE version fuzz target into a folder:
// well-formed PE32 and PE32+ files, a few with one structure broken, and
// two whose headers claim far more than they hold (the sparse files of the
// reader's bounds tests, their hole left out). tests/fuzz/corpus holds its
// output.
#include <cstdio>
#include <string>
#include <vector>

#include "pe_builder.h"

using parvello::testing::BuiltPe;
using parvello::testing::PeShape;
using parvello::testing::build_pe;

static bool write(const std::string& folder, const std::string& name, const std::vector<unsigned char>& bytes) {
    FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

static bool write(const std::string& folder, const std::string& name, const BuiltPe& pe) {
    return write(folder, name, pe.bytes);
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
        PeShape shape;
        shape.plus = plus;
        ok &= write(folder, kind + "-version", build_pe(shape));
        shape.fixed_record = false;
        ok &= write(folder, kind + "-no-fixed-record", build_pe(shape));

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
    // A resource that claims nearly 4 GB.
    ok &= write(folder, "huge-claim", parvello::testing::build_huge_claim_pe().bytes);
    // 256 runs of directory entries, each in a section of its own behind
    // 65,000 empty ones that are not there.
    ok &= write(folder, "scattered-tree", parvello::testing::build_scattered_tree_pe(256).bytes);
    if (!ok) std::fprintf(stderr, "make_pe_corpus: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
