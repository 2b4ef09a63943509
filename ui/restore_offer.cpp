/*
 * Builds the rows that offer a save's backups for restoring, and the texts that tell how a backup
 * differs from the save as it is now. BackupsToRestore and GoneSavesToRestore both go through
 * RowsOf, which reads each backup once and keeps only a short summary and two flags. The full
 * differences are worked out later by DifferenceLines, which reads both files again and so may
 * meet other contents than the summary described. A file that cannot be read or compared yields a
 * text in place of differences.
 */
#include "ui/restore_offer.h"

#include "core/files/rewrite.h"
#include "core/files/system.h"
#include "core/format/restore_diff.h"
#include "core/session/session.h"
#include "names/names.h"
#include "ui/item_text.h"
#include "ui/layout.h"
#include "ui/texts.h"

#include <algorithm>

namespace ui {
namespace {

using core::FieldId;
using namespace texts;

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A backup's moment: "2026-12-25 01:45:00".
QString TimeText(const core::backup::LocalTime& t) {
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QChar('0')); };
    // The first arg uses up %1, so the five strings of the second fill %2 to %6 in order.
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(t.year, 4, 10, QChar('0'))
        .arg(two(t.month), two(t.day), two(t.hour), two(t.minute), two(t.second));
}

// The moments of backups, newest first, the second and later of one second
// with their number: "2026-12-30 12:28:00 (2)".
QStringList WhenTexts(const std::vector<core::backup::Backup>& backups) {
    QStringList texts;
    for (auto b = backups.begin(); b != backups.end(); ++b) {
        const auto sameSecond = [&b](const core::backup::Backup& other) {
            return other.stamp.time == b->stamp.time;
        };
        // Counts the older backups of the same second, which come later in the newest-first order.
        // Of three such backups the first finds two and gets "(3)", the next gets "(2)", and the
        // oldest keeps the bare time.
        const auto earlier = std::count_if(b + 1, backups.end(), sameSecond);
        const QString time = TimeText(b->stamp.time);
        texts << (earlier == 0 ? time : QStringLiteral("%1 (%2)").arg(time).arg(earlier + 1));
    }
    return texts;
}

// The caption of the control that edits the field in the editor's window.
QString CaptionOf(FieldId field) {
    const std::string_view picker = field == FieldId::Side   ? "CbSide"
                                    : field == FieldId::Type ? "CbType"
                                                             : "";
    // Text boxes are found by their field, the two drop-downs by name, as their rows in the table
    // carry no field. For other fields the picker is empty and matches no row, since every control
    // has a name.
    const auto edits = [&](const ControlSpec& c) { return c.field == field || c.name == picker; };
    const auto control = std::ranges::find_if(Controls, edits);
    // These controls have an empty caption of their own; the accessible name repeats the label
    // beside them, so Hp gives "耐力值".
    return control == std::end(Controls) ? QString() : Utf8(control->accessibleName);
}

// A value as the editor's window shows it: troop types and items by name,
// an empty slot as "无", a code the tables do not know as its number.
QString ValueText(FieldId field, std::int32_t value) {
    // A negative value wraps to a huge code, fails the range check below and is shown as a plain
    // number.
    const auto code = static_cast<std::size_t>(value);
    if (field == FieldId::Type && code < names::TroopCount) {
        return Utf8(names::TroopNames()[code]);
    }
    if (field == FieldId::Items) {
        return ItemText(static_cast<std::uint8_t>(value));
    }
    return QString::number(value);
}

QString ChangeText(const core::FieldChange& change) {
    const QString field = change.field == FieldId::Items
                              ? SlotCaption(static_cast<int>(change.slot) + 1)
                              : CaptionOf(change.field);
    return DifferenceText(HeroField(Utf8(change.hero.Text()), field),
                          ValueText(change.field, change.now),
                          ValueText(change.field, change.then));
}

// Drops the reason a read failed: callers need only know that there are no bytes, and choose the
// text themselves.
std::optional<std::vector<std::uint8_t>> Bytes(const std::filesystem::path& path) {
    core::Result<std::vector<std::uint8_t>> read = core::ReadFile(path);
    if (!read) {
        return std::nullopt;
    }
    return std::move(read.value());
}

