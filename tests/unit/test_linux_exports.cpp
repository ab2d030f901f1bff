// The exports of libparvello.so over the machine's own services.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include "cpuid_expected.h"
#endif

#include "own_process_name.h"
#include "parvello.h"
#include "platform/little_endian.h"
#include "sleeper.h"

namespace {

using parvello::testing::Sleeper;

TEST(LinuxIsProgramRun, FindsAProcessByItsLongNameWhileItRuns) {
    const std::string name = "parvello-sleeper-" + std::to_string(getpid()) + ".bin";
    ASSERT_GT(name.size(), 15u);
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    const std::string other_folder = "C:\\Apps\\" + name;
    {
        Sleeper sleeper(name);
        ASSERT_TRUE(sleeper.started());
        EXPECT_EQ(IsProgramRun(name.c_str()), 1) << name;
        EXPECT_EQ(IsProgramRun(upper.c_str()), 1) << upper;
        EXPECT_EQ(IsProgramRun(other_folder.c_str()), 1) << other_folder;
        // /proc marks the link of a removed executable; the name is still the name.
        sleeper.remove_executable();
        EXPECT_EQ(IsProgramRun(name.c_str()), 1) << name << " after its file was removed";
        EXPECT_EQ(IsProgramRun(name.substr(0, 15).c_str()), 0) << "the 15 characters that comm keeps";
        sleeper.stop();
        EXPECT_EQ(IsProgramRun(name.c_str()), 0) << name << " after it ended";
    }
    EXPECT_EQ(IsProgramRun(own_process_name().c_str()), 1) << "the test program itself, " << own_process_name();
    EXPECT_EQ(IsProgramRun(""), 0);
    EXPECT_EQ(IsProgramRun(nullptr), 0);
}

// Asked by a user who cannot read the executable link of another user's
// process: the name is whole from argv[0], and the 15 bytes comm keeps are
// no name of their own.
TEST(LinuxIsProgramRun, FindsAnotherUsersProcessByItsWholeName) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as root and ask as nobody";
    const std::string name = "parvello-root-sleeper-" + std::to_string(getpid());
    Sleeper sleeper(name);
    ASSERT_TRUE(sleeper.started());
    const std::string prefix = name.substr(0, 15);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        int answers = IsProgramRun(name.c_str()) | IsProgramRun(prefix.c_str()) << 1;
        _exit(answers);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "cannot become nobody";
    EXPECT_EQ(WEXITSTATUS(status) & 1, 1) << name << " asked as nobody";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << prefix << " asked as nobody";
}

// A child that ended and is not reaped has no executable link and no
// argv[0] left, only its comm, cut to 15 bytes.
TEST(LinuxIsProgramRun, TheCutNameOfAZombieIsNoName) {
    const std::string name = "parvello-zombie-" + std::to_string(getpid());
    Sleeper zombie(name, "/bin/true", "", false);
    ASSERT_TRUE(zombie.started());
    ASSERT_TRUE(zombie.becomes_zombie());
    EXPECT_EQ(IsProgramRun(name.substr(0, 15).c_str()), 0) << "the 15 bytes of a zombie's comm";
}

#if defined(__i386__) || defined(__x86_64__)
TEST(LinuxGetcupid, IsTheTextOfThisProcessorsCpuid) {
    std::string expected = cpuid_text_from_instructions();
    std::string got = getcupid();
    // The stepping bits of leaf 1 do not change between two calls; the
    // APIC id in EBX, which could, is not part of the text.
    // Nothing else is compared: under valgrind the instruction answers for
    // valgrind's own processor, not the one /proc/cpuinfo names.
    EXPECT_EQ(got, expected);
}
#endif

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST(LinuxSetNewTime, FollowsTheTimeZoneByItsName) {
    struct Case {
        const char* zone;
        int32_t expected;  // 1999-12-25 00:00:00 local
    } cases[] = {
        {"UTC", 946080000},
        {"America/New_York", 946080000 + 5 * 3600},
        {"Australia/Sydney", 946080000 - 11 * 3600},
    };
    for (const Case& c : cases) {
        std::string file = std::string("/usr/share/zoneinfo/") + c.zone;
        if (access(file.c_str(), R_OK) != 0) {
            ADD_FAILURE() << "no time zone data for " << c.zone;
            continue;
        }
        ScopedTimeZone zone(c.zone);
        int32_t slot = static_cast<int32_t>(0xdeadbeef);
        EXPECT_EQ(setNewTime(&slot), &slot) << c.zone;
        EXPECT_EQ(slot, c.expected) << c.zone;
    }
}

// The version words by another route: the first UTF-16 "VS_VERSION_INFO"
// key of the file and the signature at the next 32-bit boundary of its
// header.
struct FoundVersion {
    bool key = false, record = false, plus = false;
    uint32_t ms = 0, ls = 0;
};

uint32_t le32(const std::string& s, std::size_t at) {
    return parvello::read_le32(reinterpret_cast<const unsigned char*>(s.data() + at));
}

FoundVersion scan_version(const std::string& path) {
    std::string bytes;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        struct stat status;
        if (fstat(fileno(in), &status) == 0) {
            bytes.resize(static_cast<std::size_t>(status.st_size));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
        }
        std::fclose(in);
    }
    FoundVersion found;
    if (bytes.size() > 0x40) {
        std::size_t nt = le32(bytes, 0x3C);
        if (nt + 26 < bytes.size())
            found.plus = parvello::read_le16(reinterpret_cast<const unsigned char*>(bytes.data() + nt + 24)) == 0x20B;
    }
    static const char ascii[] = "VS_VERSION_INFO";
    std::string key;
    for (char ch : std::string(ascii, sizeof ascii)) key += std::string{ch, '\0'};
    std::size_t at = bytes.find(key);
    if (at == std::string::npos || at < 6) return found;
    found.key = true;
    std::size_t header = at - 6;
    std::size_t value = (at + key.size() - header + 3) / 4 * 4 + header;
    if (value + 16 <= bytes.size() && le32(bytes, value) == 0xFEEF04BD) {
        found.record = true;
        found.ms = le32(bytes, value + 8);
        found.ls = le32(bytes, value + 12);
    }
    return found;
}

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
    std::sort(files.begin(), files.end());
    std::vector<std::string> sample;
    std::size_t step = files.size() > most ? files.size() / most : 1;
    for (std::size_t i = 0; i < files.size(); i += step) {
        struct stat status;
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
    int versions[2] = {0, 0}, without = 0;
    for (const char* folder : folders) {
        for (const std::string& file : wine_pe_files(folder, 120)) {
            FoundVersion expected = scan_version(file);
            uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
            int32_t answer = GetAppVersion(file.c_str(), &part[0], &part[1], &part[2], &part[3]);
            if (!expected.key) {
                EXPECT_EQ(answer, 0) << file;
                EXPECT_EQ(part[0], 0xBEEF) << file;
                ++without;
                continue;
            }
            if (!expected.record) continue;
            EXPECT_EQ(answer, 1) << file;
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
    EXPECT_EQ(part[0], 1);
    EXPECT_EQ(part[1], 0);
    EXPECT_EQ(part[2], 0);
    EXPECT_EQ(part[3], 1);
}

TEST(LinuxGetAppVersion, AnElfFileHasNoVersion) {
    uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    EXPECT_EQ(GetAppVersion("/bin/sleep", &part[0], &part[1], &part[2], &part[3]), 0);
    EXPECT_EQ(part[0], 0xBEEF);
}

}  // namespace
