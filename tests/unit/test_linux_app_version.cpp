// GetAppVersion of libparvello.so over the PE files of the machine's Wine,
// of the Windows build and of an ELF file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "parvello.h"
#include "pe_builder.h"
#include "temp_dir.h"
#include "base/little_endian.h"

namespace {

// The version words by another route: the first UTF-16 "VS_VERSION_INFO"
// key of the file and the signature at the next 32-bit boundary of its
// header.
struct FoundVersion {
    // With all three false, a file that can't be opened or read looks the same as one with no
    // version. The key may be found without the record when the signature isn't at the computed
    // place.
    bool key = false, record = false, plus = false;
    uint32_t ms = 0, ls = 0;
};

// Does no range check, so the caller must make sure that four bytes exist from at onward.
uint32_t le32(const std::string& s, std::size_t at) {
    return parvello::read_le32(reinterpret_cast<const unsigned char*>(s.data() + at));
}

FoundVersion scan_version(const std::string& path) {
    std::string bytes;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        struct stat status;
        if (fstat(fileno(in), &status) == 0) {
            bytes.resize(static_cast<std::size_t>(status.st_size));
            // The second resize trims the buffer to what fread delivered, so the range checks
            // below work on bytes really read.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
        }
        std::fclose(in);
    }
    FoundVersion found;
    if (bytes.size() > 0x40) {
        // The dword at 0x3C is the offset of the PE signature. Its 4 bytes and the 20 of the file
        // header put the optional header's magic at nt + 24, where 0x20B marks PE32+.
        std::size_t nt = le32(bytes, 0x3C);
        if (nt + 26 < bytes.size())
            found.plus = parvello::read_le16(reinterpret_cast<const unsigned char*>(bytes.data() + nt + 24)) == 0x20B;
    }
    static const char ascii[] = "VS_VERSION_INFO";
    std::string key;
    // sizeof counts the closing null, so the key is 16 characters or 32 bytes, and a longer string
    // that merely starts with this text doesn't match.
    for (char ch : std::string(ascii, sizeof ascii)) key += std::string{ch, '\0'};
    std::size_t at = bytes.find(key);
    // Three 16-bit words (length, value length, type) stand before the key, so a match nearer the
    // start than 6 bytes has no header.
    if (at == std::string::npos || at < 6) return found;
    found.key = true;
    std::size_t header = at - 6;
    // Rounds up relative to the header, not to the file's start: 6 + 32 = 38 bytes, plus 3 is 41,
    // cut to 40, so the value lies at header + 40.
    std::size_t value = (at + key.size() - header + 3) / 4 * 4 + header;
    if (value + 16 <= bytes.size() && le32(bytes, value) == 0xFEEF04BD) {
        found.record = true;
        found.ms = le32(bytes, value + 8);
        found.ls = le32(bytes, value + 12);
    }
    return found;
}

// Takes every step-th name across the sorted list: 250 files with most = 120 give step 2 and 125
// candidates. A folder that can't be opened gives an empty list.
std::vector<std::string> wine_pe_files(const char* folder, std::size_t most) {
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 4 && (name.ends_with(".dll") || name.ends_with(".exe")))
                files.push_back(std::string(folder) + "/" + name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting keeps the sample the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<std::string> sample;
    std::size_t step = files.size() > most ? files.size() / most : 1;
    for (std::size_t i = 0; i < files.size(); i += step) {
        struct stat status;
        // scan_version loads a file whole, so files of 8 MiB and more are left out.
        if (stat(files[i].c_str(), &status) == 0 && status.st_size < (8 << 20)) sample.push_back(files[i]);
    }
    return sample;
}

