#include "core/savedirs.h"
#include "core/system.h"

#include <windows.h>

// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

namespace core {
namespace {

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

std::optional<KnownFolders> SystemKnownFolders() {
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

std::vector<std::filesystem::path> ListSaveNames(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(sys::LongPath(dir / L"*").c_str(), FindExInfoBasic, &found,
                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::filesystem::path name(found.cFileName);
        const DWORD attributes = found.dwFileAttributes;
        if (!IsSaveName(name) ||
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

} // namespace core