// The rows of a save's backups; `now` holds the save's bytes, when it has a
// file that can be read.
std::vector<BackupRow> RowsOf(const core::SaveEntry& save,
                              const std::optional<std::vector<std::uint8_t>>& now, bool gone) {
    const std::vector<core::backup::Backup> backups = core::Session::BackupsOf(save);
    const QStringList when = WhenTexts(backups);
    std::optional<std::span<const std::uint8_t>> nowBytes;
    if (now) {
        // A view of the caller's bytes, not a copy; `now` outlives the loop that uses it.
        nowBytes = *now;
    }
    std::vector<BackupRow> rows;
    rows.reserve(backups.size());
    for (std::size_t i = 0; i < backups.size(); ++i) {
        BackupRow row{save, backups[i].path, when[static_cast<qsizetype>(i)], {}, false, !gone};
        // Held for this pass only, so that memory does not grow with the number of backups.
        const std::optional<std::vector<std::uint8_t>> then = Bytes(row.backup);
        row.choosable = then && core::IsLoadableSave(*then);
        row.summary = then ? Summary(nowBytes, *then, gone) : NotASave;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

QString BackupRow::Text() const {
    return BackupRowText(when, summary);
}

// Reads the save once and compares each backup with those same bytes. If the save cannot be read
// the rows are still built, and a loadable backup stays choosable with NowUnreadable as its
// summary.
std::vector<BackupRow> BackupsToRestore(const core::SaveEntry& save) {
    return RowsOf(save, Bytes(save.path), false);
}

std::vector<GoneSave> GoneSavesToRestore(const core::SaveDirs& dirs) {
    std::vector<GoneSave> gone;
    for (const core::SaveEntry& save : core::Session::GoneSaves(dirs)) {
        gone.push_back({save, QString::fromStdU16String(core::sys::Utf16Of(save.name)),
                        RowsOf(save, std::nullopt, true)});
    }
    return gone;
}

// The backup is checked first, so a broken one is reported as such even when the save is gone.
QString Summary(const std::optional<std::span<const std::uint8_t>>& now,
                std::span<const std::uint8_t> then, bool saveGone) {
    if (!core::IsLoadableSave(then)) {
        return NotASave;
    }
    if (saveGone) {
        return NothingToCompare;
    }
    const std::optional<core::SaveComparison> compared =
        now ? core::CompareSaves(*now, then) : std::nullopt;
    // The backup has passed its check by now, so a failed comparison is put down to the current
    // save, just like missing bytes.
    if (!compared) {
        return NowUnreadable;
    }
    if (compared->Same()) {
        return SameAsNow;
    }
    QStringList parts;
    if (compared->heroesDiffering > 0) {
        parts << HeroesDiffer(compared->heroesDiffering);
    }
    if (compared->countNow != compared->countThen) {
        parts << DifferenceText(HeroCountCaption, QString::number(compared->countNow),
                                QString::number(compared->countThen));
    }
    if (compared->otherDataDiffers) {
        parts << OtherDataDiffers;
    }
    return parts.join(SummarySeparator);
}

QStringList DifferenceLines(std::span<const std::uint8_t> now, std::span<const std::uint8_t> then) {
    const std::optional<core::SaveChanges> changes =
        core::ChangesBetween(now, then, static_cast<std::size_t>(ShownDifferences));
    if (!changes) {
        return {core::IsLoadableSave(then) ? NowUnreadable : NotASave};
    }
    const core::SaveComparison& c = changes->comparison;
    if (c.Same()) {
        return {SameAsNow};
    }
    QStringList lines;
    const bool countChanged = c.countNow != c.countThen;
    if (countChanged) {
        lines << DifferenceText(HeroCountCaption, QString::number(c.countNow),
                                QString::number(c.countThen));
    }
    for (const core::FieldChange& change : changes->first) {
        lines << ChangeText(change);
    }
    if (c.otherDataDiffers) {
        lines << OtherDataDiffers;
    }
    // Counts the lines a complete list would have, including field changes beyond those fetched.
    // With exactly ShownDifferences field changes, a changed hero count and other data, this is
    // two over the limit: the last field change and the other-data line are cut, and the closing
    // line reports 2 more.
    const auto all = static_cast<qsizetype>(changes->total) + (countChanged ? 1 : 0) +
                     (c.otherDataDiffers ? 1 : 0);
    if (all > ShownDifferences) {
        lines.resize(ShownDifferences);
        lines << MoreDifferences(static_cast<int>(all - ShownDifferences));
    }
    return lines;
}

QStringList DifferenceLines(const BackupRow& row) {
    // The summary already says all there is for a backup that is no save or has no save to compare
    // with, so no file is read.
    if (!row.choosable || !row.compared) {
        return {row.summary};
    }
    const std::optional<std::vector<std::uint8_t>> then = Bytes(row.backup);
    if (!then) {
        return {NotASave};
    }
    const std::optional<std::vector<std::uint8_t>> now = Bytes(row.save.path);
    if (!now) {
        return {NowUnreadable};
    }
    return DifferenceLines(*now, *then);
}

} // namespace ui
