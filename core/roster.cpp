#include "roster.h"

#include "platform.h"

#include <algorithm>
#include <cstring>

namespace core {

namespace {

constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ull;

// One key per lane, so that equal words in different lanes differ.
constexpr std::uint64_t Keys[8] = {
    0xB8FE6C3923A44BBEull, 0x7C01812CF721AD1Cull, 0xDED46DE9839097DBull, 0x7240A4A4B7B3671Full,
    0xCB79E64EB34D0BBBull, 0x1F6ECE1E8AD2B9A0ull, 0x5F5B7E3C6A3D1A47ull, 0xE8D15D3B0C9A27F5ull};

constexpr std::size_t Lanes = 8;
constexpr std::size_t Stripe = 8 * Lanes;
// Stripes between two scrambles of the lanes.
constexpr int StripesPerBlock = 16;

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

// Eight lanes take 8-byte words side by side; each word adds itself to the
// neighbouring lane and the product of its keyed halves to its own, which
// costs one multiplication per word, so that hashing even a large save costs
// little next to reading it. Every few stripes the lanes are scrambled so that
// no change can cancel out; the tail and the length go through full rounds.
Fingerprint FingerprintOf(std::span<const std::uint8_t> file) {
    const std::uint8_t* p = file.data();
    const std::size_t size = file.size();
    std::uint64_t acc[Lanes] = {Prime3,          Prime1,     Prime2,     Prime1 ^ Prime2,
                                Prime2 ^ Prime3, Prime3 + 1, Prime1 + 1, Prime2 + 1};
    std::size_t i = 0;
    int stripes = 0;
    for (; i + Stripe <= size; i += Stripe) {
        // Two lanes at a time, each adding its word to the other.
        for (std::size_t lane = 0; lane < Lanes; lane += 2) {
            const std::uint64_t even = Word(p + i + 8 * lane);
            const std::uint64_t odd = Word(p + i + 8 * lane + 8);
            const std::uint64_t keyedEven = even ^ Keys[lane];
            const std::uint64_t keyedOdd = odd ^ Keys[lane + 1];
            acc[lane] += odd + (keyedEven & 0xFFFFFFFFu) * (keyedEven >> 32);
            acc[lane + 1] += even + (keyedOdd & 0xFFFFFFFFu) * (keyedOdd >> 32);
        }
        if (++stripes == StripesPerBlock) {
            stripes = 0;
            for (std::size_t lane = 0; lane < Lanes; ++lane) {
                acc[lane] = (acc[lane] ^ (acc[lane] >> 47) ^ Keys[lane]) * Prime1;
            }
        }
    }
    std::uint64_t h = static_cast<std::uint64_t>(size) * Prime1;
    for (const std::uint64_t lane : acc) {
        h = Round(h, lane);
    }
    for (; i + 8 <= size; i += 8) {
        h = Round(h, Word(p + i));
    }
    if (i < size) {
        std::uint8_t tail[8] = {};
        std::memcpy(tail, p + i, size - i);
        h = Round(h, Word(tail) ^ (size - i));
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

// Returns one range spanning the records written, gaps included. With a HeroCount of 0 nothing is
// written, not even the leader, and the range is empty.
ByteRange WriteRoster(std::vector<std::uint8_t>& file, const Roster& roster) {
    ByteRange range;
    for (std::int32_t i = 0; i < roster.HeroCount; ++i) {
        const HeroRec& rec = roster.Heroes[static_cast<std::size_t>(i)];
        WriteRecord(file, rec);
        // Pos counts from 1: a Pos of 6740 covers bytes 6739 up to, not including, 6765.
        const auto begin = static_cast<std::size_t>(rec.Pos - 1);
        const auto end = begin + static_cast<std::size_t>(RecordSize);
        // The first record sets begin, since the initial 0 would win every min.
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
