// What the restore window offers, without the window: the summary of a
// backup against the save now and the lines of its differences, named as the
// editor names generals, fields, troop types and items; and the rows of a
// save's backups and of the saves whose file is gone, in order.
#include "core/backups/backup.h"
#include "core/saves/save_names.h"
#include "names/names.h"
#include "tests/support/save_fixture.h"
#include "ui/restore_offer.h"
#include "ui/texts.h"

#include <QTest>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using core::FieldId;
using core::HeroRec;
namespace text = ui::texts;

// Row labels below depend on this roster: general 0 and 3 are expected under "我方", 1, 2 and 4
// under "敌方", so a smaller count would put heroes[4] out of range.
constexpr std::int32_t Generals = 5;
// The length of the data MakeSave puts behind the generals. Both sides of a comparison use the
// same length unless a test wants that data to differ.
constexpr std::size_t GameTail = 3;

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// General i is built from i alone, so separate calls give equal rosters; the tests count on that
// when they build the save now and the backup independently and then change only the backup's
// copy.
std::vector<HeroRec> SampleHeroes(std::int32_t count) {
    std::vector<HeroRec> heroes;
    for (std::int32_t i = 0; i < count; ++i) {
        heroes.push_back(fixture::SampleHero(i));
    }
    return heroes;
}

// The expected line, with the save's present value first and the backup's second. Wording and
// separators come from the same text functions the window uses, so the rows check which general,
// field and values are picked, not the phrasing.
QString Line(const QString& hero, const QString& field, const QString& now, const QString& then) {
    return text::DifferenceText(text::HeroField(hero, field), now, then);
}

QString Number(int value) {
    return QString::number(value);
}

} // namespace

// How a backup changes the fixture's save: `change` edits its generals, or
// its bytes as a whole.
using Change = std::function<void(std::vector<HeroRec>& heroes, std::vector<std::uint8_t>& bytes)>;
// Lets QTest carry the function in a data column. The macro needs the alias, because the comma
// between the parameters would split a written-out type into two macro arguments, and it has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class RestoreOfferTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs this once before the first data function, which matters because
    // summaryAndLines_data already reads the item and troop name tables.
    void initTestCase() { names::InitNames(); }
    void summaryAndLines_data();
    void summaryAndLines();
    void manyLinesCounted();
    void rowsOfASave();
    void rowsOfGoneSaves();
};

void RestoreOfferTest::summaryAndLines_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("lines");
    const std::vector<HeroRec> now = SampleHeroes(Generals);
    // Looks a code up with no range check of its own, as does the troop lambda below, so rows with
    // codes past a table spell the expected number out instead of calling these.
    const auto item = [](std::uint8_t code) { return Utf8(names::ItemNames()[code]); };
    const auto troop = [](std::uint8_t code) { return Utf8(names::TroopNames()[code]); };

    QTest::newRow("the same") << Change([](auto&, auto&) {}) << text::SameAsNow
                              << QStringList{text::SameAsNow};
    // Labels count from zero: heroes[3] is "我方将领3". One changed field in one general gives the
    // summary HeroesDiffer(1) and a single line.
    QTest::newRow("a number") << Change([](auto& heroes, auto&) { heroes[3].Atk = 60; })
                              << text::HeroesDiffer(1)
                              << QStringList{Line("我方将领3", "武力", Number(now[3].Atk), "60")};
    QTest::newRow("stamina below zero, an enemy's")
        << Change([](auto& heroes, auto&) { heroes[1].Hp = -1000; }) << text::HeroesDiffer(1)
        << QStringList{Line("敌方将领1", "耐力值", Number(now[1].Hp), "-1000")};
    // Two fields of one general still count as one differing general, but each gets its line, side
    // before troop type. The side appears as a bare number, the troop type by name, and the label
    // stays "敌方将领2" although the backup's side is 9.
    QTest::newRow("side and troop type")
        << Change([](auto& heroes, auto&) {
               heroes[2].Side = 9;
               heroes[2].Type = 0;
           })
        << text::HeroesDiffer(1)
        << QStringList{Line("敌方将领2", "所属", Number(now[2].Side), "9"),
                       Line("敌方将领2", "兵种", troop(now[2].Type), troop(0))};
    // TroopCount is the first code with no name, one past the last index, so the line must fall
    // back to the number itself.
    QTest::newRow("a troop type past the table")
        << Change([](auto& heroes, auto&) { heroes[4].Type = names::TroopCount; })
        << text::HeroesDiffer(1)
        << QStringList{Line("敌方将领4", "兵种", troop(now[4].Type), Number(names::TroopCount))};
    // Slot captions count from one while the array counts from zero: Items[1] is caption 2 and
    // Items[14] is caption 15. The second line also relies on general 0 having slot 14 empty in
    // the sample.
    QTest::newRow("item slots: emptied, unknown code")
        << Change([](auto& heroes, auto&) {
               heroes[0].Items[1] = core::NoItem;
               heroes[0].Items[14] = 230;
           })
        << text::HeroesDiffer(1)
        << QStringList{
               Line("我方将领0", text::SlotCaption(2), item(now[0].Items[1]), text::NoItemText),
               Line("我方将领0", text::SlotCaption(15), text::NoItemText,
                    text::UnknownItem + "230")};
    // Summary and lines order the parts differently: the summary puts the differing generals
    // before the count, the lines put the count first. The added sixth general shows only in the
    // count, 5 to 6; it neither raises HeroesDiffer above 1 nor gets lines of its own.
    QTest::newRow("generals, a count and other data, in that order")
        << Change([](auto& heroes, auto& bytes) {
               heroes[1].Exp = 77;
               heroes.push_back(fixture::SampleHero(Generals));
               // Lands behind the game's data once the test has built the save, which makes the
               // backup one byte longer and yields the "other data" part.
               bytes.push_back(0);
           })
        << text::HeroesDiffer(1) + text::SummarySeparator +
               text::DifferenceText(text::HeroCountCaption, Number(Generals),
                                    Number(Generals + 1)) +
               text::SummarySeparator + text::OtherDataDiffers
        << QStringList{
               text::DifferenceText(text::HeroCountCaption, Number(Generals), Number(Generals + 1)),
               Line("敌方将领1", "经验", Number(now[1].Exp), "77"), text::OtherDataDiffers};
    // Assigning the whole vector, rather than appending, is the signal by which summaryAndLines
    // uses these bytes as the entire backup.
    QTest::newRow("not a loadable save")
        << Change([](auto&, auto& bytes) { bytes = fixture::TooShortSave(); }) << text::NotASave
        << QStringList{text::NotASave};
}

