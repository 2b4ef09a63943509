// The system calls of core on Windows.
#include "core/system_windows.h"

#include "core/system.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <string>

namespace core::sys {

// The save list's names and the twin.

namespace {

const wchar_t* Units(std::u16string_view text) {
    return reinterpret_cast<const wchar_t*>(text.data());
}

// The text a call that fills a buffer gives: asked for its length first, then
// for the text, once more where it grew between the two; none when it fails.
template <typename Call> std::optional<std::wstring> Filled(Call call) {
    DWORD size = call(nullptr, 0);
    for (int tries = 0; size > 0 && tries < 3; ++tries) {
        std::wstring out(size, L'\0');
        const DWORD length = call(out.data(), size);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < size) {
            out.resize(length);
            return out;
        }
        size = length;
    }
    return std::nullopt;
}

// `text` mapped by LCMapStringEx in the invariant locale, which maps letter
// case as the file system does (no linguistic casing). Surrogates stay as
// they are: CompareStringOrdinal maps single units only, so a letter beyond
// U+FFFF keeps its case in a name.
std::u16string Mapped(std::u16string_view text, DWORD how) {
    std::u16string out(text);
    const auto surrogate = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; };
    for (std::size_t start = 0; start < out.size();) {
        if (surrogate(out[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < out.size() && !surrogate(out[end])) {
            ++end;
        }
        const int length = static_cast<int>(end - start);
        std::wstring run(static_cast<std::size_t>(length), L'\0');
        if (::LCMapStringEx(LOCALE_NAME_INVARIANT, how, Units(text.substr(start)), length,
                            run.data(), length, nullptr, nullptr, 0) == length) {
            std::copy(run.begin(), run.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
        }
        start = end;
    }
    return out;
}

// The folder's path as the system reports it for this user, or none.
std::optional<std::u16string> KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::u16string> out;
    if (SUCCEEDED(result) && path != nullptr) {
        out.emplace();
        for (const wchar_t* unit = path; *unit != L'\0'; ++unit) {
            out->push_back(static_cast<char16_t>(*unit));
        }
    }
    // Freed even on failure, as the system asks.
    ::CoTaskMemFree(path);
    return out;
}

} // namespace

std::u16string Utf16Of(const std::filesystem::path& path) {
    const std::wstring& units = path.native();
    return {units.begin(), units.end()};
}

std::filesystem::path PathOfUtf16(std::u16string_view text) {
    return std::filesystem::path(std::wstring(text.begin(), text.end()));
}

bool SameNameText(std::u16string_view a, std::u16string_view b) {
    return ::CompareStringOrdinal(Units(a), static_cast<int>(a.size()), Units(b),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::u16string SameNameKey(std::u16string_view text) {
    return Mapped(text, LCMAP_UPPERCASE);
}

std::u16string OrderKey(std::u16string_view text) {
    return Mapped(text, LCMAP_LOWERCASE);
}

std::optional<KnownFolders> KnownFoldersOfUser() {
    KnownFolders folders;
    // 32-bit Windows reports its one Program Files folder for both.
    const KNOWNFOLDERID* const virtualized[] = {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                                &FOLDERID_Windows, &FOLDERID_ProgramData};
    for (const KNOWNFOLDERID* id : virtualized) {
        std::optional<std::u16string> folder = KnownFolder(*id);
        if (!folder) {
            return std::nullopt;
        }
        folders.virtualized.push_back(std::move(*folder));
    }
    std::optional<std::u16string> local = KnownFolder(FOLDERID_LocalAppData);
    if (!local) {
        return std::nullopt;
    }
    folders.localAppData = std::move(*local);
    return folders;
}

std::u16string FullLongName(const std::filesystem::path& dir) {
    std::wstring name = dir.native();
    if (auto full = Filled([&name](wchar_t* buffer, DWORD size) {
            return ::GetFullPathNameW(name.c_str(), size, buffer, nullptr);
        })) {
        name = std::move(*full);
    }
    // "\\.\C:\..." is the drive's own path, which the long form is found for.
    if (name.size() >= 6 && name.compare(0, 4, L"\\\\.\\") == 0 && name[5] == L':') {
        name.erase(0, 4);
    }
    if (auto longName = Filled([&name](wchar_t* buffer, DWORD size) {
            return ::GetLongPathNameW(name.c_str(), buffer, size);
        })) {
        name = std::move(*longName);
    }
    return {name.begin(), name.end()};
}

std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& dir,
                                             bool (*wanted)(const std::filesystem::path&)) {
    std::vector<std::filesystem::path> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(win::SystemPath(dir / L"*").c_str(), FindExInfoBasic, &found,
                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::filesystem::path name(found.cFileName);
        const DWORD attributes = found.dwFileAttributes;
        if (!wanted(name) ||
            (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
            continue;
        }
        // Only a link has to be followed to tell what it names.
        std::error_code error;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            !std::filesystem::is_regular_file(dir / name, error)) {
            continue;
        }
        names.push_back(name);
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
    return names;
}

} // namespace core::sys
