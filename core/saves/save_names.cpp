// The save list: the save-name pattern, the union of a folder and its twin, its order, a kept row.
#include "core/saves/save_names.h"

#include "core/files/system.h"
#include "core/saves/virtual_store.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace core {
namespace {

namespace fs = std::filesystem;

// Used only where dirs.twin is known to hold a path. Leaves the fallback empty, so a twin's entry
// names no second place to write to.
SaveEntry TwinEntry(const SaveDirs& dirs, const fs::path& name) {
    return {name, SaveCopy::Twin, *dirs.twin / name, std::nullopt, dirs.dir / name};
}

// A directory's copy: written there, or where the system refuses that, as a
// new file of the twin.
SaveEntry DirectoryEntry(const SaveDirs& dirs, const fs::path& name) {
    // With a twin, the fallback repeats the directory's spelling of the name. The shadowed field
    // stays empty, which tells this entry from the one ElevatedEntry makes.
    return {name, SaveCopy::Directory, dirs.dir / name,
            dirs.twin ? std::optional<fs::path>(*dirs.twin / name) : std::nullopt, std::nullopt};
}

// A directory's copy written after the twin's copy `twinName`: a game run as
// administrator wrote it, and only it is ever written.
SaveEntry ElevatedEntry(const SaveDirs& dirs, const fs::path& name, const fs::path& twinName) {
    // The two names are passed apart because the homes may spell the save differently. The twin's
    // older copy goes into shadowed and not into fallback, so the twin's folder can still be found
    // by HomesOf.
    return {name, SaveCopy::Directory, dirs.dir / name, std::nullopt, *dirs.twin / twinName};
}

// When the copies `dirFile` and `twinFile` were last written. A copy whose
// time cannot be told counts as there, and of two the twin's then stands:
// the directory's as older than any, the twin's as newer.
std::pair<Written, Written> TimesOf(const fs::path& dirFile, const fs::path& twinFile) {
    // Keeps two cases apart: a lookup that succeeds with no time means there is no copy and is
    // passed on as none, while a failed lookup becomes the given extreme value and so still counts
    // as a copy.
    const auto seen = [](const fs::path& file, std::int64_t unknown) {
        const Result<Written> written = sys::WrittenAt(file);
        return written ? written.value() : Written(unknown);
    };
    // With these extremes StandingCopy picks the twin whenever both copies exist and either time
    // is unknown: the lowest value is never later than the twin's time, and no time is later than
    // the highest. A lone copy stands whatever its time.
    return {seen(dirFile, std::numeric_limits<std::int64_t>::min()),
            seen(twinFile, std::numeric_limits<std::int64_t>::max())};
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
    return keyA != keyB ? keyA < keyB : textA < textB;
}

SaveDirs SaveDirsOf(const fs::path& dir) {
    return {dir, VirtualStoreTwinOf(dir)};
}

Standing StandingCopy(Written dir, Written twin) {
    if (!dir && !twin) {
        return Standing::Gone;
    }
    // The comparison is strict, so equal times leave the twin standing. Times of 200 for the
    // directory and 100 for the twin give Directory; 100 and 100 give Twin. The twin may be
    // dereferenced here because the first test has ruled out its being empty.
    if (!twin || (dir && *dir > *twin)) {
        return Standing::Directory;
    }
    return Standing::Twin;
}

// Works the homes back out of the entry's paths, without the SaveDirs it was made from. A twin's
// entry that has no shadowed path yields an empty directory path.
SaveDirs HomesOf(const SaveEntry& entry) {
    const auto dirOf = [](const fs::path& file) { return file.parent_path(); };
    if (entry.copy == SaveCopy::Twin) {
        return {entry.shadowed ? dirOf(*entry.shadowed) : fs::path(), dirOf(entry.path)};
    }
    // A directory's entry carries the twin's path in one of two fields: in fallback when made by
    // DirectoryEntry, in shadowed when made by ElevatedEntry. With neither set there was no twin.
    const std::optional<fs::path>& twinFile = entry.fallback ? entry.fallback : entry.shadowed;
    return {dirOf(entry.path), twinFile ? std::optional<fs::path>(dirOf(*twinFile)) : std::nullopt};
}

SaveEntry LocateSave(const SaveDirs& dirs, const fs::path& name) {
    if (!dirs.twin) {
        return DirectoryEntry(dirs, name);
    }
    // Both homes are asked for the name as given, so both paths of the resulting entry use that
    // one spelling.
    const auto [dir, twin] = TimesOf(dirs.dir / name, *dirs.twin / name);
    switch (StandingCopy(dir, twin)) {
    case Standing::Twin:
        return TwinEntry(dirs, name);
    case Standing::Directory:
        // A time for the twin here means that it holds an older copy, which must not become the
        // fallback. Without one, the directory's is the only copy and the twin remains open as the
        // fallback.
        return twin ? ElevatedEntry(dirs, name, name) : DirectoryEntry(dirs, name);
    case Standing::Gone:
        break;
    }
    return DirectoryEntry(dirs, name);
}

// Goes by the names alone and reads no times: a twin's name that matches wins here even over a
// directory's copy written later.
SaveEntry LocateSave(const SaveDirs& dirs, const std::vector<fs::path>& twinNames,
                     const fs::path& name) {
    if (dirs.twin) {
        const auto shadow =
            std::find_if(twinNames.begin(), twinNames.end(), [&name](const fs::path& twinName) {
                return SameSaveName(twinName, name);
            });
        if (shadow != twinNames.end()) {
            return TwinEntry(dirs, *shadow);
        }
    }
    return DirectoryEntry(dirs, name);
}

std::vector<SaveEntry> UnionOfSaves(const SaveDirs& dirs, const std::vector<fs::path>& dirNames,
                                    const std::vector<fs::path>& twinNames,
                                    const std::vector<fs::path>& dirNewer) {
    // Each name's keys are made once: a folder of hundreds of saves would
    // otherwise map every name again for every comparison.
    struct Keyed {
        std::u16string order;
        std::u16string text;
        SaveEntry entry;
    };
    std::vector<Keyed> keyed;
    const auto add = [&keyed](std::u16string text, SaveEntry entry) {
        std::u16string order = sys::OrderKey(text);
        keyed.push_back({std::move(order), std::move(text), std::move(entry)});
    };
    // Holds comparison keys rather than names, so that one lookup serves the twin's spelling as
    // well as the directory's. When dirNewer is left out, the list is empty and the twin's copies
    // shadow as usual.
    std::vector<std::u16string> newerKeys;
    for (const fs::path& name : dirNewer) {
        newerKeys.push_back(sys::SameNameKey(sys::Utf16Of(name)));
    }
    // Must be sorted before dirIsNewer is first called, as that does a binary search.
    std::sort(newerKeys.begin(), newerKeys.end());
    const auto dirIsNewer = [&newerKeys](const std::u16string& key) {
        return std::binary_search(newerKeys.begin(), newerKeys.end(), key);
    };
    // Each twin's name by its key, for the directory's copies newer than it.
    std::vector<std::pair<std::u16string, fs::path>> twinKeys;
    if (dirs.twin) {
        for (const fs::path& name : twinNames) {
            std::u16string text = sys::Utf16Of(name);
            std::u16string key = sys::SameNameKey(text);
            // A twin's copy older than the directory's gets no row of its own; the loop over
            // dirNames adds the row instead. Names in dirNewer must therefore also be in dirNames,
            // or the save would drop out of the list.
            if (!dirIsNewer(key)) {
                add(std::move(text), TwinEntry(dirs, name));
            }
            // Recorded even when no row was added, since the directory's loop needs the twin's
            // spelling for ElevatedEntry. The key is moved only now, after its last use above.
            twinKeys.emplace_back(std::move(key), name);
        }
    }
    std::sort(twinKeys.begin(), twinKeys.end());
    for (const fs::path& name : dirNames) {
        std::u16string text = sys::Utf16Of(name);
        const std::u16string key = sys::SameNameKey(text);
        const auto twin =
            std::lower_bound(twinKeys.begin(), twinKeys.end(), key,
                             [](const std::pair<std::u16string, fs::path>& k,
                                const std::u16string& wanted) { return k.first < wanted; });
        // Three outcomes: no twin's copy gives a plain directory row, an older twin's copy gives a
        // row that remembers it, and otherwise nothing is added because the twin's loop already
        // made the row.
        if (twin == twinKeys.end() || twin->first != key) {
            add(std::move(text), DirectoryEntry(dirs, name));
        } else if (dirIsNewer(key)) {
            add(std::move(text), ElevatedEntry(dirs, name, twin->second));
        }
    }
    // As SaveNameBefore orders them.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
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
    if (kept == entries.end()) {
        kept = std::find_if(entries.begin(), entries.end(), [&](const SaveEntry& entry) {
            // Requiring the other copy keeps the selection from sliding to a different file of the
            // same folder whose name differs only in case.
            return entry.copy != was.copy && SameSaveName(entry.name, was.name);
        });
    }
    // Only here does the list grow, by one row, so callers must not rely on a size taken before
    // the call.
    if (kept == entries.end()) {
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
        // Maps only A to Z and leaves other units as they are, so the result does not depend on
        // the locale.
        return unit >= 'A' && unit <= 'Z' ? static_cast<fs::path::value_type>(unit - 'A' + 'a')
                                          : unit;
    };
    const auto fits = [&](std::size_t at, std::string_view part) {
        return std::equal(
            part.begin(), part.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
            [&](char want, fs::path::value_type unit) { return lower(unit) == want; });
    };
    constexpr std::string_view head = "save";
    constexpr std::string_view tail = ".e2s";
    // The order of the tests matters: names under 8 units stop at the first, before fits could
    // read past their end.
    return text.size() >= head.size() + tail.size() && fits(0, head) &&
           fits(text.size() - tail.size(), tail);
}

std::vector<fs::path> ListSaveNames(const fs::path& dir) {
    return sys::ListFiles(dir, IsSaveName);
}

std::vector<SaveEntry> ListSaves(const SaveDirs& dirs) {
    const std::vector<fs::path> dirNames = ListSaveNames(dirs.dir);
    if (!dirs.twin) {
        return UnionOfSaves(dirs, dirNames, {});
    }
    const std::vector<fs::path> twinNames = ListSaveNames(*dirs.twin);
    // Only a name both homes hold has two copies to tell apart by their times.
    std::vector<fs::path> dirNewer;
    if (!twinNames.empty()) {
        // Holds pointers into twinNames, which must stay unchanged while this list is in use.
        std::vector<std::pair<std::u16string, const fs::path*>> twinKeys;
        for (const fs::path& name : twinNames) {
            twinKeys.emplace_back(sys::SameNameKey(sys::Utf16Of(name)), &name);
        }
        std::sort(twinKeys.begin(), twinKeys.end());
        for (const fs::path& name : dirNames) {
            const std::u16string key = sys::SameNameKey(sys::Utf16Of(name));
            const auto twin = std::lower_bound(
                twinKeys.begin(), twinKeys.end(), key,
                [](const auto& k, const std::u16string& wanted) { return k.first < wanted; });
            if (twin == twinKeys.end() || twin->first != key) {
                continue;
            }
            // Each path uses its own home's spelling, so both files are found even where the two
            // differ in case.
            const auto [dirTime, twinTime] = TimesOf(dirs.dir / name, *dirs.twin / *twin->second);
            // Only the directory's wins are noted. For a name that is not listed, UnionOfSaves
            // lets the twin's copy stand, which also covers a copy whose time could not be read.
            if (StandingCopy(dirTime, twinTime) == Standing::Directory) {
                dirNewer.push_back(name);
            }
        }
    }
    return UnionOfSaves(dirs, dirNames, twinNames, dirNewer);
}

} // namespace core