// The backup against the save now: one summary for its row, one line for
// each difference in roster and layout order.
void RestoreOfferTest::summaryAndLines() {
    QFETCH(Change, change);
    QFETCH(QString, summary);
    QFETCH(QStringList, lines);
    const std::vector<std::uint8_t> now = fixture::MakeSave(SampleHeroes(Generals), GameTail);
    std::vector<HeroRec> heroes = SampleHeroes(Generals);
    // Starts empty, so a row that leaves it alone compares two saves differing only in their
    // generals.
    std::vector<std::uint8_t> extra;
    change(heroes, extra);
    std::vector<std::uint8_t> then = fixture::MakeSave(heroes, GameTail);
    // Equality with the too-short save means "replace"; anything else is appended behind the built
    // save. A row therefore cannot append exactly those bytes.
    if (extra == fixture::TooShortSave()) {
        then = extra;
    } else {
        then.insert(then.end(), extra.begin(), extra.end());
    }
    QCOMPARE(ui::Summary(now, then), summary);
    QCOMPARE(ui::DifferenceLines(now, then), lines);
}

// Past the lines shown, one more line counts the rest.
void RestoreOfferTest::manyLinesCounted() {
    constexpr std::int32_t Many = 8;
    const std::vector<std::uint8_t> now = fixture::MakeSave(SampleHeroes(Many), GameTail);
    std::vector<HeroRec> heroes = SampleHeroes(Many);
    for (HeroRec& hero : heroes) {
        hero.Items.fill(240); // a code the fixture's generals never carry, in every slot
    }
    // The tail is one byte longer than in the save now, which adds exactly one line however many
    // generals differ.
    std::vector<std::uint8_t> then = fixture::MakeSave(heroes, GameTail + 1);
    // Each slot of each general, and the game's data behind them.
    constexpr int Lines = Many * static_cast<int>(core::ItemSlots) + 1;
    // Stops the build if the limit is ever raised to the number of differences made here, since
    // the list would then not be cut and the test would have nothing to count.
    static_assert(Lines > ui::ShownDifferences);
    const QStringList lines = ui::DifferenceLines(now, then);
    QCOMPARE(lines.size(), ui::ShownDifferences + 1);
    QCOMPARE(lines.last(), text::MoreDifferences(Lines - ui::ShownDifferences));
}

