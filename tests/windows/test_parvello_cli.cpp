// parvello.exe, the host program: answers with exit code 0, failure
// answers with 1 and a line that says so, bad command lines with 2 and one
// line with a hint.
#include <windows.h>

#include <cstring>
#include <string>

#include "cli_cases.h"
#include "parvello_test.h"
#include "parvello_version.h"

namespace {

struct Run {
    DWORD exit_code;
    std::string out;
    std::string err;
};

// The child's output goes to files rather than pipes: a helper process
// that the platform starts on the child's behalf may inherit a pipe and
// keep it open long after the child has ended.
HANDLE output_file(const char* temp_folder, const char* name, SECURITY_ATTRIBUTES* inherit, char* path,
                   DWORD access = GENERIC_READ | GENERIC_WRITE) {
    wsprintfA(path, "%sparvello-cli-%lu-%s.txt", temp_folder, GetCurrentProcessId(), name);
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

// What the child wrote, its lines ending in \n as they do natively.
std::string read_back(HANDLE file) {
    std::string text;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD read;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) text.append(buffer, read);
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

// The folder this test program lies in, beside the DLL and parvello.exe.
std::string own_folder() {
    char folder[MAX_PATH];
    GetModuleFileNameA(nullptr, folder, sizeof folder);
    *std::strrchr(folder, '\\') = '\0';
    return folder;
}

// parvello.exe of folder (by default its own beside this program). With
// writable_out false, stdout is a handle that every write fails on.
Run run_parvello(const char* arguments, bool writable_out = true, const std::string& in = own_folder()) {
    const char* folder = in.c_str();
    std::string command = std::string("\"") + folder + "\\parvello.exe\" " + arguments;

    char temp[MAX_PATH], out_path[MAX_PATH], err_path[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = output_file(temp, "out", &inherit, out_path, writable_out ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ);
    HANDLE err = output_file(temp, "err", &inherit, err_path);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    Run run = {0xdeadbeef, "", ""};
    // A start that fails (seen once under Wine on a loaded machine, the
    // program never run) is tried once more; the error is kept when both fail.
    bool started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &process);
    if (!started) {
        Sleep(100);
        started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &process);
    }
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exit_code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        run.out = read_back(out);
        run.err = read_back(err);
    } else {
        run.err = "CreateProcessA failed with error " + std::to_string(GetLastError());
    }
    CloseHandle(out);
    CloseHandle(err);
    DeleteFileA(out_path);
    DeleteFileA(err_path);
    return run;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

TEST_CASE("the command lines parvello answers alike everywhere") {
    for (const parvello_cli::Case& c : parvello_cli::cases) {
        INFO("parvello " << std::string(c.arguments));
        Run run = run_parvello(c.arguments);
        CHECK(run.exit_code == static_cast<DWORD>(c.exit_code));
        INFO("printed: " << run.out);
        INFO("said: " << run.err);
        if (c.exit_code == 2) {
            CHECK(run.out == "");
            // One line with a hint, not the whole usage.
            CHECK(run.err.find('\n') == run.err.size() - 1);
            CHECK(run.err.find("parvello --help") != std::string::npos);
        }
        if (c.match == parvello_cli::Match::whole) {
            CHECK(parvello_cli::matches(c.out, run.out));
            CHECK(parvello_cli::matches(c.err, run.err));
            continue;
        }
        if (c.exit_code != 2) {
            CHECK(first_line(run.out) == c.out);
        }
        if (c.exit_code == 0) CHECK(run.err == "");
        else CHECK(run.err.substr(0, std::strlen(c.err)) == c.err);
    }
}

TEST_CASE("output that cannot be written is said on stderr and exits 1") {
    for (const char* arguments : parvello_cli::unwritable) {
        INFO("parvello " << std::string(arguments));
        Run run = run_parvello(arguments, false);
        CHECK(run.exit_code == 1);
        INFO("said: " << run.err);
        CHECK(parvello_cli::matches(parvello_cli::unwritable_err, run.err));
    }
}

TEST_CASE("answers about the module beside it and the program itself") {
    static const struct {
        const char* arguments;
        const char* out;
    } cases[] = {
        {"GetAppVersion Parvello.dll", "1"},
        {"IsProgramRun parvello.exe", "1"},
    };
    for (const auto& c : cases) {
        INFO("parvello " << std::string(c.arguments));
        Run run = run_parvello(c.arguments);
        CHECK(run.exit_code == 0);
        CHECK(first_line(run.out) == c.out);
    }
    char parts[64];
    wsprintfA(parts, "%d %d %d %d", PARVELLO_VERSION_MAJOR, PARVELLO_VERSION_MINOR, PARVELLO_VERSION_PATCH,
              PARVELLO_VERSION_TWEAK);
    Run version = run_parvello("GetAppVersion Parvello.dll");
    INFO("GetAppVersion printed: " << version.out);
    CHECK(version.out.find(parts) != std::string::npos);
}

TEST_CASE("a DLL that does not load is explained: none there, or not one for this program") {
    char temp[MAX_PATH], folder[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    wsprintfA(folder, "%sparvello-load-%lu", temp, GetCurrentProcessId());
    REQUIRE(CreateDirectoryA(folder, nullptr));
    std::string exe = std::string(folder) + "\\parvello.exe", dll = std::string(folder) + "\\Parvello.dll";
    REQUIRE(CopyFileA((own_folder() + "\\parvello.exe").c_str(), exe.c_str(), FALSE));

    Run missing = run_parvello("dectohex 255", true, folder);
    INFO("said: " << missing.err);
    CHECK(missing.exit_code == 1);
    CHECK(parvello_cli::matches("parvello: cannot load Parvello.dll (error 126: not found; looked in *parvello-load-*, "
                                "the system folders and the PATH: put Parvello.dll beside parvello.exe)\n",
                                missing.err));

    // What the loader says of a DLL of the other size, and of any file that is no DLL for this process.
    HANDLE file = CreateFileA(dll.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, "not a DLL", 9, &written, nullptr);
    CloseHandle(file);
    Run wrong = run_parvello("dectohex 255", true, folder);
    INFO("said: " << wrong.err);
    CHECK(wrong.exit_code == 1);
    char expected[256];
    int bits = sizeof(void*) == 8 ? 64 : 32;
    wsprintfA(expected,
              "parvello: cannot load Parvello.dll (error 193: it is no DLL for this %d-bit parvello.exe, or the DLL of "
              "the other size: take the Parvello.dll of Parvello-%s-win%d.zip)\n",
              bits, PARVELLO_VERSION, bits);
    CHECK(wrong.err == expected);

    DeleteFileA(dll.c_str());
    DeleteFileA(exe.c_str());
    RemoveDirectoryA(folder);
}
