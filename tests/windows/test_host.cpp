// The host queries through the exports of Parvello.dll: getcupid against the
// processor, GetAppVersion against the version API, IsProgramRun against
// this program and a child copy of it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpuid_expected.h"
#include "wintest.h"

namespace {

using CpuidTextFn = const char*(__stdcall*)();
using AppVersionFn = int32_t(__stdcall*)(const char*, uint16_t*, uint16_t*, uint16_t*, uint16_t*);
using ProgramRunFn = int32_t(__stdcall*)(const char*);

CpuidTextFn p_getcupid;
AppVersionFn p_GetAppVersion;
ProgramRunFn p_IsProgramRun;

std::string module_path(HMODULE module) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, length < sizeof path ? length : 0);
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

void test_getcupid() {
    std::string expected = cpuid_text_from_instructions();
    const char* first = p_getcupid();
    ok(first && expected == first, "getcupid is %s, expected %s\n", first ? first : "(null)", expected.c_str());
    ok(first && std::strlen(first) == 45, "getcupid has %u characters, expected 45\n",
       first ? (unsigned)std::strlen(first) : 0u);
    const char* second = p_getcupid();
    ok(second && expected == second, "second getcupid is %s, expected %s\n", second ? second : "(null)",
       expected.c_str());
}

struct Version {
    uint16_t part[4];
};

// The file version as the version API itself gives it; false when the file
// has none.
bool read_version(const std::string& path, Version& version) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (!size) return false;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed)
        return false;
    version = {{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                LOWORD(fixed->dwFileVersionLS)}};
    return true;
}

int32_t app_version(const std::string& path, Version& version) {
    for (uint16_t& part : version.part) part = 0xBEEF;
    return p_GetAppVersion(path.c_str(), &version.part[0], &version.part[1], &version.part[2], &version.part[3]);
}

void test_GetAppVersion(HMODULE parvello) {
    Version got;
    std::string own = module_path(parvello);
    int32_t answer = app_version(own, got);
    ok(answer == 1, "GetAppVersion(%s) answered %ld, expected 1\n", own.c_str(), (long)answer);
    ok(got.part[0] == 1 && got.part[1] == 0 && got.part[2] == 0 && got.part[3] == 1,
       "Parvello.dll is version %u.%u.%u.%u, expected 1.0.0.1\n", got.part[0], got.part[1], got.part[2],
       got.part[3]);

    char system[MAX_PATH];
    UINT length = GetSystemDirectoryA(system, sizeof system);
    const char* system_dlls[] = {"kernel32.dll", "user32.dll", "version.dll", "ntdll.dll", "advapi32.dll"};
    for (const char* dll : system_dlls) {
        std::string path = std::string(system, length) + "\\" + dll;
        Version want;
        if (!read_version(path, want)) {
            skip("%s has no version record\n", path.c_str());
            continue;
        }
        answer = app_version(path, got);
        ok(answer == 1, "GetAppVersion(%s) answered %ld, expected 1\n", path.c_str(), (long)answer);
        for (int i = 0; i < 4; ++i)
            ok(got.part[i] == want.part[i], "%s part %d is %u, expected %u\n", dll, i + 1, got.part[i],
               want.part[i]);
    }

    // A missing file, a text file and a program without a version record.
    char unique[64];
    std::snprintf(unique, sizeof unique, "parvello_version_%lu.txt", GetCurrentProcessId());
    std::string text_file = temp_path(unique);
    HANDLE file = CreateFileA(text_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(file, "no version here\r\n", 17, &written, nullptr);
        CloseHandle(file);
    }
    std::string without[] = {temp_path("parvello_no_such_file.dll"), text_file, module_path(nullptr)};
    for (size_t i = 0; i < sizeof without / sizeof *without; ++i) {
        Version none;
        if (read_version(without[i], none)) {
            skip("%s has a version record\n", without[i].c_str());
            continue;
        }
        answer = app_version(without[i], got);
        ok(answer == 0, "%u: GetAppVersion(%s) answered %ld, expected 0\n", (unsigned)i, without[i].c_str(),
           (long)answer);
        for (int p = 0; p < 4; ++p)
            ok(got.part[p] == 0xBEEF, "%u: part %d is %04x, expected beef untouched\n", (unsigned)i, p + 1,
               got.part[p]);
    }
    DeleteFileA(text_file.c_str());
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
    std::string path;
    PROCESS_INFORMATION process{};
    bool running = false;
};

