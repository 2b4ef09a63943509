#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The save list: the names that fit the save pattern, the union of the game's
// directory and its VirtualStore twin (core/virtual_store.h), their order,
// and which row a selected save keeps.
namespace core {

// Whether two save names are one file between the directory and its twin,
// which exist only on Windows: as Windows compares file names
// (sys::SameNameText). Within one folder two names are always two saves.
bool SameSaveName(const std::filesystem::path& a, const std::filesystem::path& b);
// The save list's order: by the lower-cased names compared unit by unit, as
// the list has always been sorted (sys::OrderKey); names equal so are ordered
// by their exact text, so that the order never depends on the listing's.
bool SaveNameBefore(const std::filesystem::path& a, const std::filesystem::path& b);

// The game's directory and, where the system has one, its twin.
struct SaveDirs {
    std::filesystem::path dir;
    std::optional<std::filesystem::path> twin;
};

// This system's SaveDirs for the game's directory `dir`.
SaveDirs SaveDirsOf(const std::filesystem::path& dir);

enum class SaveCopy { Directory, Twin };

// One save of the list and the copy it stands for.
struct SaveEntry {
    // The file name shown.
    std::filesystem::path name;
    // The copy that is loaded and saved: the twin's, which shadows the
    // directory's as it does for the game, when the twin holds the name.
    SaveCopy copy;
    std::filesystem::path path;
    // Where a save of the directory's copy goes when Windows refuses to write
    // it (access denied, the usual case without elevation): a new file of the
    // twin, whose folders the save makes, as Windows would for the game. None
    // for the twin's copy and where there is no twin.
    std::optional<std::filesystem::path> fallback;
    // For the twin's copy, the directory's copy of the name it shadows: the
    // save was there before the twin held it, and so were its backups. None
    // for the directory's copy.
    std::optional<std::filesystem::path> shadowed;
};

// The save called `name` in `dirs`, given the names the twin holds.
SaveEntry LocateSave(const SaveDirs& dirs, const std::vector<std::filesystem::path>& twinNames,
                     const std::filesystem::path& name);

// Each name of the directory's and of the twin's listings once, shown as the
// copy used spells it, in the list's order (SaveNameBefore). A twin's name
// that is the same save name (SameSaveName) as a directory's shadows it;
// within one listing every name stays (a case-sensitive file system holds
// names that differ only in case as distinct files).
std::vector<SaveEntry> UnionOfSaves(const SaveDirs& dirs,
                                    const std::vector<std::filesystem::path>& dirNames,
                                    const std::vector<std::filesystem::path>& twinNames);

// The row of `entries` (a fresh listing, in the list's order) that the save
// selected before it, `was`, stands for now: its own name; else the same
// save name in the other copy (the twin took it over under another
// spelling), never another spelling in its own folder; else `was` itself,
// put back in order, since a save whose file has gone stays listed until the
// command aimed at it reports the failure.
std::size_t KeepListed(std::vector<SaveEntry>& entries, const SaveEntry& was);

// Whether `name` fits the save pattern SAVE*.E2S, letters matched without
// regard to ASCII case on every system.
bool IsSaveName(const std::filesystem::path& name);

// The names in `dir` that fit SAVE*.E2S and are files (links followed) the
// system does not hide (sys::ListFiles), unsorted; none when the directory
// cannot be read.
std::vector<std::filesystem::path> ListSaveNames(const std::filesystem::path& dir);

// The save list of `dirs`: UnionOfSaves of both listings.
std::vector<SaveEntry> ListSaves(const SaveDirs& dirs);

} // namespace core
