// The host queries through the exports of Parvello.dll: getcupid against the
// processor, GetAppVersion against the version API, IsProgramRun against
// this program and a child copy of it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpuid_expected.h"
#include "parvello_version.h"
#include "export_types.h"
#include "parvello_test.h"
#include "time_scale.h"

namespace {

using namespace parvello_exports;

using parvello_test::module_path;

struct Host : parvello_test::Dll {
    getcupid_fn getcupid = require<getcupid_fn>("getcupid");
    GetAppVersion_fn GetAppVersion = require<GetAppVersion_fn>("GetAppVersion");
    IsProgramRun_fn IsProgramRun = require<IsProgramRun_fn>("IsProgramRun");

    // The parts are preset to 0xBEEF, so that a slot left alone shows.
    int32_t app_version(const std::string& path, uint16_t (&part)[4]) const {
        for (uint16_t& p : part) p = 0xBEEF;
        return GetAppVersion(path.c_str(), &part[0], &part[1], &part[2], &part[3]);
    }
};

std::string text_or_null(const char* text) {
    return text ? text : "(null)";
}

std::string temp_path(const char* name) {
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(sizeof folder, folder);
    return std::string(folder, length < sizeof folder ? length : 0) + name;
}

const char* base_name(const std::string& path) {
    size_t slash = path.rfind('\\');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

TEST_CASE_FIXTURE(Host, "getcupid is the vendor and the identification registers of this processor") {
    const std::string got = text_or_null(getcupid());
    CHECK_EQ(got, cpuid_text_from_instructions());
    // Whatever the vendor: its text of up to 12 bytes, "-", 32 digits.
    constexpr std::size_t longest_vendor = 12, digits = 32;
    REQUIRE(got.size() >= 1 + digits);
    REQUIRE(got.size() <= longest_vendor + 1 + digits);
    CHECK_EQ(got[got.size() - digits - 1], '-');
    CHECK_EQ(got.find_first_not_of("0123456789ABCDEF", got.size() - digits), std::string::npos);
    CHECK_EQ(text_or_null(getcupid()), got);
}

// The file version as the version API itself gives it; false when the file
// has none.
bool read_version(const std::string& path, uint16_t (&part)[4]) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (!size) return false;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed)
        return false;
    const uint16_t parts[4] = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                               HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
    std::copy(parts, parts + 4, part);
    return true;
}

TEST_CASE_FIXTURE(Host, "GetAppVersion gives the file version the version API gives") {
    uint16_t got[4];
    std::string own = module_path(module());
    CAPTURE(own);
    CHECK_EQ(app_version(own, got), 1);
    CHECK_EQ(std::vector<uint16_t>(got, got + 4),
             std::vector<uint16_t>{PARVELLO_VERSION_MAJOR, PARVELLO_VERSION_MINOR, PARVELLO_VERSION_PATCH,
                                   PARVELLO_VERSION_TWEAK});

    char system[MAX_PATH];
    UINT length = GetSystemDirectoryA(system, sizeof system);
    for (const char* dll : {"kernel32.dll", "user32.dll", "version.dll", "ntdll.dll", "advapi32.dll"}) {
        std::string path = std::string(system, length) + "\\" + dll;
        CAPTURE(path);
        uint16_t want[4];
        if (!read_version(path, want)) {
            PARVELLO_SKIP(path << " has no version record");
            continue;
        }
        CHECK_EQ(app_version(path, got), 1);
        CHECK_EQ(std::vector<uint16_t>(got, got + 4), std::vector<uint16_t>(want, want + 4));
    }
}

