// The save list: the save-name pattern, the union of a folder and its twin, its order, a kept row.
#include "core/save_names.h"

#include "core/system.h"
#include "core/virtual_store.h"

#include <algorithm>

namespace core {
namespace {

namespace fs = std::filesystem;

// Callers must have checked that dirs.twin holds a path, since it is dereferenced here. The
// shadowed path is only composed from the twin's spelling of the name; whether the directory
// really holds such a file is not looked up.
SaveEntry TwinEntry(const SaveDirs& dirs, const fs::path& name) {
    return {name, SaveCopy::Twin, *dirs.twin / name, std::nullopt, dirs.dir / name};
}

// A directory's copy: written there, or where the system refuses that, as a
// new file of the twin.
SaveEntry DirectoryEntry(const SaveDirs& dirs, const fs::path& name) {
    // The values go by position: the fourth is the fallback, the fifth the shadowed copy. Both
    // have the same type, so swapping them would still compile.
    return {name, SaveCopy::Directory, dirs.dir / name,
            dirs.twin ? std::optional<fs::path>(*dirs.twin / name) : std::nullopt, std::nullopt};
}

} // namespace

bool SameSaveName(const fs::path& a, const fs::path& b) {
    return sys::SameNameText(sys::Utf16Of(a), sys::Utf16Of(b));
}

bool SaveNameBefore(const fs::path& a, const fs::path& b) {
    const std::u16string textA = sys::Utf16Of(a);
    const std::u16string textB = sys::Utf16Of(b);
    const std::u16string keyA = sys::OrderKey(textA);
    const std::u16string keyB = sys::OrderKey(textB);
    // The comparison goes unit by unit and not by number, so save10.e2s comes before save2.e2s.
    // SAVE1.E2S and save1.e2s share a key, and the exact text then puts the capitals first.
    return keyA != keyB ? keyA < keyB : textA < textB;
}

SaveDirs SaveDirsOf(const fs::path& dir) {
    return {dir, VirtualStoreTwinOf(dir)};
}

SaveEntry LocateSave(const SaveDirs& dirs, const std::vector<fs::path>& twinNames,
                     const fs::path& name) {
    if (dirs.twin) {
        const auto shadow =
            std::find_if(twinNames.begin(), twinNames.end(), [&name](const fs::path& twinName) {
                return SameSaveName(twinName, name);
            });
        if (shadow != twinNames.end()) {
            // Takes the twin's own spelling rather than the one asked for, so that the path names
            // the file as it was listed.
            return TwinEntry(dirs, *shadow);
        }
    }
    return DirectoryEntry(dirs, name);
}

std::vector<SaveEntry> UnionOfSaves(const SaveDirs& dirs, const std::vector<fs::path>& dirNames,
                                    const std::vector<fs::path>& twinNames) {
    // Each name's keys are made once: a folder of hundreds of saves would
    // otherwise map every name again for every comparison.
    struct Keyed {
        std::u16string order;
        std::u16string text;
        SaveEntry entry;
    };
    std::vector<Keyed> keyed;
    const auto add = [&keyed](std::u16string text, SaveEntry entry) {
        // The key has to be made before the next line moves the text away.
        std::u16string order = sys::OrderKey(text);
        keyed.push_back({std::move(order), std::move(text), std::move(entry)});
    };
    std::vector<std::u16string> twinKeys;
    if (dirs.twin) {
        for (const fs::path& name : twinNames) {
            std::u16string text = sys::Utf16Of(name);
            twinKeys.push_back(sys::SameNameKey(text));
            // Added without a look at the names before it, so spellings of one name that differ
            // only in case each keep a row.
            add(std::move(text), TwinEntry(dirs, name));
        }
    }
    // The binary search below needs the keys in order. With no twin the list is empty and every
    // name of the directory passes.
    std::sort(twinKeys.begin(), twinKeys.end());
    for (const fs::path& name : dirNames) {
        std::u16string text = sys::Utf16Of(name);
        if (!std::binary_search(twinKeys.begin(), twinKeys.end(), sys::SameNameKey(text))) {
            add(std::move(text), DirectoryEntry(dirs, name));
        }
    }
    // As SaveNameBefore orders them.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Has to stay the same order as SaveNameBefore, because KeepListed searches the finished
        // list with that function.
        return a.order != b.order ? a.order < b.order : a.text < b.text;
    });
    std::vector<SaveEntry> out;
    out.reserve(keyed.size());
    for (Keyed& k : keyed) {
        out.push_back(std::move(k.entry));
    }
    return out;
}

std::size_t KeepListed(std::vector<SaveEntry>& entries, const SaveEntry& was) {
    auto kept = std::find_if(entries.begin(), entries.end(),
                             [&](const SaveEntry& entry) { return entry.name == was.name; });
    // The exact name is looked for first and in either copy, so a save that has merely moved
    // between the homes keeps its row.
    if (kept == entries.end()) {
        kept = std::find_if(entries.begin(), entries.end(), [&](const SaveEntry& entry) {
            return entry.copy != was.copy && SameSaveName(entry.name, was.name);
        });
    }
    if (kept == entries.end()) {
        // The search needs the entries sorted by SaveNameBefore. insert returns the new element's
        // position, which stays good even when the vector reallocates; into an empty list the row
        // goes at 0.
        kept = entries.insert(std::lower_bound(entries.begin(), entries.end(), was,
                                               [](const SaveEntry& a, const SaveEntry& b) {
                                                   return SaveNameBefore(a.name, b.name);
                                               }),
                              was);
    }
    return static_cast<std::size_t>(kept - entries.begin());
}

bool IsSaveName(const fs::path& name) {
    const fs::path::string_type& text = name.native();
    const auto lower = [](fs::path::value_type unit) {
        return unit >= 'A' && unit <= 'Z' ? static_cast<fs::path::value_type>(unit - 'A' + 'a')
                                          : unit;
    };
    const auto fits = [&](std::size_t at, std::string_view part) {
        // Reads as many units as the part has without checking the end of the name, so the length
        // must be tested before this is called.
        return std::equal(
            part.begin(), part.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
            [&](char want, fs::path::value_type unit) { return lower(unit) == want; });
    };
    constexpr std::string_view head = "save";
    constexpr std::string_view tail = ".e2s";
    // The length test comes first to keep the subtraction from wrapping and the two parts from
    // overlapping: save.e2s with its 8 units is the shortest name that fits. For SAVE1.E2S, 9
    // units long, the tail is compared from position 5.
    return text.size() >= head.size() + tail.size() && fits(0, head) &&
           fits(text.size() - tail.size(), tail);
}

std::vector<fs::path> ListSaveNames(const fs::path& dir) {
    return sys::ListFiles(dir, IsSaveName);
}

std::vector<SaveEntry> ListSaves(const SaveDirs& dirs) {
    const std::vector<fs::path> twinNames =
        dirs.twin ? ListSaveNames(*dirs.twin) : std::vector<fs::path>{};
    return UnionOfSaves(dirs, ListSaveNames(dirs.dir), twinNames);
}

} // namespace core
