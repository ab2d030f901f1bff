// parvello.exe, the host program: answers, and one-line errors with a
// non-zero exit for bad command lines.
#include <windows.h>

#include <cstring>
#include <string>

#include "wintest.h"

namespace {

struct Run {
    DWORD exit_code;
    std::string out;
    std::string err;
};

// The child's output goes to files rather than pipes: a helper process
// that the platform starts on the child's behalf may inherit a pipe and
// keep it open long after the child has ended.
HANDLE output_file(const char* temp_folder, const char* name, SECURITY_ATTRIBUTES* inherit, char* path) {
    wsprintfA(path, "%sparvello-cli-%lu-%s.txt", temp_folder, GetCurrentProcessId(), name);
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::string read_back(HANDLE file) {
    std::string text;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD read;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) text.append(buffer, read);
    return text;
}

Run run_parvello(const char* arguments) {
    char folder[MAX_PATH];
    GetModuleFileNameA(nullptr, folder, sizeof folder);
    *std::strrchr(folder, '\\') = '\0';
    std::string command = std::string("\"") + folder + "\\parvello.exe\" " + arguments;

    char temp[MAX_PATH], out_path[MAX_PATH], err_path[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = output_file(temp, "out", &inherit, out_path);
    HANDLE err = output_file(temp, "err", &inherit, err_path);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    Run run = {0xdeadbeef, "", ""};
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exit_code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        run.out = read_back(out);
        run.err = read_back(err);
    }
    CloseHandle(out);
    CloseHandle(err);
    DeleteFileA(out_path);
    DeleteFileA(err_path);
    return run;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

void test_answers() {
    static const struct {
        const char* arguments;
        const char* out;
    } cases[] = {
        {"dectohex 255", "000000FF"},
        {"#6 -1", "FFFFFFFF"},
        {"dectohex 0x80000000", "80000000"},
        {"setstring2 4096", "4096"},
        {"GetAppVersion Parvello.dll", "1"},
        {"IsProgramRun parvello.exe", "1"},
        {"IsProgramRun no-such-program.exe", "0"},
    };
    for (const auto& c : cases) {
        Run run = run_parvello(c.arguments);
        ok(run.exit_code == 0, "parvello %s: exit code %lu, expected 0\n", c.arguments, run.exit_code);
        ok(first_line(run.out) == c.out, "parvello %s: printed \"%s\", expected \"%s\"\n", c.arguments,
           first_line(run.out).c_str(), c.out);
    }
    Run version = run_parvello("GetAppVersion Parvello.dll");
    ok(version.out.find("1 0 0 1") != std::string::npos, "GetAppVersion printed \"%s\", expected the slots 1 0 0 1\n",
       version.out.c_str());
}

void test_errors() {
    static const struct {
        const char* arguments;
        const char* message;  // the start of the first line on stderr
    } cases[] = {
        {"", "parvello: no export given"},
        {"nosuch 1", "parvello: unknown export 'nosuch'"},
        {"#13", "parvello: unknown export '#13'"},
        {"#", "parvello: unknown export '#'"},
        {"dectohex", "parvello: dectohex takes 1 argument: NUMBER, got 0"},
        {"GetPrinterPaper a", "parvello: GetPrinterPaper takes 2 arguments: PRINTER PORT, got 1"},
        {"getcupid x", "parvello: getcupid takes 0 arguments, got 1"},
        {"convert abc", "parvello: argument 1 of convert is not a 32-bit number: 'abc'"},
        {"pbcompress 1x", "parvello: argument 1 of pbcompress is not a 32-bit number: '1x'"},
        {"dectohex 99999999999", "parvello: argument 1 of dectohex is not a 32-bit number"},
        {"tour now", "parvello: tour takes no arguments"},
    };
    for (const auto& c : cases) {
        Run run = run_parvello(c.arguments);
        ok(run.exit_code == 2, "parvello %s: exit code %lu, expected 2\n", c.arguments, run.exit_code);
        std::string line = first_line(run.err);
        ok(line.compare(0, std::strlen(c.message), c.message) == 0, "parvello %s: said \"%s\", expected \"%s...\"\n",
           c.arguments, line.c_str(), c.message);
        ok(run.err.find("usage: parvello") != std::string::npos, "parvello %s: no usage shown\n", c.arguments);
        ok(run.out.empty(), "parvello %s: printed \"%s\" on stdout\n", c.arguments, run.out.c_str());
    }
}

void test_tour() {
    Run run = run_parvello("tour");
    ok(run.exit_code == 0, "parvello tour: exit code %lu\n", run.exit_code);
    static const char* const exports[] = {"GetAppVersion", "GetPrinterPaper", "GetPrinterPaperDetails",
                                          "IsProgramRun",  "convert",         "dectohex",
                                          "getcupid",      "pbcompress",      "pbdecompress",
                                          "setNewTime",    "setstring2",      "setstring"};
    for (int i = 0; i < 12; ++i) {
        char heading[64];
        wsprintfA(heading, "== #%d %s", i + 1, exports[i]);
        ok(run.out.find(heading) != std::string::npos, "the tour did not call %s\n", exports[i]);
    }
}

}  // namespace

int main() {
    test_answers();
    test_errors();
    test_tour();
    return wintest_summary();
}