TEST_CASE_FIXTURE(Host, "GetAppVersion answers 0 and leaves the parts alone for a file without a version") {
    char unique[64];
    std::snprintf(unique, sizeof unique, "parvello_version_%lu.txt", GetCurrentProcessId());
    std::string text_file = temp_path(unique);
    HANDLE file = CreateFileA(text_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    REQUIRE(file != INVALID_HANDLE_VALUE);
    DWORD written;
    WriteFile(file, "no version here\r\n", 17, &written, nullptr);
    CloseHandle(file);
    // A missing file, a text file and a program without a version record.
    for (const std::string& path : {temp_path("parvello_no_such_file.dll"), text_file, module_path(nullptr)}) {
        CAPTURE(path);
        uint16_t got[4];
        if (read_version(path, got)) {
            PARVELLO_SKIP(path << " has a version record");
            continue;
        }
        CHECK_EQ(app_version(path, got), 0);
        CHECK_EQ(std::vector<uint16_t>(got, got + 4), std::vector<uint16_t>(4, 0xBEEF));
    }
    DeleteFileA(text_file.c_str());
}

// A null slot is a part not wanted: the others are written, the answer is
// the same; a null path answers 0.
TEST_CASE_FIXTURE(Host, "GetAppVersion writes the parts whose slot is given") {
    const std::string own = module_path(module());
    const uint16_t parts[4] = {PARVELLO_VERSION_MAJOR, PARVELLO_VERSION_MINOR, PARVELLO_VERSION_PATCH,
                               PARVELLO_VERSION_TWEAK};
    for (int nulls : {0x1, 0x2, 0x4, 0x8, 0x9, 0xF}) {
        CAPTURE(nulls);
        uint16_t part[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
        uint16_t* slot[4];
        for (int p = 0; p < 4; ++p) slot[p] = (nulls >> p) & 1 ? nullptr : &part[p];
        CHECK_EQ(GetAppVersion(own.c_str(), slot[0], slot[1], slot[2], slot[3]), 1);
        for (int p = 0; p < 4; ++p) CHECK_EQ(part[p], slot[p] ? parts[p] : 0xBEEF);
    }
    uint16_t part = 0xBEEF;
    CHECK_EQ(GetAppVersion(nullptr, &part, &part, &part, &part), 0);
    CHECK_EQ(part, 0xBEEF);
}

// The stack below the caller filled with bytes that are no address: a
// callee that reads a slot of its frame it never wrote then reads these,
// not whatever an earlier call left there, which may happen to be harmless.
__attribute__((noinline)) void paint_stack() {
    volatile unsigned char fill[64 * 1024];
    for (std::size_t i = 0; i < sizeof fill; ++i) fill[i] = 0xFE;
}

// Wine's version functions go on with a name they never set when a path's
// UTF-16 form, with its terminator, passes 32,767 units (their conversion
// fails), and fault on it. In a double-byte code page a character of two
// bytes is one unit.
TEST_CASE_FIXTURE(Host, "GetAppVersion answers 0 for a path longer than any Windows path") {
    struct Case {
        std::size_t characters;
        bool double_byte;
    } cases[] = {{32766, false}, {32767, false}, {40002, false}, {65535, false}, {65536, false}, {1u << 20, false}, {20000, true}, {32766, true}, {32767, true}, {40000, true}};
    const bool double_byte_page = IsDBCSLeadByte(0xB1) != 0;
    for (const Case& c : cases) {
        if (c.double_byte && !double_byte_page) continue;
        CAPTURE(c.characters);
        CAPTURE(c.double_byte);
        // A folder of the temporary one and a name, one byte or two a character.
        std::string path = temp_path("");
        const std::size_t room = c.characters - path.size();
        path += c.double_byte ? std::string(room * 2, '\xB1') : std::string(room, 'v');
        if (c.double_byte)
            for (std::size_t i = path.size() - room * 2 + 1; i < path.size(); i += 2) path[i] = '\xA1';
        uint16_t got[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
        paint_stack();
        CHECK_EQ(GetAppVersion(path.c_str(), &got[0], &got[1], &got[2], &got[3]), 0);
        CHECK_EQ(std::vector<uint16_t>(got, got + 4), std::vector<uint16_t>(4, 0xBEEF));
    }
}

std::string swap_case(const char* text) {
    std::string swapped = text;
    for (char& c : swapped) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return swapped;
}

// A child copy of this program under a name of its own, waiting until ended.
struct Probe {
    std::string name, path;
    PROCESS_INFORMATION process{};
    bool running = false;
};

// The probe's file name ends in ending, then ".exe".
bool start_probe(Probe& probe, const char* ending = "") {
    char name[64], event_name[64];
    std::snprintf(name, sizeof name, "parvello_probe_%lu%s.exe", GetCurrentProcessId(), ending);
    std::snprintf(event_name, sizeof event_name, "parvello_probe_%lu_ready", GetCurrentProcessId());
    probe.name = name;
    probe.path = temp_path(name);
    if (!CopyFileA(module_path(nullptr).c_str(), probe.path.c_str(), FALSE)) return false;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event_name);
    std::string command = "\"" + probe.path + "\" wait " + event_name;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    probe.running = CreateProcessA(probe.path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &probe.process);
    bool started = probe.running && WaitForSingleObject(ready, parvello::testing::scaled(30000)) == WAIT_OBJECT_0;
    CloseHandle(ready);
    return started;
}

void end_probe(Probe& probe) {
    if (probe.running) {
        TerminateProcess(probe.process.hProcess, 0);
        WaitForSingleObject(probe.process.hProcess, parvello::testing::scaled(30000));
        CloseHandle(probe.process.hThread);
        CloseHandle(probe.process.hProcess);
        probe.running = false;
    }
}

int probe_wait(const char* event_name) {
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name);
    if (ready) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    // Ended by the parent; the time limit only guards against a parent that died.
    Sleep(parvello::testing::scaled(120000));
    return 0;
}

TEST_CASE_FIXTURE(Host, "IsProgramRun finds this program by base name or path, in any case") {
    std::string own = module_path(nullptr);
    const std::string names[] = {base_name(own), own, swap_case(base_name(own)), swap_case(own.c_str())};
    for (const std::string& name : names) {
        CAPTURE(name);
        CHECK_EQ(IsProgramRun(name.c_str()), 1);
    }
    char absent[64];
    std::snprintf(absent, sizeof absent, "parvello_absent_%lu_%lu.exe", GetCurrentProcessId(), GetTickCount());
    for (const char* name : {static_cast<const char*>(absent), "", static_cast<const char*>(nullptr)}) {
        CAPTURE(text_or_null(name));
        CHECK_EQ(IsProgramRun(name), 0);
    }
}

TEST_CASE_FIXTURE(Host, "IsProgramRun finds another program while it runs, and not after it ended") {
    Probe probe;
    if (!start_probe(probe)) {
        PARVELLO_SKIP("cannot start a probe process " << probe.path << ", error " << GetLastError());
        end_probe(probe);
        DeleteFileA(probe.path.c_str());
        return;
    }
    const std::string names[] = {base_name(probe.path), probe.path, swap_case(base_name(probe.path))};
    for (const std::string& name : names) {
        CAPTURE(name);
        CHECK_EQ(IsProgramRun(name.c_str()), 1);
    }
    end_probe(probe);
    CHECK_EQ(IsProgramRun(base_name(probe.path)), 0);
    // The image may stay mapped for a moment after the process has ended.
    for (int i = 0; i < 50 && !DeleteFileA(probe.path.c_str()); ++i) Sleep(100);
}

// Under LANG=zh_CN.UTF-8 Wine's ANSI code page is 936, where 0xB1 0x5C and
// 0xC4 0x5C are characters; in 1252 each is a letter and a backslash.
TEST_CASE_FIXTURE(Host, "IsProgramRun cuts names only at a backslash that is no part of a double-byte character") {
    char expected[16];
    if (GetEnvironmentVariableA("PARVELLO_EXPECT_ACP", expected, sizeof expected) &&
        GetACP() != static_cast<UINT>(std::strtoul(expected, nullptr, 10))) {
        PARVELLO_SKIP("the ANSI code page is " << GetACP() << ", not " << expected << ": no such locale here");
        return;
    }
    const bool double_byte = IsDBCSLeadByte(0xB1) && IsDBCSLeadByte(0xC4);
    MESSAGE("ANSI code page " << GetACP() << std::string(double_byte ? ", double-byte" : ""));
    Probe plain;
    if (!start_probe(plain)) {
        PARVELLO_SKIP("cannot start a probe process " << plain.path << ", error " << GetLastError());
    } else {
        // One character and the name, or a folder and the name.
        const std::string after_character = "\xB1\\" + plain.name;
        CHECK_EQ(IsProgramRun(after_character.c_str()), double_byte ? 0 : 1);
    }
    end_probe(plain);
    for (int i = 0; i < 50 && !DeleteFileA(plain.path.c_str()); ++i) Sleep(100);
    if (!double_byte) return;

    // Two programs whose names end in different such characters.
    Probe ending;
    if (!start_probe(ending, "_\xC4\\")) {
        PARVELLO_SKIP("cannot start a probe process " << ending.path << ", error " << GetLastError());
    } else {
        std::string other = ending.name;
        other[other.find('\xC4')] = '\xB1';
        CHECK_EQ(IsProgramRun(ending.name.c_str()), 1);
        CHECK_EQ(IsProgramRun(ending.path.c_str()), 1);
        CHECK_EQ(IsProgramRun(other.c_str()), 0);
    }
    end_probe(ending);
    for (int i = 0; i < 50 && !DeleteFileA(ending.path.c_str()); ++i) Sleep(100);
}

}  // namespace

// This program is also the probe: a copy of it started with "wait EVENT".
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "wait") == 0) return probe_wait(argv[2]);
    return parvello_test::run(argc, argv);
}