// A save's backups of both folders, newest first, each second's later ones
// numbered; one that is not a loadable save is listed and not choosable.
void RestoreOfferTest::rowsOfASave() {
    fixture::TempDir dir, user;
    // Declared after the directories, so it is destroyed before them, and named so that it lasts
    // for the whole test.
    const fixture::UserDataAt userData(user.path());
    const std::vector<std::uint8_t> now = fixture::MakeSampleSave(Generals);
    fixture::WriteBytes(dir / "SAVE1.E2S", now);
    // Both backups get this same time, which forces the numbering: the first keeps the plain time,
    // the later one is shown with "(2)" and, being newer, is listed above it.
    constexpr core::backup::LocalTime second{2026, 12, 30, 12, 28, 0};
    const std::vector<std::uint8_t> other = fixture::MakeSampleSave(Generals + 1);
    QVERIFY(core::backup::TakeBackup(dir.path(), "SAVE1.E2S", now, second));
    QVERIFY(core::backup::TakeBackup(dir.path(), "SAVE1.E2S", other, second));
    const auto folder = core::backup::UserFolder(dir.path());
    QVERIFY(folder);
    // The file below is written directly and not by TakeBackup, so its folder has to be made here
    // first.
    fs::create_directories(folder.value());
    fixture::WriteBytes(folder.value() /
                            core::backup::FileName("SAVE1.E2S", {{2026, 1, 2, 3, 4, 5}, 1}),
                        fixture::TooShortSave());

    const core::SaveEntry entry = core::LocateSave({dir.path(), {}}, {}, "SAVE1.E2S");
    const std::vector<ui::BackupRow> rows = ui::BackupsToRestore(entry);
    QStringList texts;
    QList<bool> choosable;
    for (const ui::BackupRow& row : rows) {
        texts << row.Text();
        choosable << row.choosable;
        // Each row leads back to the save it would restore, including the row whose backup lies in
        // the user folder.
        QCOMPARE(row.save.path, entry.path);
    }
    QCOMPARE(texts,
             (QStringList{text::BackupRowText("2026-12-30 12:28:00 (2)", ui::Summary(now, other)),
                          text::BackupRowText("2026-12-30 12:28:00", text::SameAsNow),
                          text::BackupRowText("2026-01-02 03:04:05", text::NotASave)}));
    // A backup equal to the save now can still be chosen; only the unloadable one cannot.
    QCOMPARE(choosable, (QList<bool>{true, true, false}));
    QCOMPARE(rows[0].when, QStringLiteral("2026-12-30 12:28:00 (2)"));
}

// The saves whose file is gone, each once with its own backups, which have
// nothing to compare with; a save that has its file is not among them.
void RestoreOfferTest::rowsOfGoneSaves() {
    fixture::TempDir dir, user;
    const fixture::UserDataAt userData(user.path());
    fixture::WriteBytes(dir / "SAVE1.E2S", fixture::MakeSampleSave(Generals));
    // SAVE1.E2S still has its file, so this backup must not turn up in the result.
    QVERIFY(core::backup::TakeBackup(dir.path(), "SAVE1.E2S", fixture::MakeSampleSave(2),
                                     {2026, 12, 1, 0, 0, 0}));
    // SAVE3 is backed up before SAVE2, yet SAVE2 is expected first, so the result cannot simply
    // follow the order of taking.
    QVERIFY(core::backup::TakeBackup(dir.path(), "SAVE3.E2S", fixture::MakeSampleSave(3),
                                     {2026, 12, 2, 0, 0, 0}));
    QVERIFY(core::backup::TakeBackup(dir.path(), "SAVE2.E2S", fixture::MakeSampleSave(3),
                                     {2026, 12, 3, 0, 0, 0}));
    QVERIFY(core::backup::TakeBackup(dir.path(), "SAVE2.E2S", fixture::TooShortSave(),
                                     {2026, 12, 4, 0, 0, 0}));

    const std::vector<ui::GoneSave> gone = ui::GoneSavesToRestore({dir.path(), {}});
    QStringList names;
    QList<QStringList> rows;
    for (const ui::GoneSave& save : gone) {
        names << save.name;
        QStringList texts;
        for (const ui::BackupRow& row : save.backups) {
            texts << row.Text();
            QVERIFY(!row.compared);
            // The path names the save's own file, although nothing exists there, and not the
            // backup's. Going through UTF-16 keeps the name independent of the platform's narrow
            // encoding.
            QCOMPARE(row.save.path.filename(), fs::path(save.name.toStdU16String()));
        }
        rows << texts;
    }
    QCOMPARE(names, (QStringList{"SAVE2.E2S", "SAVE3.E2S"}));
    // With no save to compare against, a loadable backup reads NothingToCompare, but an unloadable
    // one is still reported as NotASave. SAVE2's two backups stand under one entry, 4 December
    // above 3 December.
    QCOMPARE(rows, (QList<QStringList>{
                       {text::BackupRowText("2026-12-04 00:00:00", text::NotASave),
                        text::BackupRowText("2026-12-03 00:00:00", text::NothingToCompare)},
                       {text::BackupRowText("2026-12-02 00:00:00", text::NothingToCompare)}}));
}

// This macro creates no application object, so tests added here must not use widgets or anything
// else that needs one.
QTEST_APPLESS_MAIN(RestoreOfferTest)
#include "restore_offer_test.moc"
