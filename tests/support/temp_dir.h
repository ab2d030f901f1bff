// A folder of files for a test, removed with them when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "holed_file.h"
#include "temp_path.h"

namespace parvello::testing {

// Makes a fresh folder and records the path of each file handed out or written in it. The
// destructor walks that record, so a file a test creates by other means must get its name from
// path(name), or the folder stays behind.
class TempDir {
public:
    TempDir() {
        std::string pattern = temp_pattern("parvello-pe-XXXXXX");
        // mkdtemp fills in the X's within pattern itself, so pattern is then the folder's real
        // name.
        path_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempDir() {
        for (const std::string& file : files_) std::remove(file.c_str());
        // rmdir takes only an empty folder, hence after the files.
        rmdir(path_.c_str());
    }
    std::string write(const std::string& name, const std::vector<unsigned char>& bytes) {
        std::string file = path_ + "/" + name;
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out) {
            // An empty vector still leaves a file, of zero bytes.
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        files_.push_back(file);
        return file;
    }
    std::string write_holed(const std::string& name, const HoledFile& holed) {
        std::string file = path(name);
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Qualified, since the member of the same name hides the free function.
        bool written = fd >= 0 && testing::write_holed(fd, holed);
        if (fd >= 0) ::close(fd);
        EXPECT_TRUE(written) << file;
        return file;
    }
    std::string path(const std::string& name) {
        // Recorded before the file exists; removing one never made does nothing.
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

}  // namespace parvello::testing
