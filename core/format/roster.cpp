#include "core/format/roster.h"

#include "core/files/rewrite.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace core {

namespace {

Result<Roster> Decode(std::span<const std::uint8_t> file) {
    if (Status loadable = CheckLoadable(file); !loadable) {
        return loadable.error();
    }
    Roster roster;
    roster.HeroCount = RecordCount(static_cast<std::int64_t>(file.size()));
    // Record 0, the leader, is read even when the count is 0.
    roster.Heroes = ReadRecords(file, std::max(roster.HeroCount, 1));
    return roster;
}

// A save larger than the memory the program can have: the load or save fails
// like any other, and the program goes on.
FileError NoMemory() {
    return {ErrorKind::Io, std::generic_category().message(ENOMEM)};
}

// The records whose bytes differ from the file's, as runs of new bytes over
// it: records next to each other as one run. `runs` point into `bytes`.
struct ChangedRecords {
    std::vector<std::uint8_t> bytes;
    std::vector<Splice> runs;
};

ChangedRecords ChangedRecordsOf(std::span<const std::uint8_t> file, const Roster& roster) {
    ChangedRecords changed;
    const std::span<const HeroRec> written(roster.Heroes.data(),
                                           static_cast<std::size_t>(std::max(roster.HeroCount, 0)));
    // Where each run starts in the file, and its length.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const std::int32_t i : RecordsDifferingFrom(file, written)) {
        const HeroRec& rec = written[static_cast<std::size_t>(i)];
        const auto record = DiskBytesOf(rec);
        const auto at = static_cast<std::size_t>(rec.Pos - 1);
        changed.bytes.insert(changed.bytes.end(), record.begin(), record.end());
        if (!spans.empty() && spans.back().first + spans.back().second == at) {
            spans.back().second += record.size();
        } else {
            spans.emplace_back(at, record.size());
        }
    }
    std::size_t taken = 0;
    for (const auto& [at, length] : spans) {
        changed.runs.push_back({at, std::span(changed.bytes).subspan(taken, length)});
        taken += length;
    }
    return changed;
}

} // namespace

Status CheckLoadable(std::span<const std::uint8_t> file) {
    const auto length = static_cast<std::int64_t>(file.size());
    if (length > MaxFileLength) {
        return FileError{ErrorKind::TooLarge, "文件过大"};
    }
    if (RecordCount(length) < 0) {
        return FileError{ErrorKind::TooShort, "文件太短,不是存档文件"};
    }
    return Done{};
}

Result<Roster> ReadRoster(std::span<const std::uint8_t> file) {
    Result<Roster> roster = Decode(file);
    if (roster) {
        roster.value().Source.assign(file.begin(), file.end());
    }
    return roster;
}

ByteRange WriteRoster(std::vector<std::uint8_t>& file, const Roster& roster) {
    ByteRange range;
    for (std::int32_t i = 0; i < roster.HeroCount; ++i) {
        const HeroRec& rec = roster.Heroes[static_cast<std::size_t>(i)];
        WriteRecord(file, rec);
        const auto begin = static_cast<std::size_t>(rec.Pos - 1);
        const auto end = begin + static_cast<std::size_t>(RecordSize);
        range.begin = i == 0 ? begin : std::min(range.begin, begin);
        range.end = std::max(range.end, end);
    }
    return range;
}

Result<Roster> LoadRoster(const std::filesystem::path& path) {
    try {
        auto bytes = ReadFile(path);
        if (!bytes) {
            return bytes.error();
        }
        Result<Roster> roster = Decode(bytes.value());
        if (roster) {
            // The buffer read is kept as it is: no second copy.
            roster.value().Source = std::move(bytes.value());
        }
        return roster;
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
}

Status SaveRoster(const std::filesystem::path& path, Roster& roster, SaveTarget target,
                  const BeforeWrite& beforeWrite) {
    if (target == SaveTarget::OtherSave) {
        return SaveRoster(path, std::as_const(roster), beforeWrite);
    }
    try {
        // Only the records that differ from the bytes as loaded are written
        // over them: a large save is not copied whole for one edit.
        const ChangedRecords changed = ChangedRecordsOf(roster.Source, roster);
        return RewriteLoadedFile(path, roster.Source, changed.runs, beforeWrite);
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
}

Status SaveRoster(const std::filesystem::path& path, const Roster& roster,
                  const BeforeWrite& beforeWrite) {
    try {
        return RewriteFile(
            path,
            [&](std::vector<std::uint8_t>& bytes) {
                return Result<ByteRange>(WriteRoster(bytes, roster));
            },
            nullptr, beforeWrite);
    } catch (const std::bad_alloc&) {
        return NoMemory();
    }
}

} // namespace core
