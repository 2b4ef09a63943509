#include "core/format/restore_diff.h"

#include "core/format/roster.h"

#include <algorithm>

namespace core {
namespace {

constexpr auto RecordBytes = static_cast<std::size_t>(RecordSize);
// The game's own data in front of record 0.
constexpr auto HeaderBytes = static_cast<std::size_t>(RecordBase - 1);

using Bytes = std::span<const std::uint8_t>;

std::size_t OffsetOfRecord(std::int32_t index) {
    return static_cast<std::size_t>(RecordPos(index) - 1);
}

Bytes Header(Bytes file) {
    return file.first(std::min(file.size(), HeaderBytes));
}

// The bytes behind the records a save writes back.
Bytes Tail(Bytes file, std::int32_t count) {
    const std::size_t end = HeaderBytes + RecordBytes * static_cast<std::size_t>(count);
    return file.subspan(std::min(file.size(), end));
}

bool SameBytes(Bytes a, Bytes b) {
    return std::ranges::equal(a, b);
}

// A record both files hold whole differs where its bytes do; the leader of a
// file too short for it is compared as it reads, its missing bytes zero.
bool RecordsDiffer(Bytes now, Bytes then, std::int32_t index) {
    const std::size_t offset = OffsetOfRecord(index);
    if (offset + RecordBytes <= now.size() && offset + RecordBytes <= then.size()) {
        return !SameBytes(now.subspan(offset, RecordBytes), then.subspan(offset, RecordBytes));
    }
    HeroRec a, b;
    ReadRecord(now, index, a);
    ReadRecord(then, index, b);
    return a != b;
}

// Compares the two, calling `differing` with the roster index of each general
// both list whose record differs, in increasing order.
template <typename Differing>
std::optional<SaveComparison> Compare(Bytes now, Bytes then, Differing&& differing) {
    if (!IsLoadableSave(now) || !IsLoadableSave(then)) {
        return std::nullopt;
    }
    SaveComparison c;
    c.countNow = RecordCount(static_cast<std::int64_t>(now.size()));
    c.countThen = RecordCount(static_cast<std::int64_t>(then.size()));
    c.otherDataDiffers = !SameBytes(Header(now), Header(then)) ||
                         !SameBytes(Tail(now, c.countNow), Tail(then, c.countThen));
    // The leader is listed even by a save too short to hold it.
    const std::int32_t listed = std::max(std::min(c.countNow, c.countThen), 1);
    for (std::int32_t i = 0; i < listed; ++i) {
        if (RecordsDiffer(now, then, i)) {
            ++c.heroesDiffering;
            differing(i);
        }
    }
    return c;
}

} // namespace

bool IsLoadableSave(std::span<const std::uint8_t> bytes) {
    return static_cast<bool>(CheckLoadable(bytes));
}

std::optional<SaveComparison> CompareSaves(std::span<const std::uint8_t> now,
                                           std::span<const std::uint8_t> then) {
    return Compare(now, then, [](std::int32_t) {});
}

std::optional<SaveChanges> ChangesBetween(std::span<const std::uint8_t> now,
                                          std::span<const std::uint8_t> then, std::size_t limit) {
    SaveChanges changes;
    HeroRec leader;
    ReadRecord(now, 0, leader);
    const std::optional<SaveComparison> compared = Compare(now, then, [&](std::int32_t index) {
        HeroRec a, b;
        ReadRecord(now, index, a);
        ReadRecord(then, index, b);
        // Named as the hero list of the save now would name it.
        const HeroEntry hero{index, index == 0 || a.Side == leader.Side};
        for (const FieldSpec& field : RecordLayout) {
            for (std::size_t slot = 0; slot < field.Count(); ++slot) {
                const std::int32_t was = GetField(a, field.id, slot);
                const std::int32_t becomes = GetField(b, field.id, slot);
                if (was == becomes) {
                    continue;
                }
                ++changes.total;
                if (changes.first.size() < limit) {
                    changes.first.push_back({hero, field.id, slot, was, becomes});
                }
            }
        }
    });
    if (!compared) {
        return std::nullopt;
    }
    changes.comparison = *compared;
    return changes;
}

} // namespace core
