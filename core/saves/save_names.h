#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The save list: the names that fit the save pattern, the union of the game's
// directory and its VirtualStore twin (core/saves/virtual_store.h), their order,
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

// When one home's copy of a save's name was last written (sys::WrittenAt);
// none where that home holds no copy of it.
using Written = std::optional<std::int64_t>;

// Which file stands for a save now, the one copy there is, or none.
enum class Standing { Directory, Twin, Gone };

// The copy that stands for a save, from when the game's directory and the
// twin last wrote their copies of its name: the only one there is; of two,
// the twin's, which Windows shows the game in place of the directory's,
// unless the directory's was written later: the game ran as administrator,
// which Windows does not redirect, and the twin's is as an earlier run left
// it. Gone where neither home holds one.
Standing StandingCopy(Written dir, Written twin);

// One save of the list and the copy it stands for.
struct SaveEntry {
    // The file name shown.
    std::filesystem::path name;
    // The copy that is loaded and saved (StandingCopy).
    SaveCopy copy;
    std::filesystem::path path;
    // Where a save of the directory's copy goes when Windows refuses to write
    // it (access denied, the usual case without elevation): a new file of the
    // twin, whose folders the save makes, as Windows would for the game. None
    // for the twin's copy, where there is no twin, and where the twin holds
    // an older copy of the name: the game that wrote the directory's since
    // runs as administrator and would never see the twin's.
    std::optional<std::filesystem::path> fallback;
    // The other home's copy of the name, which this one stands in front of:
    // for the twin's copy the directory's (the save was there before the twin
    // held it, and so were its backups); for the directory's copy the twin's
    // older one where it has one.
    std::optional<std::filesystem::path> shadowed;
};

// The game's directory and twin that `entry` was found in.
SaveDirs HomesOf(const SaveEntry& entry);

// The save called `name` in `dirs` as its two homes hold it now (StandingCopy
// of their copies' times); a copy whose time cannot be told counts as there,
// and of two the twin's then stands, as Windows shows it. For a gone save,
// the directory's copy to be, with the twin as its fallback.
SaveEntry LocateSave(const SaveDirs& dirs, const std::filesystem::path& name);

// The save called `name` in `dirs`, given the names the twin holds, whose
// copies shadow the directory's.
SaveEntry LocateSave(const SaveDirs& dirs, const std::vector<std::filesystem::path>& twinNames,
                     const std::filesystem::path& name);

// Each name of the directory's and of the twin's listings once, shown as the
// copy used spells it, in the list's order (SaveNameBefore). A twin's name
// that is the same save name (SameSaveName) as a directory's shadows it,
// unless the directory's name is one of `dirNewer`, the directory's copies
// written after the twin's (StandingCopy); within one listing every name
// stays (a case-sensitive file system holds names that differ only in case
// as distinct files).
std::vector<SaveEntry> UnionOfSaves(const SaveDirs& dirs,
                                    const std::vector<std::filesystem::path>& dirNames,
                                    const std::vector<std::filesystem::path>& twinNames,
                                    const std::vector<std::filesystem::path>& dirNewer = {});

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

// The save list of `dirs`: UnionOfSaves of both listings, each copy's time
// looked up only for a name both hold.
std::vector<SaveEntry> ListSaves(const SaveDirs& dirs);

} // namespace core
