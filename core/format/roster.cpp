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

Result<Roster> Load(const std::filesystem::path& path) {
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
        return Load(path);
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
        return RewriteLoadedFile(
            path, roster.Source,
            [&](std::vector<std::uint8_t>& bytes) {
                return Result<ByteRange>(WriteRoster(bytes, roster));
            },
            beforeWrite);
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
