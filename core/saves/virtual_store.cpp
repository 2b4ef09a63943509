// The twin rule: where Windows keeps its copy of a protected folder for an old program.
#include "core/saves/virtual_store.h"

#include "core/files/system.h"

#include <algorithm>

namespace core {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// A full path on a drive, taken apart: "C:" and the rest, each folder after
// one backslash ("\Program Files (x86)\Game"; empty for the drive's root).
struct DrivePath {
    std::u16string drive;
    std::u16string rest;
};

std::optional<DrivePath> OnDrive(std::u16string_view path) {
    // "\\?\C:\..." is the same path, written past the old length limit, and
    // "\\.\C:\..." the same path named through the device namespace.
    if (path.size() >= 6 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
        (path[2] == u'?' || path[2] == u'.') && IsSeparator(path[3])) {
        path.remove_prefix(4);
    }
    const auto letter = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    };
    // "C:Game" names a folder relative to that drive's current one: no full path.
    if (path.size() < 2 || !letter(path[0]) || path[1] != u':' ||
        (path.size() > 2 && !IsSeparator(path[2]))) {
        return std::nullopt;
    }
    DrivePath out{std::u16string(path.substr(0, 2)), {}};
    for (std::size_t i = 2; i < path.size();) {
        while (i < path.size() && IsSeparator(path[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < path.size() && !IsSeparator(path[i])) {
            ++i;
        }
        if (i > start) {
            out.rest += u'\\';
            out.rest += path.substr(start, i - start);
        }
    }
    return out;
}

// Letter case maps unit for unit, so a folder's text is the start of a path
// inside it however either is spelled.
bool Inside(const DrivePath& dir, const DrivePath& folder, SameFolderName sameName) {
    const std::u16string_view d = dir.rest;
    const std::u16string_view f = folder.rest;
    return sameName(dir.drive, folder.drive) && d.size() >= f.size() &&
           sameName(d.substr(0, f.size()), f) && (d.size() == f.size() || d[f.size()] == u'\\');
}

} // namespace

std::optional<std::u16string> VirtualStoreTwin(std::u16string_view dir, const KnownFolders& folders,
                                               SameFolderName sameName) {
    const std::optional<DrivePath> target = OnDrive(dir);
    const std::optional<DrivePath> local = OnDrive(folders.localAppData);
    if (!target || !local) {
        return std::nullopt;
    }
    const bool virtualized = std::any_of(
        folders.virtualized.begin(), folders.virtualized.end(), [&](const std::u16string& folder) {
            const std::optional<DrivePath> protectedFolder = OnDrive(folder);
            return protectedFolder && Inside(*target, *protectedFolder, sameName);
        });
    if (!virtualized) {
        return std::nullopt;
    }
    return local->drive + local->rest + u"\\VirtualStore" + target->rest;
}

std::optional<fs::path> VirtualStoreTwinOf(const fs::path& dir) {
    const std::optional<KnownFolders> folders = sys::KnownFoldersOfUser();
    if (!folders) {
        return std::nullopt;
    }
    const std::optional<std::u16string> twin =
        VirtualStoreTwin(sys::FullLongName(dir), *folders, sys::SameNameText);
    if (!twin) {
        return std::nullopt;
    }
    return sys::PathOfUtf16(*twin);
}

} // namespace core
