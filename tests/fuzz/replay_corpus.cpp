// Runs every file of the given folders through the fuzz target once: the
// regression corpus, replayed by the tests without libFuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Each regular file directly inside the named folders is read whole into memory and handed to the
// fuzz target, one call per file. The target's result is ignored, so a bad input shows itself only
// by ending the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        DIR* dir = opendir(argv[i]);
        if (!dir) {
            std::fprintf(stderr, "replay_corpus: cannot read %s\n", argv[i]);
            return 1;
        }
        while (dirent* entry = readdir(dir)) {
            std::string path = std::string(argv[i]) + "/" + entry->d_name;
            struct stat status;
            // Passes over "." and "..", which readdir also lists, and subfolders, so nothing is
            // replayed recursively.
            if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
            std::ifstream in(path, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++files;
        }
        closedir(dir);
    }
    std::printf("%d files replayed\n", files);
    // A run that replayed nothing fails, so an empty folder or a missing argument cannot pass for
    // success.
    return files > 0 ? 0 : 1;
}
