// Parvello.dll as a module: its exports, headers, imports and version record.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "wintest.h"

namespace {

struct ExportRow {
    const char* name;
    WORD ordinal;
    int argument_bytes;
};

// Ordinal order; the name table holds them in byte order.
const ExportRow expected_exports[] = {
    {"GetAppVersion", 1, 20}, {"GetPrinterPaper", 2, 8}, {"GetPrinterPaperDetails", 3, 8},
    {"IsProgramRun", 4, 4},   {"convert", 5, 4},         {"dectohex", 6, 4},
    {"getcupid", 7, 0},       {"pbcompress", 8, 4},      {"pbdecompress", 9, 4},
    {"setNewTime", 10, 4},    {"setstring2", 11, 4},     {"setstring", 12, 0},
};

// A PE image seen either as the loader mapped it or as the file's bytes.
class PeView {
public:
    static PeView image(HMODULE module) {
        PeView view;
        view.base_ = reinterpret_cast<const unsigned char*>(module);
        view.size_ = SIZE_MAX;
        view.mapped_ = true;
        return view;
    }
    static PeView file(const std::vector<unsigned char>& bytes) {
        PeView view;
        view.base_ = bytes.data();
        view.size_ = bytes.size();
        return view;
    }

    const IMAGE_NT_HEADERS32* nt() const {
        auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
        return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos->e_lfanew);
    }
    // The bytes at an RVA, or null when it lies in no section of the file.
    template <typename T = unsigned char>
    const T* at(DWORD rva) const {
        if (mapped_) return reinterpret_cast<const T*>(base_ + rva);
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt());
        for (WORD i = 0; i < nt()->FileHeader.NumberOfSections; ++i, ++section) {
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->SizeOfRawData) {
                size_t offset = rva - section->VirtualAddress + section->PointerToRawData;
                return offset < size_ ? reinterpret_cast<const T*>(base_ + offset) : nullptr;
            }
        }
        return nullptr;
    }
    const IMAGE_DATA_DIRECTORY& directory(int index) const {
        return nt()->OptionalHeader.DataDirectory[index];
    }
    bool executable_rva(DWORD rva) const {
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt());
        for (WORD i = 0; i < nt()->FileHeader.NumberOfSections; ++i, ++section)
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize)
                return (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
        return false;
    }

private:
    const unsigned char* base_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

std::vector<unsigned char> read_file(const char* path) {
    std::vector<unsigned char> bytes;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), size, &read, nullptr) || read != size) bytes.clear();
    CloseHandle(file);
    return bytes;
}

void check_headers(const PeView& pe, const char* seen_as) {
    const IMAGE_NT_HEADERS32* nt = pe.nt();
    ok(nt->Signature == IMAGE_NT_SIGNATURE, "%s: signature %08lx\n", seen_as, nt->Signature);
    ok(nt->FileHeader.Machine == IMAGE_FILE_MACHINE_I386, "%s: machine %04x, expected 014c\n", seen_as,
       nt->FileHeader.Machine);
    ok(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, "%s: characteristics %04x lack IMAGE_FILE_DLL\n", seen_as,
       nt->FileHeader.Characteristics);
    ok(!(nt->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED), "%s: relocations stripped\n", seen_as);
    const IMAGE_OPTIONAL_HEADER32& opt = nt->OptionalHeader;
    ok(opt.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC, "%s: optional header magic %04x, expected 010b\n", seen_as,
       opt.Magic);
    ok(opt.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI, "%s: subsystem %u, expected 2\n", seen_as, opt.Subsystem);
    ok(opt.MajorOperatingSystemVersion == 4 && opt.MinorOperatingSystemVersion == 0,
       "%s: OS version %u.%u, expected 4.0\n", seen_as, opt.MajorOperatingSystemVersion,
       opt.MinorOperatingSystemVersion);
    ok(opt.MajorSubsystemVersion == 4 && opt.MinorSubsystemVersion == 0, "%s: subsystem version %u.%u, expected 4.0\n",
       seen_as, opt.MajorSubsystemVersion, opt.MinorSubsystemVersion);
    const IMAGE_DATA_DIRECTORY& relocations = pe.directory(IMAGE_DIRECTORY_ENTRY_BASERELOC);
    ok(relocations.VirtualAddress && relocations.Size, "%s: no base relocations\n", seen_as);
}

