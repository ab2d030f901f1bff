// Parvello.dll as a module: its exports, headers, imports and version record,
// read from the file that was loaded.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "parvello_test.h"
#include "pe_view.h"

namespace {

struct ExportRow {
    const char* name;
    WORD ordinal;
    int argument_bytes;
};

// Parvello.def's, in ordinal order; the name table holds them in byte order.
const ExportRow expected_exports[] = {
#define PARVELLO_EXPORT(name, ordinal, stack_bytes) {#name, ordinal, stack_bytes},
#include "parvello_exports.inc"
#undef PARVELLO_EXPORT
};
constexpr DWORD export_count = sizeof expected_exports / sizeof *expected_exports;

struct Module : parvello_test::Dll {
    std::string path = parvello_test::module_path(module());
};

// PARVELLO_WOW64 (1 or 0), set by the test run, says whether this program
// should run under WoW64: a 32-bit program on 64-bit Windows, or in a
// 64-bit Wine prefix. Unset, as when run by hand, nothing is checked.
TEST_CASE("the program runs under WoW64 exactly when the run says so") {
    char wanted[4] = "";
    DWORD length = GetEnvironmentVariableA("PARVELLO_WOW64", wanted, sizeof wanted);
    if (length == 0) {
        PARVELLO_SKIP("PARVELLO_WOW64 is not set");
        return;
    }
    BOOL wow64 = TRUE;
    REQUIRE(IsWow64Process(GetCurrentProcess(), &wow64));
    CHECK_EQ(wow64 != FALSE, std::string(wanted) == "1");
}

TEST_CASE_FIXTURE(Module, "the module is the file that was named, not another one on the search path") {
    char named[MAX_PATH];
    DWORD length = GetFullPathNameA(parvello_test::dll_path().c_str(), sizeof named, named, nullptr);
    REQUIRE((length > 0 && length < sizeof named));
    INFO("named " << std::string(named) << ", loaded " << path);
    CHECK(lstrcmpiA(named, path.c_str()) == 0);
}

TEST_CASE_FIXTURE(Module, "each export is found by name and ordinal, under its undecorated name only") {
    for (const ExportRow& row : expected_exports) {
        INFO("export " << std::string(row.name));
        auto* by_name = reinterpret_cast<void*>(GetProcAddress(module(), row.name));
        auto* by_ordinal = reinterpret_cast<void*>(GetProcAddress(module(), MAKEINTRESOURCEA(row.ordinal)));
        CHECK(by_name != nullptr);
        CHECK_EQ(by_name, by_ordinal);
        char decorated[64];
        wsprintfA(decorated, "%s@%d", row.name, row.argument_bytes);
        CHECK_MESSAGE(!GetProcAddress(module(), decorated), std::string(decorated) << " is exported");
        wsprintfA(decorated, "_%s", row.name);
        CHECK_MESSAGE(!GetProcAddress(module(), decorated), std::string(decorated) << " is exported");
    }
    CHECK_MESSAGE(!GetProcAddress(module(), MAKEINTRESOURCEA(export_count + 1)), "ordinal " << export_count + 1 << " exists");
}

#if defined(__i386__)
// __stdcall: the callee removes its arguments and keeps ebx, esi, edi and
// ebp. x86-64 has one calling convention, in which the caller removes them.

// The registers __stdcall preserves, as a call left them.
struct Preserved {
    DWORD ebx, esi, edi, ebp;
};

// What checked_call loads and what it saw; one call at a time, on the main thread.
extern "C" {
extern const Preserved checked_call_loaded;
const Preserved checked_call_loaded = {0x1BADB002, 0x5E5E5E5E, 0xD1D1D1D1, 0xB0B0B0B0};
DWORD checked_call_esp_before, checked_call_esp_after;
Preserved checked_call_preserved;
// Pushes count 32-bit arguments right to left, loads the preserved
// registers with checked_call_loaded and calls function; records the stack
// pointer before the pushes and after the return, and the preserved
// registers as the call left them. Its own frame survives the call
// whatever the callee did to esp or ebp.
void __cdecl checked_call(FARPROC function, DWORD count, const DWORD* arguments);
}
asm(R"(
    .text
    .globl _checked_call
_checked_call:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl 24(%esp), %ecx
    movl 28(%esp), %edx
    movl %esp, _checked_call_esp_before
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%edx,%ecx,4)
    decl %ecx
    jmp 1b
2:  movl _checked_call_loaded, %ebx
    movl _checked_call_loaded+4, %esi
    movl _checked_call_loaded+8, %edi
    movl _checked_call_loaded+12, %ebp
    call *%eax
    movl %esp, _checked_call_esp_after
    movl %ebx, _checked_call_preserved
    movl %esi, _checked_call_preserved+4
    movl %edi, _checked_call_preserved+8
    movl %ebp, _checked_call_preserved+12
    movl _checked_call_esp_before, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

// The arguments of one call: count 32-bit values.
struct Arguments {
    const DWORD* values;
    DWORD count;
};
template <size_t count>
Arguments arguments(const DWORD (&values)[count]) {
    return {values, count};
}

TEST_CASE_FIXTURE(Module, "each export removes exactly its arguments and keeps ebx, esi, edi and ebp") {
    static char printer[] = "no such printer";
    static char port[] = "";
    static char program[] = "no-such-program.exe";
    static WORD parts[4];
    static LONG time_slot;
    DWORD version_args[] = {reinterpret_cast<DWORD>(path.c_str()), reinterpret_cast<DWORD>(&parts[0]),
                            reinterpret_cast<DWORD>(&parts[1]), reinterpret_cast<DWORD>(&parts[2]),
                            reinterpret_cast<DWORD>(&parts[3])};
    DWORD paper_args[] = {reinterpret_cast<DWORD>(printer), reinterpret_cast<DWORD>(port)};
    DWORD program_args[] = {reinterpret_cast<DWORD>(program)};
    DWORD value_args[] = {0x12345678};
    DWORD slot_args[] = {reinterpret_cast<DWORD>(&time_slot)};
    const Arguments none = {nullptr, 0};
    // Named args_ and the export's name, one for each export of Parvello.def:
    // a name missing here fails the build, one unknown there is unused.
    const Arguments args_GetAppVersion = arguments(version_args);
    const Arguments args_GetPrinterPaper = arguments(paper_args);
    const Arguments args_GetPrinterPaperDetails = arguments(paper_args);
    const Arguments args_IsProgramRun = arguments(program_args);
    const Arguments args_convert = arguments(value_args);
    const Arguments args_dectohex = arguments(value_args);
    const Arguments args_getcupid = none;
    const Arguments args_pbcompress = arguments(value_args);
    const Arguments args_pbdecompress = arguments(value_args);
    const Arguments args_setNewTime = arguments(slot_args);
    const Arguments args_setstring2 = arguments(value_args);
    const Arguments args_setstring = none;
    const Arguments arguments_of[] = {
#define PARVELLO_EXPORT(name, ordinal, stack_bytes) args_##name,
#include "parvello_exports.inc"
#undef PARVELLO_EXPORT
    };
    for (size_t i = 0; i < export_count; ++i) {
        const ExportRow& row = expected_exports[i];
        const Arguments& args = arguments_of[i];
        INFO("export " << std::string(row.name));
        REQUIRE_EQ(static_cast<int>(args.count * 4), row.argument_bytes);
        FARPROC function = GetProcAddress(module(), row.name);
        bool found = function != nullptr;
        REQUIRE(found);
        checked_call(function, args.count, args.values);
        const Preserved &after = checked_call_preserved, &before = checked_call_loaded;
        CHECK_EQ(static_cast<long>(checked_call_esp_after) - static_cast<long>(checked_call_esp_before), 0);
        CHECK_EQ(after.ebx, before.ebx);
        CHECK_EQ(after.esi, before.esi);
        CHECK_EQ(after.edi, before.edi);
        CHECK_EQ(after.ebp, before.ebp);
    }
}
#endif

// The module is built for the processor of the program that loads it.
#if defined(_WIN64)
constexpr WORD expected_machine = IMAGE_FILE_MACHINE_AMD64;
constexpr WORD expected_magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
using NtHeaders = IMAGE_NT_HEADERS64;
#else
constexpr WORD expected_machine = IMAGE_FILE_MACHINE_I386;
constexpr WORD expected_magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
using NtHeaders = IMAGE_NT_HEADERS32;
#endif

void check_headers(const PeView& pe) {
    CHECK_EQ(pe.nt()->Signature, IMAGE_NT_SIGNATURE);
    CHECK_EQ(pe.nt()->FileHeader.Machine, expected_machine);
    REQUIRE_EQ(pe.magic(), expected_magic);
    const NtHeaders* nt = pe.nt<NtHeaders>();
    CHECK((nt->FileHeader.Characteristics & IMAGE_FILE_DLL));
    CHECK_FALSE((nt->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED));
    const auto& opt = nt->OptionalHeader;
    CHECK_EQ(opt.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    CHECK_EQ(opt.MajorOperatingSystemVersion, 4);
    CHECK_EQ(opt.MinorOperatingSystemVersion, 0);
    CHECK_EQ(opt.MajorSubsystemVersion, 4);
    CHECK_EQ(opt.MinorSubsystemVersion, 0);
    const IMAGE_DATA_DIRECTORY& relocations = pe.directory(IMAGE_DIRECTORY_ENTRY_BASERELOC);
    CHECK_MESSAGE((relocations.VirtualAddress && relocations.Size), "no base relocations");
}

void check_export_directory(const PeView& pe) {
    const IMAGE_DATA_DIRECTORY& dir = pe.directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    auto* exports = pe.at<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
    REQUIRE_MESSAGE(exports != nullptr, "no export directory");

    const char* name = pe.at<char>(exports->Name);
    CHECK_EQ(std::string(name ? name : "(none)"), "Parvello.dll");
    CHECK_EQ(exports->Base, 1);
    CHECK_EQ(exports->NumberOfFunctions, export_count);
    REQUIRE_EQ(exports->NumberOfNames, export_count);

    auto* functions = pe.at<DWORD>(exports->AddressOfFunctions);
    auto* names = pe.at<DWORD>(exports->AddressOfNames);
    auto* ordinals = pe.at<WORD>(exports->AddressOfNameOrdinals);
    std::string previous;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        std::string export_name = pe.at<char>(names[i]);
        CAPTURE(export_name);
        CHECK_MESSAGE(std::strcmp(previous.c_str(), export_name.c_str()) < 0, "not after " << previous);
        previous = export_name;
        const ExportRow* row = nullptr;
        for (const ExportRow& r : expected_exports)
            if (export_name == r.name) row = &r;
        CHECK_MESSAGE(row != nullptr, "an unexpected export");
        if (row) CHECK_EQ(static_cast<WORD>(ordinals[i] + exports->Base), row->ordinal);
    }
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) {
        DWORD ordinal = i + 1, rva = functions[i];
        CAPTURE(ordinal);
        CHECK_MESSAGE(!(rva >= dir.VirtualAddress && rva < dir.VirtualAddress + dir.Size), "forwarded");
        CHECK_MESSAGE(pe.executable_rva(rva), "rva " << rva << " is not code");
    }
}

