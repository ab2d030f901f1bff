// The version record of Parvello.dll, read from the file that was loaded.
#include <string>
#include <vector>

#include "parvello_test.h"
#include "parvello_version.h"

namespace {

// The fixed record's halves of the project's version, most significant part first.
const DWORD version_ms = PARVELLO_VERSION_MAJOR << 16 | PARVELLO_VERSION_MINOR;
const DWORD version_ls = PARVELLO_VERSION_PATCH << 16 | PARVELLO_VERSION_TWEAK;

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

// Rounds p up to a multiple of four counted from base, not from address zero, because a version
// block pads relative to its own start. Offset 38 becomes (38 + 3) & ~3 = 40, and offset 40 stays
// 40.
const BYTE* align4(const BYTE* base, const BYTE* p) {
    return base + ((p - base + 3) & ~3);
}

// block must be the start of the whole version block, since padding is counted from there. The
// node owns nothing: its pointers lead into the block, which must outlive it and not be resized.
VersionNode read_node(const BYTE* block, const BYTE* at) {
    VersionNode node;
    node.start = at;
    node.length = reinterpret_cast<const WORD*>(at)[0];
    node.value_length = reinterpret_cast<const WORD*>(at)[1];
    node.type = reinterpret_cast<const WORD*>(at)[2];
    node.key = reinterpret_cast<const WCHAR*>(at + 6);
    // The key starts after three WORDs and is zero-terminated; the + 1 counts that zero and the *
    // 2 turns characters into bytes. The key "080404B0" takes 6 + 9 * 2 = 24 bytes.
    node.value = align4(block, at + 6 + (lstrlenW(node.key) + 1) * 2);
    // String values count their length in characters, binary ones in bytes.
    size_t value_bytes = node.type == 1 ? node.value_length * 2u : node.value_length;
    // A text value with value_length 9 fills 18 bytes, so the children start 20 bytes after the
    // value. With no value, children equals value.
    node.children = align4(block, node.value + value_bytes);
    // The length leaves out the padding before the next sibling, so callers align end before they
    // read on.
    node.end = at + node.length;
    return node;
}

// Each UTF-16 unit outside ASCII becomes one '?', so an unexpected character shows up as a
// mismatch in the comparisons.
std::string narrow(const WCHAR* text) {
    std::string out;
    for (; *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
    return out;
}

// The length -1 makes the conversion include the terminating zero, which the resize then drops:
// "abc" answers 4 and leaves 3 characters. A failed conversion answers 0 and gives an empty
// string.
std::wstring widen(const std::string& text) {
    std::wstring out(text.size() + 1, L'\0');
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], static_cast<int>(out.size()));
    out.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
    return out;
}

// The Dll base is built before the members, so module() can be asked in the initializer of path.
// The constructor's REQUIREs stop a case before its body runs, so the bodies use block without
// checking it.
struct Version : parvello_test::Dll {
    std::string path = parvello_test::module_path(module());
    std::vector<BYTE> block;

    Version() {
        CAPTURE(path);
        DWORD handle = 0xdeadbeef;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
        REQUIRE_MESSAGE(size != 0, "GetFileVersionInfoSizeA answered 0, error " << GetLastError());
        block.resize(size);
        REQUIRE(GetFileVersionInfoW(widen(path).c_str(), 0, size, block.data()));
    }
};