void check_export_directory(const PeView& pe, const char* seen_as) {
    const IMAGE_DATA_DIRECTORY& dir = pe.directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    auto* exports = pe.at<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
    if (!ok(exports != nullptr, "%s: no export directory\n", seen_as)) return;

    const char* name = pe.at<char>(exports->Name);
    ok(name && std::strcmp(name, "Parvello.dll") == 0, "%s: module name %s, expected Parvello.dll\n", seen_as,
       name ? name : "(none)");
    ok(exports->Base == 1, "%s: ordinal base %lu, expected 1\n", seen_as, exports->Base);
    ok(exports->NumberOfFunctions == 12, "%s: %lu functions, expected 12\n", seen_as, exports->NumberOfFunctions);
    if (!ok(exports->NumberOfNames == 12, "%s: %lu names, expected 12\n", seen_as, exports->NumberOfNames)) return;

    auto* functions = pe.at<DWORD>(exports->AddressOfFunctions);
    auto* names = pe.at<DWORD>(exports->AddressOfNames);
    auto* ordinals = pe.at<WORD>(exports->AddressOfNameOrdinals);
    const char* previous = "";
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const char* export_name = pe.at<char>(names[i]);
        WORD ordinal = static_cast<WORD>(ordinals[i] + exports->Base);
        ok(std::strcmp(previous, export_name) < 0, "%s: name %lu %s does not follow %s in byte order\n", seen_as, i,
           export_name, previous);
        previous = export_name;
        const ExportRow* row = nullptr;
        for (const ExportRow& r : expected_exports)
            if (std::strcmp(r.name, export_name) == 0) row = &r;
        if (!ok(row != nullptr, "%s: unexpected export name %s\n", seen_as, export_name)) continue;
        ok(row->ordinal == ordinal, "%s: %s at ordinal %u, expected %u\n", seen_as, export_name, ordinal, row->ordinal);
    }
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) {
        DWORD rva = functions[i];
        bool forwarded = rva >= dir.VirtualAddress && rva < dir.VirtualAddress + dir.Size;
        ok(!forwarded, "%s: ordinal %lu is forwarded\n", seen_as, i + 1);
        ok(pe.executable_rva(rva), "%s: ordinal %lu (rva %08lx) is not code\n", seen_as, i + 1, rva);
    }
}

void check_imports(const PeView& pe, const char* seen_as) {
    static const char* const system_dlls[] = {"kernel32.dll", "msvcrt.dll", "winspool.drv", "version.dll",
                                              "user32.dll",   "advapi32.dll", "gdi32.dll", "ntdll.dll"};
    const IMAGE_DATA_DIRECTORY& dir = pe.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    auto* import = pe.at<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress);
    if (!ok(import != nullptr, "%s: no import directory\n", seen_as)) return;
    int count = 0;
    for (; import->Name; ++import, ++count) {
        const char* name = pe.at<char>(import->Name);
        bool known = false;
        for (const char* dll : system_dlls) known = known || lstrcmpiA(dll, name) == 0;
        ok(known, "%s: imports %s, which is no system DLL\n", seen_as, name);
    }
    ok(count > 0, "%s: imports nothing\n", seen_as);
}

void test_headers_and_exports(HMODULE module, const char* path) {
    std::vector<unsigned char> bytes = read_file(path);
    if (!ok(!bytes.empty(), "cannot read %s\n", path)) return;
    PeView file = PeView::file(bytes), image = PeView::image(module);
    check_headers(file, "file");
    check_headers(image, "image");
    check_export_directory(file, "file");
    check_export_directory(image, "image");
    check_imports(file, "file");
}

void test_lookup(HMODULE module) {
    for (const ExportRow& row : expected_exports) {
        FARPROC by_name = GetProcAddress(module, row.name);
        FARPROC by_ordinal = GetProcAddress(module, MAKEINTRESOURCEA(row.ordinal));
        ok(by_name != nullptr, "%s not found by name\n", row.name);
        ok(by_name == by_ordinal, "%s: by name %p, by ordinal %u %p\n", row.name, reinterpret_cast<void*>(by_name),
           row.ordinal, reinterpret_cast<void*>(by_ordinal));
        char decorated[64];
        wsprintfA(decorated, "%s@%d", row.name, row.argument_bytes);
        ok(!GetProcAddress(module, decorated), "decorated name %s is exported\n", decorated);
        wsprintfA(decorated, "_%s", row.name);
        ok(!GetProcAddress(module, decorated), "name %s is exported\n", decorated);
    }
    ok(!GetProcAddress(module, MAKEINTRESOURCEA(13)), "ordinal 13 exists\n");
}

