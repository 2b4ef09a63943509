// The names, folders, taking and pruning of the backups of a save.
#include "core/backups/backup.h"

#include "core/backups/retention.h"
#include "core/files/new_file.h"
#include "core/files/system.h"
#include "core/files/temp_name.h"
#include "core/texts/texts.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

namespace core::backup {
namespace {

namespace fs = std::filesystem;
using NameView = sys::NativeView;

constexpr std::string_view FolderName = "存档备份";
constexpr std::string_view AppFolder = "e2sedit";
constexpr std::string_view Suffix = ".bak";
// The largest "-N" a name may carry: far more backups than one second sees,
// and small enough that parsing it cannot overflow.
constexpr int LastSequence = 999'999'999;

fs::path Utf8Path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Digits and punctuation of a name, in the system's own characters.
fs::path::string_type Ascii(std::string_view text) {
    return fs::path::string_type(text.begin(), text.end());
}

// A name's start in a backup's name: the whole save name, or for a long one
// (over LongestBackupStem units) its start, "~" and a hash of the whole, so that
// the backup's and its temporary file's names stay within the system's limit
// of 255. Two long names with one start still get two stems.
constexpr std::size_t LongestBackupStem = 200;
constexpr std::size_t BackupStemCut = 160;

fs::path::string_type Stem(const fs::path& saveName) {
    return temp_name::Stem(NameView(saveName.native()), LongestBackupStem, BackupStemCut);
}

std::string TwoDigits(int value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// Reads `count` decimal digits at `at`, or -1.
int Digits(NameView text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + static_cast<int>(text[i] - '0');
    }
    return value;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsRealTime(const LocalTime& t) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1) {
        return false;
    }
    const int days = Days[t.month - 1] + (t.month == 2 && IsLeapYear(t.year) ? 1 : 0);
    return t.day <= days && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

void NewestFirst(std::vector<Backup>& backups, const LocalTime& now) {
    std::stable_sort(backups.begin(), backups.end(), [&now](const Backup& a, const Backup& b) {
        return retention::Newer(a.stamp, b.stamp, now);
    });
}

// The folders of `saveDir` that hold backups now: 存档备份 only where it is a
// real directory, the user's folder where the system names one.
std::vector<fs::path> FoldersOf(const fs::path& saveDir) {
    std::vector<fs::path> folders;
    const fs::path primary = PrimaryFolder(saveDir);
    if (sys::IsPlainDirectory(primary)) {
        folders.push_back(primary);
    }
    if (auto user = UserFolder(saveDir); user) {
        folders.push_back(std::move(user.value()));
    }
    return folders;
}

// The directories made for a backup, removed again when it fails. Only
// empty ones go: a directory another program has filled meanwhile stays.
class MadeFolders {
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            static_cast<void>(sys::RemoveFile(*it));
        }
    }
    // Makes `folder` and, where `withParents`, the missing ones above it.
    Status Make(const fs::path& folder, bool withParents) {
        // A folder above it that is no directory of its own is made first
        // (one that stands there already, or a link to one, is not made).
        if (withParents && folder.has_relative_path() && folder.parent_path() != folder &&
            !sys::IsPlainDirectory(folder.parent_path())) {
            if (auto s = Make(folder.parent_path(), true); !s) {
                return s;
            }
        }
        const Result<bool> made = sys::MakeDirectory(folder);
        if (!made) {
            return made.error();
        }
        if (made.value()) {
            made_.push_back(folder);
        }
        return Done{};
    }
    void Keep() { made_.clear(); }

private:
    std::vector<fs::path> made_;
};

} // namespace

std::vector<Backup> BackupsIn(const fs::path& folder, const fs::path& saveName,
                              const LocalTime& now) {
    std::vector<Backup> found;
    for (const fs::path& name : sys::ListRegularFiles(folder)) {
        if (const std::optional<Stamp> stamp = Parse(name, saveName)) {
            found.push_back({folder / name, *stamp});
        }
    }
    NewestFirst(found, now);
    return found;
}

