// Saving back into the save the roster was read from, after another program
// (the game itself) has written it: refused, so that the other program's
// changes are not undone. Saving into another save stays as it is.
#include "tests/ui/harness.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using uitest::EntryData;
using uitest::Harness;
using uitest::Shown;
namespace text = uitest::text;

namespace {

constexpr auto Info = QMessageBox::Information;
constexpr auto Warning = QMessageBox::Warning;

const QString Changed =
    text::SaveErrorHead + QStringLiteral("存档在读取之后已被其他程序改动,请重新读取!");

constexpr std::size_t AtkOffset = 1;

std::size_t AtkAt(int record) {
    return fixture::RecordByte(static_cast<std::size_t>(record), AtkOffset);
}

// Picks the general in row `row` of the list, types `atk` into TxtAtk and
// clicks 存盘; returns the record index of that general.
int EditAndSave(Harness& h, int row, int atk) {
    auto* heroes = h.Find<QComboBox>("CbHero");
    h.Choose(heroes, row);
    h.Type(h.Find<QLineEdit>("TxtAtk"), QString::number(atk));
    h.Click(h.Find("CmdSave"));
    return EntryData(heroes).at(row);
}

// The game's own save: three generals gain a level.
std::vector<std::uint8_t> PlayedOn(std::vector<std::uint8_t> bytes) {
    for (std::size_t record : {0U, 3U, 5U}) {
        ++bytes.at(fixture::RecordByte(record, 9));
    }
    return bytes;
}

} // namespace

class SaveConflictTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changedSinceLoadIsRefused();
    void savingTwiceWorks();
    void anotherSaveTakesTheRoster();
};

void SaveConflictTest::changedSinceLoadIsRefused() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(6, 13));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    const std::vector<std::uint8_t> played = PlayedOn(h.Read("SAVE1.E2S"));
    h.Write("SAVE1.E2S", played);
    h.TakeMessages();

    EditAndSave(h, 2, 77);

    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{Changed, Warning}}));
    QCOMPARE(h.Read("SAVE1.E2S"), played);
    // Read again, the game's changes are in the roster and the save goes through.
    h.Load("SAVE1.E2S");
    h.TakeMessages();
    const int record = EditAndSave(h, 2, 77);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    std::vector<std::uint8_t> expected = played;
    expected.at(AtkAt(record)) = 77;
    QCOMPARE(h.Read("SAVE1.E2S"), expected);
}

void SaveConflictTest::savingTwiceWorks() {
    Harness h;
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(6, 13);
    h.Write("SAVE1.E2S", original);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.TakeMessages();

    const int first = EditAndSave(h, 1, 61);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    const int second = EditAndSave(h, 4, 62);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));

    std::vector<std::uint8_t> expected = original;
    expected.at(AtkAt(first)) = 61;
    expected.at(AtkAt(second)) = 62;
    QCOMPARE(h.Read("SAVE1.E2S"), expected);
}

// The window offers writing the roster into any save of the list; only the
// save it came from is checked for changes.
void SaveConflictTest::anotherSaveTakesTheRoster() {
    Harness h;
    const std::vector<std::uint8_t> source = fixture::MakeSampleSave(6, 13);
    h.Write("SAVE1.E2S", source);
    h.Write("SAVE2.E2S", PlayedOn(source));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.TakeMessages();

    h.ClickFile("SAVE2.E2S");
    const int record = EditAndSave(h, 3, 55);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    std::vector<std::uint8_t> expected = source;
    expected.at(AtkAt(record)) = 55;
    QCOMPARE(h.Read("SAVE2.E2S"), expected);

    // The save it came from is still as read: writing back into it works too.
    h.ClickFile("SAVE1.E2S");
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    QCOMPARE(h.Read("SAVE1.E2S"), expected);
}

QTEST_MAIN(SaveConflictTest)
#include "save_conflict_test.moc"