TEST_CASE_FIXTURE(Version, "the fixed file information") {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path "\\" selects the root's fixed record. The pointer received leads into block, so
    // nothing is freed.
    REQUIRE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    REQUIRE(fixed != nullptr);
    CHECK_EQ(length, sizeof *fixed);
    const struct {
        const char* field;
        DWORD got, want;
    } fields[] = {
        {"dwSignature", fixed->dwSignature, 0xFEEF04BD},
        {"dwFileVersionMS", fixed->dwFileVersionMS, version_ms},
        {"dwFileVersionLS", fixed->dwFileVersionLS, version_ls},
        {"dwProductVersionMS", fixed->dwProductVersionMS, version_ms},
        {"dwProductVersionLS", fixed->dwProductVersionLS, version_ls},
        {"dwFileFlagsMask", fixed->dwFileFlagsMask, 0x3F},
        {"dwFileFlags", fixed->dwFileFlags, 0},
        {"dwFileOS", fixed->dwFileOS, 4},
        {"dwFileType", fixed->dwFileType, 2},
        {"dwFileSubtype", fixed->dwFileSubtype, 0},
        {"dwFileDateMS", fixed->dwFileDateMS, 0},
        {"dwFileDateLS", fixed->dwFileDateLS, 0},
    };
    for (const auto& f : fields) {
        INFO(std::string(f.field));
        CHECK_EQ(f.got, f.want);
    }
}

TEST_CASE_FIXTURE(Version, "one translation and one string table in Chinese (PRC), keys in file order") {
    DWORD* translation = nullptr;
    UINT length = 0;
    REQUIRE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                           &length));
    // A translation is a language WORD and a code page WORD, so four bytes mean exactly one; a
    // second would make it eight.
    REQUIRE_EQ(length, 4);
    CHECK_EQ(*translation, 0x04B00804);  // language 0804, code page 04B0

    // The string table's form of the version, "1, 0, 0, 1".
    const std::string version_text = std::to_string(PARVELLO_VERSION_MAJOR) + ", " +
                                     std::to_string(PARVELLO_VERSION_MINOR) + ", " +
                                     std::to_string(PARVELLO_VERSION_PATCH) + ", " +
                                     std::to_string(PARVELLO_VERSION_TWEAK);
    const struct {
        const char* key;
        const char* value;  // null: any text
    } strings[] = {
        {"CompanyName", ""},
        {"FileDescription", "Parvello DLL"},
        {"FileVersion", version_text.c_str()},
        {"InternalName", "Parvello"},
        {"LegalCopyright", nullptr},
        {"LegalTrademarks", ""},
        {"OriginalFilename", "Parvello.DLL"},
        {"ProductName", "Parvello Dynamic Link Library"},
        {"ProductVersion", version_text.c_str()},
    };
    // The tree is walked by hand because VerQueryValueW looks strings up by name and shows neither
    // their order nor a second table.
    const BYTE* base = block.data();
    VersionNode root = read_node(base, base);
    int tables = 0;
    for (const BYTE* at = root.children; at < root.end;) {
        VersionNode info = read_node(base, at);
        // A zero length would put the aligned end back at the same place and the loop would never
        // finish.
        if (info.length == 0) break;
        if (lstrcmpW(info.key, L"StringFileInfo") == 0) {
            ++tables;
            VersionNode table = read_node(base, info.children);
            CHECK_EQ(narrow(table.key), "080404B0");
            CHECK_MESSAGE(align4(base, table.end) >= info.end, "more than one string table");
            size_t i = 0;
            // The limit keeps strings[i] inside its nine rows; a table that ends early leaves i
            // below 9 and fails the check after the loop.
            for (const BYTE* s = table.children; s < table.end && i < 9; ++i) {
                VersionNode entry = read_node(base, s);
                CAPTURE(i);
                CHECK_EQ(entry.type, 1);
                CHECK_EQ(narrow(entry.key), strings[i].key);
                // Without a value, entry.value may already point at the next entry, so the empty
                // text stands in.
                const WCHAR* value = entry.value_length ? reinterpret_cast<const WCHAR*>(entry.value) : L"";
                if (strings[i].value) CHECK_EQ(narrow(value), strings[i].value);
                s = align4(base, entry.end);
            }
            CHECK_EQ(i, 9);
        }
        at = align4(base, info.end);
    }
    // The checks above run only inside a StringFileInfo node, so this one fails when there is
    // none.
    CHECK_EQ(tables, 1);

    CHECK_MESSAGE(FindResourceExA(module(), MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1),
                                  MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)) != nullptr,
                  "no version resource in Chinese (PRC)");
}

}  // namespace
