// parvello.exe, the host program: answers with exit code 0, failure
// answers with 1 and a line that says so, bad command lines with 2 and one
// line with a hint.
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

void test_help_and_version() {
    static const char* const helps[] = {"--help", "-h"};
    for (const char* arguments : helps) {
        Run run = run_parvello(arguments);
        ok(run.exit_code == 0, "parvello %s: exit code %lu, expected 0\n", arguments, run.exit_code);
        ok(run.out.compare(0, 16, "usage: parvello ") == 0 && run.out.find("#12 setstring") != std::string::npos,
           "parvello %s: printed \"%s\", expected the usage\n", arguments, run.out.c_str());
        ok(run.err.empty(), "parvello %s: said \"%s\" on stderr\n", arguments, run.err.c_str());
    }
    // The program's version and the DLL's version record come from one
    // place: they agree.
    Run version = run_parvello("--version");
    Run record = run_parvello("GetAppVersion Parvello.dll");
    std::string parts = record.out.substr(record.out.find('\n') + 1);
    for (char& c : parts) c = c == ' ' ? '.' : c;
    ok(version.exit_code == 0, "parvello --version: exit code %lu\n", version.exit_code);
    ok(first_line(version.out) == first_line(parts) && !parts.empty(),
       "parvello --version printed \"%s\", the DLL's version record is %s\n", first_line(version.out).c_str(),
       first_line(parts).c_str());
}

// A failure answer is printed as ever, said on stderr, and exits 1.
void test_failure_answers() {
    static const struct {
        const char* arguments;
        const char* out;
        const char* message;
    } cases[] = {
        {"GetAppVersion no-such-file.dll", "0", "parvello: GetAppVersion answered 0"},
        {"GetPrinterPaper NoSuchParvelloPrinter LPT1:", "", "parvello: no paper forms"},
        {"#3 NoSuchParvelloPrinter \"\"", "", "parvello: no paper forms"},
    };
    for (const auto& c : cases) {
        Run run = run_parvello(c.arguments);
        ok(run.exit_code == 1, "parvello %s: exit code %lu, expected 1\n", c.arguments, run.exit_code);
        ok(first_line(run.out) == c.out, "parvello %s: printed \"%s\", expected \"%s\"\n", c.arguments,
           first_line(run.out).c_str(), c.out);
        ok(run.err.compare(0, std::strlen(c.message), c.message) == 0, "parvello %s: said \"%s\", expected \"%s...\"\n",
           c.arguments, run.err.c_str(), c.message);
    }
}

void test_errors() {
    static const struct {
        const char* arguments;
        const char* message;  // the start of the line on stderr
    } cases[] = {
        {"", "parvello: no export given"},
        {"nosuch 1", "parvello: unknown export 'nosuch'"},
        {"#13", "parvello: unknown export '#13'"},
        {"#", "parvello: unknown export '#'"},
        {"--nosuch", "parvello: unknown export '--nosuch'"},
        {"dectohex", "parvello: dectohex takes 1 argument: NUMBER, got 0"},
        {"GetPrinterPaper a", "parvello: GetPrinterPaper takes 2 arguments: PRINTER PORT, got 1"},
        {"getcupid x", "parvello: getcupid takes 0 arguments, got 1"},
        {"convert abc", "parvello: argument 1 of convert is not a 32-bit number: 'abc'"},
        {"pbcompress 1x", "parvello: argument 1 of pbcompress is not a 32-bit number: '1x'"},
        {"dectohex 99999999999", "parvello: argument 1 of dectohex is not a 32-bit number"},
        {"tour now", "parvello: tour takes no arguments"},
        {"printers now", "parvello: printers takes no arguments"},
    };
    for (const auto& c : cases) {
        Run run = run_parvello(c.arguments);
        ok(run.exit_code == 2, "parvello %s: exit code %lu, expected 2\n", c.arguments, run.exit_code);
        ok(run.err.compare(0, std::strlen(c.message), c.message) == 0, "parvello %s: said \"%s\", expected \"%s...\"\n",
           c.arguments, run.err.c_str(), c.message);
        // One line with a hint, not the whole usage.
        ok(run.err.find('\n') == run.err.size() - 1 && run.err.find("parvello --help") != std::string::npos,
           "parvello %s: said \"%s\", expected one line pointing to parvello --help\n", c.arguments, run.err.c_str());
        ok(run.out.empty(), "parvello %s: printed \"%s\" on stdout\n", c.arguments, run.out.c_str());
    }
}

// The names it lists are the ones the paper exports take.
void test_printers() {
    Run run = run_parvello("printers");
    if (run.out.find("ParvelloSample\n") == std::string::npos && run.out.find("ParvelloSample\r\n") == std::string::npos) {
        skip("parvello printers does not list ParvelloSample (exit code %lu, \"%s\")\n", run.exit_code,
             run.err.c_str());
        return;
    }
    ok(run.exit_code == 0, "parvello printers: exit code %lu\n", run.exit_code);
    Run papers = run_parvello("GetPrinterPaper ParvelloSample \"\"");
    ok(papers.exit_code == 0 && !papers.out.empty(), "GetPrinterPaper ParvelloSample: exit code %lu, printed \"%s\"\n",
       papers.exit_code, papers.out.c_str());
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
    test_help_and_version();
    test_failure_answers();
    test_errors();
    test_printers();
    test_tour();
    return wintest_summary();
}
