// A PE image seen either as the loader mapped it or as the file's bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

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

    // The headers as PE32 (IMAGE_NT_HEADERS32) or PE32+ (IMAGE_NT_HEADERS64):
    // the signature and file header are the same in both, the optional
    // header is of the kind magic() names.
    template <typename Headers = IMAGE_NT_HEADERS32>
    const Headers* nt() const {
        auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
        return reinterpret_cast<const Headers*>(base_ + dos->e_lfanew);
    }
    WORD magic() const { return nt()->OptionalHeader.Magic; }
    bool pe32_plus() const { return magic() == IMAGE_NT_OPTIONAL_HDR64_MAGIC; }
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
        if (pe32_plus()) return nt<IMAGE_NT_HEADERS64>()->OptionalHeader.DataDirectory[index];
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

// The whole file; empty when it cannot be read.
inline std::vector<unsigned char> read_file(const char* path) {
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