LocalTime ToLocalTime(std::chrono::system_clock::time_point when) {
    const std::tm t = sys::LocalTime(std::chrono::system_clock::to_time_t(when));
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

LocalTime Now() {
    return ToLocalTime(std::chrono::system_clock::now());
}

fs::path FileName(const fs::path& saveName, const Stamp& stamp) {
    const LocalTime& t = stamp.time;
    std::string tail = "." + TwoDigits(t.year / 100) + TwoDigits(t.year) + TwoDigits(t.month) +
                       TwoDigits(t.day) + "-" + TwoDigits(t.hour) + TwoDigits(t.minute) +
                       TwoDigits(t.second);
    if (stamp.sequence > 1) {
        tail += "-" + std::to_string(stamp.sequence);
    }
    tail += Suffix;
    return fs::path(Stem(saveName) + Ascii(tail));
}

std::optional<Stamp> Parse(const fs::path& fileName, const fs::path& saveName) {
    const NameView name = fileName.native();
    const fs::path::string_type stem = Stem(saveName);
    const NameView save = stem;
    // ".yyyyMMdd-HHmmss" behind the save's name, then ".bak" or "-N.bak".
    constexpr std::size_t StampLength = 16;
    if (save.empty() || name.size() < save.size() + StampLength + Suffix.size() ||
        !sys::SameName(name.substr(0, save.size()), save)) {
        return std::nullopt;
    }
    const NameView rest = name.substr(save.size());
    if (rest[0] != '.' || rest[9] != '-') {
        return std::nullopt;
    }
    Stamp stamp;
    LocalTime& t = stamp.time;
    t.year = Digits(rest, 1, 4);
    t.month = Digits(rest, 5, 2);
    t.day = Digits(rest, 7, 2);
    t.hour = Digits(rest, 10, 2);
    t.minute = Digits(rest, 12, 2);
    t.second = Digits(rest, 14, 2);
    if (t.year < 0 || t.hour < 0 || t.minute < 0 || t.second < 0 || !IsRealTime(t)) {
        return std::nullopt;
    }
    NameView tail = rest.substr(StampLength);
    const fs::path::string_type suffix = Ascii(Suffix);
    if (tail.size() < suffix.size() ||
        !sys::SameName(tail.substr(tail.size() - suffix.size()), suffix)) {
        return std::nullopt;
    }
    tail.remove_suffix(suffix.size());
    if (!tail.empty()) {
        // "-N" with N from 2, no leading zero.
        constexpr std::size_t LongestNumber = 9;
        if (tail.size() < 2 || tail.size() > LongestNumber + 1 || tail[0] != '-' ||
            tail[1] == '0') {
            return std::nullopt;
        }
        stamp.sequence = Digits(tail, 1, tail.size() - 1);
        if (stamp.sequence < 2) {
            return std::nullopt;
        }
    }
    return stamp;
}

fs::path PrimaryFolder(const fs::path& saveDir) {
    return saveDir / Utf8Path(FolderName);
}

Result<fs::path> UserFolder(const fs::path& saveDir) {
    auto root = sys::UserDataFolder();
    if (!root) {
        return root.error();
    }
    std::error_code ec;
    fs::path dir = fs::absolute(saveDir, ec).lexically_normal();
    if (ec) {
        return FileError{ErrorKind::Io, ec.message()};
    }
    // As the twin is found: every spelling of one folder (8.3 names, trailing
    // dots) gives its one long form.
    dir = sys::PathOfUtf16(sys::FullLongName(dir)).lexically_normal();
    if (!dir.has_filename()) {
        dir = dir.parent_path();
    }
    const std::string key = sys::PathKey(dir);
    const std::uint64_t hash = temp_name::NameHash(std::string_view(key));
    std::string tail = "-";
    temp_name::AppendHex(tail, hash, 8); // the hash's low 32 bits
    // The root of a drive or of the file system has no name of its own.
    fs::path sub = dir.has_filename() ? dir.filename() : Utf8Path(texts::RootFolder);
    sub += Ascii(tail);
    return root.value() / Utf8Path(AppFolder) / Utf8Path(FolderName) / sub;
}

Result<fs::path> TakeBackup(const fs::path& saveDir, const fs::path& saveName,
                            std::span<const std::uint8_t> bytes, const LocalTime& now) {
    const auto nameFor = [&](int sequence) { return FileName(saveName, {now, sequence}); };
    // The first free sequence of this second, past those already taken.
    const auto firstFree = [&](const fs::path& folder) {
        int last = 0;
        for (const Backup& b : BackupsIn(folder, saveName, now)) {
            if (b.stamp.time == now) {
                last = std::max(last, b.stamp.sequence);
            }
        }
        return std::min(last + 1, LastSequence);
    };

    // In `folder`, made where missing; nothing of it stays when it fails.
    const auto takeIn = [&](const fs::path& folder, bool primary) -> Result<fs::path> {
        MadeFolders made;
        if (auto s = made.Make(folder, !primary); !s) {
            return s.error();
        }
        const int first = firstFree(folder);
        auto written =
            // Its temporary file is outside the naming rule (a leading dot,
            // ".tmp" at the end) and hidden.
            WriteUnderFirstFreeName(folder, primary, bytes, NameView(saveName.native()), nameFor,
                                    first, first + 10000);
        if (written) {
            made.Keep();
        }
        return written;
    };

    auto taken = takeIn(PrimaryFolder(saveDir), true);
    if (taken) {
        return taken;
    }
    FileError error = taken.error();
    if (auto user = UserFolder(saveDir); !user) {
        error = user.error();
    } else if (taken = takeIn(user.value(), false); taken) {
        return taken;
    } else {
        error = taken.error();
    }
    return FileError{error.kind, std::string(texts::BackupFailed) + BackupErrorText(error)};
}

Status PruneBackups(const fs::path& saveDir, const fs::path& saveName, const LocalTime& now,
                    const fs::path& justTaken, std::size_t keep) {
    Status result = Done{};
    for (const fs::path& folder : FoldersOf(saveDir)) {
        const std::vector<Backup> backups = BackupsIn(folder, saveName, now);
        std::vector<Stamp> stamps;
        std::optional<std::size_t> taken;
        for (const Backup& b : backups) {
            if (!justTaken.empty() && b.path == justTaken) {
                taken = stamps.size();
            }
            stamps.push_back(b.stamp);
        }
        const std::vector<bool> kept = retention::Kept(stamps, now, taken, keep);
        for (std::size_t i = 0; i < backups.size(); ++i) {
            if (kept[i]) {
                continue;
            }
            if (auto removed = sys::RemoveFile(backups[i].path); !removed && result) {
                result = removed.error();
            }
        }
    }
    return result;
}

std::vector<Backup> ListBackups(const fs::path& saveDir, const fs::path& saveName,
                                const LocalTime& now) {
    return ListBackups(std::span(&saveDir, 1), saveName, now);
}

std::vector<Backup> ListBackups(std::span<const fs::path> saveDirs, const fs::path& saveName,
                                const LocalTime& now) {
    std::vector<Backup> all;
    for (const fs::path& saveDir : saveDirs) {
        for (const fs::path& folder : FoldersOf(saveDir)) {
            std::vector<Backup> some = BackupsIn(folder, saveName, now);
            all.insert(all.end(), some.begin(), some.end());
        }
    }
    NewestFirst(all, now);
    return all;
}

std::vector<fs::path> BackedUpSaves(const fs::path& saveDir) {
    // ".yyyyMMdd-HHmmss" and ".bak" behind the save's name, "-N" between.
    constexpr std::size_t StampLength = 16;
    const fs::path::string_type suffix = Ascii(Suffix);
    std::vector<fs::path> names;
    const auto add = [&names](fs::path name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    };
    for (const fs::path& folder : FoldersOf(saveDir)) {
        for (const fs::path& file : sys::ListRegularFiles(folder)) {
            const NameView name = file.native();
            if (name.size() < StampLength + suffix.size()) {
                continue;
            }
            // The stamp ends either just before ".bak" or before the last "-".
            const NameView bare = name.substr(0, name.size() - suffix.size());
            std::vector<std::size_t> ends{bare.size()};
            if (const std::size_t dash = bare.rfind('-'); dash != NameView::npos) {
                ends.push_back(dash);
            }
            for (const std::size_t stampEnd : ends) {
                if (stampEnd <= StampLength) {
                    continue;
                }
                const fs::path save(fs::path::string_type(bare.substr(0, stampEnd - StampLength)));
                if (Parse(file, save)) {
                    add(save);
                    break;
                }
            }
        }
    }
    return names;
}

} // namespace core::backup