// System DLLs only, and not the spooler, which the first paper call loads.
void check_imports(const PeView& pe) {
    static const char* const system_dlls[] = {"kernel32.dll", "msvcrt.dll", "version.dll",
                                              "user32.dll", "advapi32.dll", "gdi32.dll", "ntdll.dll"};
    const IMAGE_DATA_DIRECTORY& dir = pe.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    auto* import = pe.at<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress);
    REQUIRE_MESSAGE(import != nullptr, "no import directory");
    int count = 0;
    for (; import->Name; ++import, ++count) {
        const char* name = pe.at<char>(import->Name);
        bool known = false;
        for (const char* dll : system_dlls) known = known || lstrcmpiA(dll, name) == 0;
        CHECK_MESSAGE(known, "imports " << std::string(name) << ", which is no system DLL");
    }
    CHECK_GT(count, 0);
}

TEST_CASE_FIXTURE(Module, "the headers and export directory, in the file and as loaded; the file's imports") {
    CAPTURE(path);
    std::vector<unsigned char> bytes = read_file(path.c_str());
    REQUIRE_FALSE(bytes.empty());
    SUBCASE("the file") {
        PeView file = PeView::file(bytes);
        check_headers(file);
        check_export_directory(file);
        check_imports(file);
    }
    SUBCASE("the image") {
        PeView image = PeView::image(module());
        check_headers(image);
        check_export_directory(image);
    }
}

}  // namespace
