#include "roster.h"

#include "platform.h"

#include <algorithm>
#include <cstring>

namespace core {

namespace {

// Four independent lanes of multiply-rotate rounds over 8-byte words, so that
// hashing a large save costs little next to reading it.
constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ull;

constexpr std::uint64_t Rotl(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

constexpr std::uint64_t Round(std::uint64_t acc, std::uint64_t word) {
    return Rotl(acc + word * Prime2, 31) * Prime1;
}

std::uint64_t Word(const std::uint8_t* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

} // namespace

Fingerprint FingerprintOf(std::span<const std::uint8_t> file) {
    const std::uint8_t* p = file.data();
    const std::size_t size = file.size();
    std::uint64_t lanes[4] = {Prime1 + Prime2, Prime2, 0, 0 - Prime1};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        lanes[0] = Round(lanes[0], Word(p + i));
        lanes[1] = Round(lanes[1], Word(p + i + 8));
        lanes[2] = Round(lanes[2], Word(p + i + 16));
        lanes[3] = Round(lanes[3], Word(p + i + 24));
    }
    std::uint64_t h = Rotl(lanes[0], 1) + Rotl(lanes[1], 7) + Rotl(lanes[2], 12) +
                      Rotl(lanes[3], 18) + static_cast<std::uint64_t>(size);
    for (; i + 8 <= size; i += 8) {
        h = Rotl(h ^ Round(0, Word(p + i)), 27) * Prime1 + Prime3;
    }
    if (i < size) {
        std::uint8_t tail[8] = {};
        std::memcpy(tail, p + i, size - i);
        h = Rotl(h ^ Round(0, Word(tail)), 27) * Prime1 + Prime3;
    }
    // A final mix, so that a change anywhere reaches every bit.
    h ^= h >> 33;
    h *= Prime2;
    h ^= h >> 29;
    h *= Prime3;
    h ^= h >> 32;
    return {static_cast<std::uint64_t>(size), h};
}

Result<Roster> ReadRoster(std::span<const std::uint8_t> file) {
    const auto length = static_cast<std::int64_t>(file.size());
    if (length > MaxFileLength) {
        return FileError{ErrorKind::TooLarge, "文件过大"};
    }
    const std::int32_t count = RecordCount(length);
    if (count < 0) {
        return FileError{ErrorKind::TooShort, "文件太短,不是存档文件"};
    }
    Roster roster;
    roster.HeroCount = count;
    // Record 0, the leader, is read even when the count is 0.
    roster.Heroes = ReadRecords(file, std::max(count, 1));
    roster.Source = FingerprintOf(file);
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
    auto bytes = platform::ReadFile(path);
    if (!bytes) {
        return bytes.error();
    }
    return ReadRoster(bytes.value());
}

Status SaveRoster(const std::filesystem::path& path, Roster& roster, SaveTarget target) {
    Fingerprint saved;
    const Status done =
        platform::RewriteFile(path, [&](std::vector<std::uint8_t>& bytes) -> Result<ByteRange> {
            if (target == SaveTarget::LoadedSave && FingerprintOf(bytes) != roster.Source) {
                return FileError{ErrorKind::Changed, "存档在读取之后已被其他程序改动"};
            }
            const ByteRange range = WriteRoster(bytes, roster);
            saved = FingerprintOf(bytes);
            return range;
        });
    if (done && target == SaveTarget::LoadedSave) {
        roster.Source = saved;
    }
    return done;
}

Status SaveRoster(const std::filesystem::path& path, const Roster& roster) {
    return platform::RewriteFile(path, [&roster](std::vector<std::uint8_t>& bytes) {
        return Result<ByteRange>(WriteRoster(bytes, roster));
    });
}

} // namespace core