TEST(LinuxGetAppVersion, AnswersTheVersionsOfWinesPeFiles) {
    const char* folders[] = {
        "/usr/lib/i386-linux-gnu/wine/i386-windows",
        "/usr/lib/i386-linux-gnu/wine/x86_64-windows",
        "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
        "/usr/lib/x86_64-linux-gnu/wine/i386-windows",
        "/usr/lib/wine/i386-windows",
        "/usr/lib/wine/x86_64-windows",
    };
    // Indexed by FoundVersion::plus: [0] counts PE32 files, [1] PE32+.
    int versions[2] = {0, 0}, without = 0;
    for (const char* folder : folders) {
        for (const std::string& file : wine_pe_files(folder, 120)) {
            FoundVersion expected = scan_version(file);
            // The filler shows whether a slot was written; a failed call must leave it as it was.
            uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
            int32_t answer = GetAppVersion(file.c_str(), &part[0], &part[1], &part[2], &part[3]);
            if (!expected.key) {
                EXPECT_EQ(answer, 0) << file;
                EXPECT_EQ(part[0], 0xBEEF) << file;
                ++without;
                continue;
            }
            // The key is there but the scan found no signature after it, so there is nothing to
            // compare the answer with.
            if (!expected.record) continue;
            EXPECT_EQ(answer, 1) << file;
            // Each dword holds two parts, the high word first: 0x00040047 is 4 and 71.
            EXPECT_EQ(part[0], expected.ms >> 16) << file;
            EXPECT_EQ(part[1], expected.ms & 0xFFFF) << file;
            EXPECT_EQ(part[2], expected.ls >> 16) << file;
            EXPECT_EQ(part[3], expected.ls & 0xFFFF) << file;
            ++versions[expected.plus];
        }
    }
    if (!versions[0] && !versions[1]) GTEST_SKIP() << "no Wine PE files found";
    EXPECT_GT(versions[0], 0) << "PE32 files with a version";
    EXPECT_GT(versions[1], 0) << "PE32+ files with a version";
    EXPECT_GT(without, 0) << "files without a version record";
    std::printf("%d PE32 and %d PE32+ files with a version, %d without\n", versions[0], versions[1], without);
}

TEST(LinuxGetAppVersion, ReadsParvelloDll) {
    const char* dll = PARVELLO_WINDOWS_DLL;
    if (access(dll, R_OK) != 0) GTEST_SKIP() << "no Windows build at " << dll;
    uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    EXPECT_EQ(GetAppVersion(dll, &part[0], &part[1], &part[2], &part[3]), 1);
    EXPECT_EQ(part[0], PARVELLO_VERSION_MAJOR);
    EXPECT_EQ(part[1], PARVELLO_VERSION_MINOR);
    EXPECT_EQ(part[2], PARVELLO_VERSION_PATCH);
    EXPECT_EQ(part[3], PARVELLO_VERSION_TWEAK);
}

// A sparse file past 4 GiB, the fixed record at the 4 GiB mark: its size
// and every offset reach the OS calls whole, in a 32-bit build too.
TEST(LinuxGetAppVersion, ReadsAFilePastFourGiB) {
    parvello::testing::HoledFile holed = parvello::testing::build_past_4_gib_pe();
    // Guards the test's premise: a smaller file would pass without any offset needing more than 32
    // bits.
    ASSERT_GT(holed.size(), std::uint64_t{1} << 32);
    parvello::testing::TempDir dir;
    std::string file = dir.write_holed("past-4-GiB.dll", holed);
    uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    EXPECT_EQ(GetAppVersion(file.c_str(), &part[0], &part[1], &part[2], &part[3]), 1);
    EXPECT_EQ(part[0], 4);
    EXPECT_EQ(part[1], 71);
    EXPECT_EQ(part[2], 300);
    EXPECT_EQ(part[3], 12);
}