// Calls function with count 32-bit arguments pushed right to left, and
// answers how many bytes the stack pointer moved across the call (0 when
// the callee removed exactly its arguments).
__attribute__((noinline)) long stack_shift(FARPROC function, DWORD count, const DWORD* arguments) {
    DWORD before, after;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl -4(%%edx,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=S"(before), "=D"(after), "+c"(count), "+d"(arguments)
        : "b"(function)
        : "eax", "memory", "cc");
    return static_cast<long>(after) - static_cast<long>(before);
}

void test_stack_balance(HMODULE module) {
    static char path[] = "Parvello.dll";
    static char printer[] = "no such printer";
    static char port[] = "";
    static char program[] = "no-such-program.exe";
    static WORD parts[4];
    static LONG time_slot;
    DWORD version_args[] = {reinterpret_cast<DWORD>(path), reinterpret_cast<DWORD>(&parts[0]),
                            reinterpret_cast<DWORD>(&parts[1]), reinterpret_cast<DWORD>(&parts[2]),
                            reinterpret_cast<DWORD>(&parts[3])};
    DWORD paper_args[] = {reinterpret_cast<DWORD>(printer), reinterpret_cast<DWORD>(port)};
    DWORD program_args[] = {reinterpret_cast<DWORD>(program)};
    DWORD value_args[] = {0x12345678};
    DWORD slot_args[] = {reinterpret_cast<DWORD>(&time_slot)};
    const DWORD* arguments_of[] = {version_args, paper_args,  paper_args, program_args, value_args, value_args,
                                   nullptr,      value_args,  value_args, slot_args,    value_args, nullptr};
    for (size_t i = 0; i < sizeof expected_exports / sizeof *expected_exports; ++i) {
        const ExportRow& row = expected_exports[i];
        FARPROC function = GetProcAddress(module, row.name);
        if (!function) continue;
        long shift = stack_shift(function, static_cast<DWORD>(row.argument_bytes / 4), arguments_of[i]);
        ok(shift == 0, "%s: stack pointer off by %ld bytes after the call\n", row.name, shift);
    }
}

// One node of a version block: wLength, wValueLength, wType, szKey, value, children.
struct VersionNode {
    const BYTE* start;
    WORD length;
    WORD value_length;
    WORD type;
    const WCHAR* key;
    const BYTE* value;
    const BYTE* children;
    const BYTE* end;
};

const BYTE* align4(const BYTE* base, const BYTE* p) {
    return base + ((p - base + 3) & ~3);
}

VersionNode read_node(const BYTE* block, const BYTE* at) {
    VersionNode node;
    node.start = at;
    node.length = reinterpret_cast<const WORD*>(at)[0];
    node.value_length = reinterpret_cast<const WORD*>(at)[1];
    node.type = reinterpret_cast<const WORD*>(at)[2];
    node.key = reinterpret_cast<const WCHAR*>(at + 6);
    node.value = align4(block, at + 6 + (lstrlenW(node.key) + 1) * 2);
    // String values count their length in characters, binary ones in bytes.
    size_t value_bytes = node.type == 1 ? node.value_length * 2u : node.value_length;
    node.children = align4(block, node.value + value_bytes);
    node.end = at + node.length;
    return node;
}

