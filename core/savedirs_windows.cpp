#include "core/savedirs.h"
#include "core/system_windows.h"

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

bool HiddenBySystem(const std::filesystem::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

} // namespace core