bool start_probe(Probe& probe) {
    char name[64], event_name[64];
    std::snprintf(name, sizeof name, "parvello_probe_%lu.exe", GetCurrentProcessId());
    std::snprintf(event_name, sizeof event_name, "parvello_probe_%lu_ready", GetCurrentProcessId());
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
    bool started = probe.running && WaitForSingleObject(ready, 30000) == WAIT_OBJECT_0;
    CloseHandle(ready);
    return started;
}

void end_probe(Probe& probe) {
    if (probe.running) {
        TerminateProcess(probe.process.hProcess, 0);
        WaitForSingleObject(probe.process.hProcess, 30000);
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
    Sleep(120000);
    return 0;
}

void test_IsProgramRun() {
    std::string own = module_path(nullptr);
    const std::string names[] = {base_name(own), own, swap_case(base_name(own)), swap_case(own.c_str())};
    for (size_t i = 0; i < sizeof names / sizeof *names; ++i) {
        int32_t answer = p_IsProgramRun(names[i].c_str());
        ok(answer == 1, "%u: IsProgramRun(%s) answered %ld, expected 1\n", (unsigned)i, names[i].c_str(),
           (long)answer);
    }

    char absent[64];
    std::snprintf(absent, sizeof absent, "parvello_absent_%lu_%lu.exe", GetCurrentProcessId(), GetTickCount());
    const char* no_process[] = {absent, "", nullptr};
    for (size_t i = 0; i < sizeof no_process / sizeof *no_process; ++i) {
        int32_t answer = p_IsProgramRun(no_process[i]);
        ok(answer == 0, "%u: IsProgramRun(%s) answered %ld, expected 0\n", (unsigned)i,
           no_process[i] ? no_process[i] : "(null)", (long)answer);
    }

    Probe probe;
    if (!start_probe(probe)) {
        skip("cannot start a probe process %s, error %lu\n", probe.path.c_str(), GetLastError());
        end_probe(probe);
        DeleteFileA(probe.path.c_str());
        return;
    }
    const std::string probe_names[] = {base_name(probe.path), probe.path, swap_case(base_name(probe.path))};
    for (size_t i = 0; i < sizeof probe_names / sizeof *probe_names; ++i) {
        int32_t answer = p_IsProgramRun(probe_names[i].c_str());
        ok(answer == 1, "%u: IsProgramRun(%s) while it runs answered %ld, expected 1\n", (unsigned)i,
           probe_names[i].c_str(), (long)answer);
    }
    end_probe(probe);
    int32_t answer = p_IsProgramRun(base_name(probe.path));
    ok(answer == 0, "IsProgramRun(%s) after it ended answered %ld, expected 0\n", base_name(probe.path),
       (long)answer);
    // The image may stay mapped for a moment after the process has ended.
    for (int i = 0; i < 50 && !DeleteFileA(probe.path.c_str()); ++i) Sleep(100);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "wait") == 0) return probe_wait(argv[2]);

    HMODULE module = load_parvello();
    if (!ok(module != nullptr, "cannot load Parvello.dll, error %lu\n", GetLastError())) return wintest_summary();
    p_getcupid = get_export<CpuidTextFn>(module, "getcupid");
    p_GetAppVersion = get_export<AppVersionFn>(module, "GetAppVersion");
    p_IsProgramRun = get_export<ProgramRunFn>(module, "IsProgramRun");
    if (ok(p_getcupid && p_GetAppVersion && p_IsProgramRun, "host query exports missing\n")) {
        test_getcupid();
        test_GetAppVersion(module);
        test_IsProgramRun();
    }
    FreeLibrary(module);
    return wintest_summary();
}