void test_version_record(const char* path) {
    DWORD handle = 0xdeadbeef;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (!ok(size != 0, "GetFileVersionInfoSizeA(%s) answered 0, error %lu\n", path, GetLastError())) return;
    std::vector<BYTE> block(size);
    if (!ok(GetFileVersionInfoW(L"Parvello.dll", 0, size, block.data()), "GetFileVersionInfoW failed\n")) return;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (ok(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed,
           "no fixed file information\n")) {
        ok(length == sizeof *fixed, "fixed record of %u bytes\n", length);
        ok(fixed->dwSignature == 0xFEEF04BD, "signature %08lx\n", fixed->dwSignature);
        struct {
            const char* field;
            DWORD got, want;
        } fields[] = {
            {"dwFileVersionMS", fixed->dwFileVersionMS, 0x00010000},
            {"dwFileVersionLS", fixed->dwFileVersionLS, 0x00000001},
            {"dwProductVersionMS", fixed->dwProductVersionMS, 0x00010000},
            {"dwProductVersionLS", fixed->dwProductVersionLS, 0x00000001},
            {"dwFileFlagsMask", fixed->dwFileFlagsMask, 0x3F},
            {"dwFileFlags", fixed->dwFileFlags, 0},
            {"dwFileOS", fixed->dwFileOS, 4},
            {"dwFileType", fixed->dwFileType, 2},
            {"dwFileSubtype", fixed->dwFileSubtype, 0},
            {"dwFileDateMS", fixed->dwFileDateMS, 0},
            {"dwFileDateLS", fixed->dwFileDateLS, 0},
        };
        for (const auto& f : fields) ok(f.got == f.want, "%s is %08lx, expected %08lx\n", f.field, f.got, f.want);
    }

    DWORD* translation = nullptr;
    if (ok(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                          &length) && length == 4,
           "no single Translation pair (%u bytes)\n", length))
        ok(*translation == 0x04B00804, "Translation %08lx, expected language 0804, code page 04B0\n", *translation);

    // The string table, walked in file order.
    static const struct {
        const WCHAR* key;
        const WCHAR* value;  // null: any text
    } strings[] = {
        {L"CompanyName", L""},
        {L"FileDescription", L"Parvello DLL"},
        {L"FileVersion", L"1, 0, 0, 1"},
        {L"InternalName", L"Parvello"},
        {L"LegalCopyright", nullptr},
        {L"LegalTrademarks", L""},
        {L"OriginalFilename", L"Parvello.DLL"},
        {L"ProductName", L"Parvello Dynamic Link Library"},
        {L"ProductVersion", L"1, 0, 0, 1"},
    };
    const BYTE* base = block.data();
    VersionNode root = read_node(base, base);
    bool found_table = false;
    for (const BYTE* at = root.children; at < root.end;) {
        VersionNode info = read_node(base, at);
        if (info.length == 0) break;
        if (lstrcmpW(info.key, L"StringFileInfo") == 0) {
            VersionNode table = read_node(base, info.children);
            ok(lstrcmpW(table.key, L"080404B0") == 0, "string table %ls, expected 080404B0\n", table.key);
            ok(align4(base, table.end) >= info.end, "more than one string table\n");
            found_table = true;
            size_t i = 0;
            for (const BYTE* s = table.children; s < table.end && i < 9; ++i) {
                VersionNode entry = read_node(base, s);
                ok(entry.type == 1, "%ls is not text\n", entry.key);
                ok(lstrcmpW(entry.key, strings[i].key) == 0, "key %u is %ls, expected %ls\n", unsigned(i), entry.key,
                   strings[i].key);
                const WCHAR* value = entry.value_length ? reinterpret_cast<const WCHAR*>(entry.value) : L"";
                if (strings[i].value)
                    ok(lstrcmpW(value, strings[i].value) == 0, "%ls is \"%ls\", expected \"%ls\"\n", entry.key, value,
                       strings[i].value);
                s = align4(base, entry.end);
            }
            ok(i == 9, "%u strings, expected 9\n", unsigned(i));
        }
        at = align4(base, info.end);
    }
    ok(found_table, "no StringFileInfo\n");

    HMODULE module = GetModuleHandleA("Parvello.dll");
    ok(FindResourceExA(module, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1),
                       MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)) != nullptr,
       "no version resource in Chinese (PRC)\n");
}

}  // namespace

int main() {
    HMODULE module = load_parvello();
    if (!ok(module != nullptr, "cannot load Parvello.dll, error %lu\n", GetLastError())) return wintest_summary();
    char path[MAX_PATH];
    GetModuleFileNameA(module, path, sizeof path);

    test_lookup(module);
    test_stack_balance(module);
    test_headers_and_exports(module, path);
    test_version_record(path);
    FreeLibrary(module);
    return wintest_summary();
}