// A null slot is a part not wanted; a null path answers 0.
TEST(LinuxGetAppVersion, SkipsNullSlots) {
    const char* dll = PARVELLO_WINDOWS_DLL;
    if (access(dll, R_OK) != 0) GTEST_SKIP() << "no Windows build at " << dll;
    const uint16_t parts[4] = {PARVELLO_VERSION_MAJOR, PARVELLO_VERSION_MINOR, PARVELLO_VERSION_PATCH,
                               PARVELLO_VERSION_TWEAK};
    for (int nulls : {0x1, 0x2, 0x4, 0x8, 0x6, 0xF}) {
        uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
        uint16_t* slot[4];
        for (int p = 0; p < 4; ++p) slot[p] = (nulls >> p) & 1 ? nullptr : &part[p];
        EXPECT_EQ(GetAppVersion(dll, slot[0], slot[1], slot[2], slot[3]), 1) << nulls;
        for (int p = 0; p < 4; ++p) EXPECT_EQ(part[p], slot[p] ? parts[p] : 0xBEEF) << nulls << " part " << p;
    }
    uint16_t part = 0xBEEF;
    EXPECT_EQ(GetAppVersion(nullptr, &part, &part, &part, &part), 0);
    EXPECT_EQ(part, 0xBEEF);
}

// A child that holds a write lease on a file, as a file server holds one
// for a client's lock, and on the lease's break gives it up, keeps a read
// lease, or does nothing (the kernel takes it back after
// /proc/sys/fs/lease-break-time, 45 s by default).
enum class LeaseHolder {
    gives_up,
    keeps_a_read_lease,
    holds_on
};

int held_lease = -1;
int lease_after_break = F_UNLCK;

void on_lease_break(int) {
    (void)fcntl(held_lease, F_SETLEASE, lease_after_break);
}

class LeasedFile {
public:
    LeasedFile(const std::string& path, LeaseHolder holder) {
        int ready[2];
        if (pipe(ready) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            held_lease = open(path.c_str(), O_RDONLY);
            lease_after_break = holder == LeaseHolder::gives_up ? F_UNLCK : F_RDLCK;
            struct sigaction action {};
            action.sa_handler = holder == LeaseHolder::holds_on ? SIG_IGN : on_lease_break;
            sigaction(SIGIO, &action, nullptr);
            char held = held_lease >= 0 && fcntl(held_lease, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &held, 1);
            for (;;) pause();
        }
        close(ready[1]);
        char held = 'n';
        held_ = child_ > 0 && read(ready[0], &held, 1) == 1 && held == 'y';
        close(ready[0]);
    }
    ~LeasedFile() {
        if (child_ <= 0) return;
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    bool held() const { return held_; }

private:
    pid_t child_ = -1;
    bool held_ = false;
};

double seconds_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A file under another process's write lease is read once the holder gives
// the lease up or keeps only a read lease; from a holder that does neither,
// the answer is 0 once the header's second has passed, long before the
// kernel would take the lease back.
TEST(LinuxGetAppVersion, ReadsALeasedFileOnceTheLeaseIsBroken) {
    parvello::testing::TempDir dir;
    std::string file = dir.write("leased.dll", parvello::testing::build_pe().bytes);
    struct Case {
        const char* name;
        LeaseHolder holder;
        int32_t answer;
    } cases[] = {{"gives the lease up", LeaseHolder::gives_up, 1},
                 {"keeps a read lease", LeaseHolder::keeps_a_read_lease, 1},
                 {"holds on", LeaseHolder::holds_on, 0}};
    for (const Case& c : cases) {
        LeasedFile leased(file, c.holder);
        if (!leased.held()) GTEST_SKIP() << "no write lease to be had: leases need the file's owner or CAP_LEASE";
        uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
        double start = seconds_now();
        EXPECT_EQ(GetAppVersion(file.c_str(), &part[0], &part[1], &part[2], &part[3]), c.answer) << c.name;
        std::printf("a holder that %s: answer %d after %.3f s\n", c.name, c.answer, seconds_now() - start);
        EXPECT_EQ(part[0], c.answer ? 4 : 0xBEEF) << c.name;
    }
}

TEST(LinuxGetAppVersion, AnElfFileHasNoVersion) {
    uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    EXPECT_EQ(GetAppVersion("/bin/sleep", &part[0], &part[1], &part[2], &part[3]), 0);
    EXPECT_EQ(part[0], 0xBEEF);
}

}  // namespace
