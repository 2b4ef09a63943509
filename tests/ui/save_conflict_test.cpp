// Saving back into the save the roster was read from, after another program
// (the game itself) has written it: refused, so that the other program's
// changes are not undone; the window's unsaved edits can be carried onto the
// save read again. Saving into another save stays as it is.
#include "core/format/record.h"
#include "tests/ui/harness.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using uitest::EntryData;
using uitest::Harness;
using uitest::Shown;
namespace text = uitest::text;

namespace {

constexpr auto Info = QMessageBox::Information;
constexpr auto Warning = QMessageBox::Warning;

const QString Changed =
    text::SaveErrorHead + QStringLiteral("存档在读取之后已被其他程序改动,请重新读取!");
const ui::FrMain::Question Reread{text::ChangedAsk, Warning, text::RereadText, text::CancelText};

// The message after a read again: `carried` edits put on the save, `both` of
// them on fields the game changed too, `lost` of generals the save lacks.
QString Carried(int carried, int both = 0, int lost = 0) {
    return text::CarriedText(carried, both, lost);
}

constexpr std::size_t SideOffset = core::SpecOf(core::FieldId::Side).offset;
constexpr std::size_t AtkOffset = core::SpecOf(core::FieldId::Atk).offset;
constexpr std::size_t LeadOffset = core::SpecOf(core::FieldId::Lead).offset;
constexpr std::size_t LvOffset = core::SpecOf(core::FieldId::LV).offset;
constexpr int LoadedGenerals = 6;
constexpr std::size_t GameTail = 13;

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
        ++bytes.at(fixture::RecordByte(record, LvOffset));
    }
    return bytes;
}

// One number typed into a general's box: the box, the field's byte in the
// record, the value.
struct Typed {
    int hero;
    const char* box;
    std::size_t offset;
    int value;
};

// Picks each general in the full list and types into his box; the focus then
// moves on, so each value is in the roster.
void TypeAll(Harness& h, const std::vector<Typed>& typed) {
    for (const Typed& t : typed) {
        h.Choose(h.Find<QComboBox>("CbHero"), t.hero);
        h.Type(h.Find<QLineEdit>(t.box), QString::number(t.value));
        h.Key(Qt::Key_Tab);
    }
}

void Put(std::vector<std::uint8_t>& bytes, const std::vector<Typed>& typed) {
    for (const Typed& t : typed) {
        bytes.at(fixture::RecordByte(static_cast<std::size_t>(t.hero), t.offset)) =
            static_cast<std::uint8_t>(t.value);
    }
}

// The game's own save, made of the loaded one.
using GameSave = std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)>;

struct RereadCase {
    const char* name;
    std::vector<Typed> typed;
    GameSave game;
    QString message;
    std::vector<Typed> saved; // what the next 存盘 puts on the game's save
};

std::vector<RereadCase> RereadCases() {
    const auto gameAlso = [](std::vector<Typed> also) {
        return [also](std::vector<std::uint8_t> bytes) {
            bytes = PlayedOn(std::move(bytes));
            Put(bytes, also);
            return bytes;
        };
    };
    // The game lost its last two generals (the file ends after record 3) and
    // kept its tail data.
    const GameSave fewer = [](std::vector<std::uint8_t> bytes) {
        bytes = PlayedOn(std::move(bytes));
        const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(fixture::RecordByte(4, 0));
        bytes.erase(end, end + 2 * static_cast<std::ptrdiff_t>(fixture::RecordBytes));
        return bytes;
    };
    const Typed atk2{2, "TxtAtk", AtkOffset, 77};
    const Typed lead1{1, "TxtLead", LeadOffset, 61};
    const Typed atk5{5, "TxtAtk", AtkOffset, 88};
    return {
        {"edits on fields the game left alone",
         {atk2, lead1},
         gameAlso({}),
         Carried(2),
         {atk2, lead1}},
        {"a field the game changed too",
         {atk2, lead1},
         gameAlso({{1, "", LeadOffset, 33}}),
         Carried(2, 1),
         {atk2, lead1}},
        {"an edited general the game's save lacks", {atk5, atk2}, fewer, Carried(1, 0, 1), {atk2}},
        {"every part",
         {lead1, atk5, atk2},
         [=](std::vector<std::uint8_t> bytes) {
             return fewer(gameAlso({{2, "", AtkOffset, 50}})(std::move(bytes)));
         },
         Carried(2, 1, 1),
         {lead1, atk2}},
    };
}

} // namespace

class SaveConflictTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changedSinceLoadIsRefused();
    void withoutEditsNoQuestion_data();
    void withoutEditsNoQuestion();
    void rereadPutsTheEditsOnTheGamesSave();
    void rereadMessages_data();
    void rereadMessages();
    void rereadRebuildsTheLists();
    void failedRereadLeavesTheWindow();
    void questionBox();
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

    h.Answer(false);
    EditAndSave(h, 2, 77);

    QCOMPARE(h.TakeAsked(), (std::vector<ui::FrMain::Question>{Reread}));
    QCOMPARE(h.TakeMessages(), std::vector<Shown>());
    QCOMPARE(h.Read("SAVE1.E2S"), played);
    QCOMPARE(h.Find<QLineEdit>("TxtAtk")->text(), QStringLiteral("77"));
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeAsked(), (std::vector<ui::FrMain::Question>{Reread}));
    QCOMPARE(h.Read("SAVE1.E2S"), played);
    h.Answer(true);
    // Read again, the game's changes are in the roster and the save goes through.
    h.Load("SAVE1.E2S");
    h.TakeMessages();
    const int record = EditAndSave(h, 2, 77);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    std::vector<std::uint8_t> expected = played;
    expected.at(AtkAt(record)) = 77;
    QCOMPARE(h.Read("SAVE1.E2S"), expected);
}

void SaveConflictTest::withoutEditsNoQuestion_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("a general only shown") << QString();
    QTest::newRow("a value typed back as it was") << QString::number(fixture::SampleHero(2).Atk);
}

// With nothing to carry over, the save is refused as it always was.
void SaveConflictTest::withoutEditsNoQuestion() {
    QFETCH(QString, typed);
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(LoadedGenerals, GameTail));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 2);
    if (!typed.isEmpty()) {
        h.Type(h.Find<QLineEdit>("TxtAtk"), "99");
        h.Key(Qt::Key_Tab);
        h.Type(h.Find<QLineEdit>("TxtAtk"), typed);
    }
    const std::vector<std::uint8_t> played = PlayedOn(h.Read("SAVE1.E2S"));
    h.Write("SAVE1.E2S", played);
    h.TakeMessages();

    h.Click(h.Find("CmdSave"));

    QCOMPARE(h.TakeAsked(), std::vector<ui::FrMain::Question>());
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{Changed, Warning}}));
    QCOMPARE(h.Read("SAVE1.E2S"), played);
}

// The game saves between the player's edit and his 存盘: read again, the
// window shows the game's values with his edit on them, and the next 存盘
// writes both.
void SaveConflictTest::rereadPutsTheEditsOnTheGamesSave() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(LoadedGenerals, GameTail));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    auto* heroes = h.Find<QComboBox>("CbHero");
    const Typed atk{2, "TxtAtk", AtkOffset, 77};
    TypeAll(h, {atk});
    std::vector<std::uint8_t> played = PlayedOn(h.Read("SAVE1.E2S"));
    Put(played, {{2, "", LvOffset, 40}});
    h.Write("SAVE1.E2S", played);
    h.TakeMessages();

    h.Click(h.Find("CmdSave"));

    QCOMPARE(h.TakeAsked(), (std::vector<ui::FrMain::Question>{Reread}));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{Carried(1), Info}}));
    QCOMPARE(h.Read("SAVE1.E2S"), played);
    QCOMPARE(heroes->currentIndex(), 2);
    QCOMPARE(h.Find<QLineEdit>("TxtAtk")->text(), QStringLiteral("77"));
    QCOMPARE(h.Find<QLineEdit>("TxtLV")->text(), QStringLiteral("40"));

    h.Click(h.Find("CmdSave"));

    QCOMPARE(h.TakeAsked(), std::vector<ui::FrMain::Question>());
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    std::vector<std::uint8_t> expected = played;
    Put(expected, {atk});
    QCOMPARE(h.Read("SAVE1.E2S"), expected);
}

void SaveConflictTest::rereadMessages_data() {
    QTest::addColumn<int>("index");
    const std::vector<RereadCase> cases = RereadCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QTest::newRow(cases[i].name) << static_cast<int>(i);
    }
}

// What the message counts, and what the next 存盘 writes.
void SaveConflictTest::rereadMessages() {
    QFETCH(int, index);
    const RereadCase c = RereadCases().at(static_cast<std::size_t>(index));
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(LoadedGenerals, GameTail));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    TypeAll(h, c.typed);
    const std::vector<std::uint8_t> played = c.game(h.Read("SAVE1.E2S"));
    h.Write("SAVE1.E2S", played);
    h.TakeMessages();

    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeAsked(), (std::vector<ui::FrMain::Question>{Reread}));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{c.message, Info}}));
    QCOMPARE(h.Read("SAVE1.E2S"), played);

    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    std::vector<std::uint8_t> expected = played;
    Put(expected, c.saved);
    QCOMPARE(h.Read("SAVE1.E2S"), expected);
}

// Read again, the lists are those a load of the game's save builds, own-side
// filter included, and the general chosen stays chosen where his entry now is.
void SaveConflictTest::rereadRebuildsTheLists() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(LoadedGenerals, GameTail));
    QVERIFY(h.Open());
    h.Click(h.Find("CkSide"));
    h.Load("SAVE1.E2S");
    auto* heroes = h.Find<QComboBox>("CbHero");
    QCOMPARE(EntryData(heroes), (QList<int>{0, 3}));
    h.Choose(heroes, 1);
    h.Type(h.Find<QLineEdit>("TxtAtk"), "77");
    h.Key(Qt::Key_Tab);
    // The game: general 1 joins the player, general 5 goes to a side of its own.
    std::vector<std::uint8_t> played = h.Read("SAVE1.E2S");
    Put(played, {{1, "", SideOffset, 0}, {5, "", SideOffset, 7}});
    h.Write("SAVE1.E2S", played);
    h.TakeMessages();

    h.Click(h.Find("CmdSave"));

    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{Carried(1), Info}}));
    QCOMPARE(uitest::Entries(h.Find<QComboBox>("CbSide")),
             (QStringList{"0-我方", "2-敌方", "1-敌方", "7-敌方"}));
    QCOMPARE(uitest::Entries(heroes), (QStringList{"我方将领0", "我方将领1", "我方将领3"}));
    QCOMPARE(EntryData(heroes), (QList<int>{0, 1, 3}));
    QCOMPARE(heroes->currentIndex(), 2);
    QCOMPARE(h.Find<QLineEdit>("TxtAtk")->text(), QStringLiteral("77"));
}

// A save that cannot be read again leaves the window with its edits.
void SaveConflictTest::failedRereadLeavesTheWindow() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(LoadedGenerals, GameTail));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    auto* heroes = h.Find<QComboBox>("CbHero");
    TypeAll(h, {{2, "TxtAtk", AtkOffset, 77}});
    const QStringList entries = uitest::Entries(heroes);
    h.Write("SAVE1.E2S", fixture::TooShortSave());
    h.TakeMessages();

    h.Click(h.Find("CmdSave"));

    QCOMPARE(h.TakeAsked(), (std::vector<ui::FrMain::Question>{Reread}));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadFailed, Warning}}));
    QCOMPARE(h.Read("SAVE1.E2S"), fixture::TooShortSave());
    QCOMPARE(uitest::Entries(heroes), entries);
    QCOMPARE(heroes->currentIndex(), 2);
    QCOMPARE(h.Find<QLineEdit>("TxtAtk")->text(), QStringLiteral("77"));
    QCOMPARE(h.Window().LoadedRoster()->Heroes.at(2).Atk, 77);
}

// The real box of the question: its title, icon and two buttons, each named
// for a screen reader by its text; Enter takes the default, 取消, and nothing
// is read again.
void SaveConflictTest::questionBox() {
    Harness h;
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(LoadedGenerals, GameTail);
    h.Write("SAVE1.E2S", original);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    TypeAll(h, {{2, "TxtAtk", AtkOffset, 77}});
    const std::vector<std::uint8_t> played = PlayedOn(original);
    h.Write("SAVE1.E2S", played);
    h.TakeMessages();

    struct Seen {
        QString title, text;
        QMessageBox::Icon icon;
        QStringList buttons, names;
        QString byDefault;
    };
    std::vector<Seen> seen;
    bool answer = true;
    h.Window().SetAskHandler([&](const ui::FrMain::Question& question) {
        // Runs inside the box's own event loop.
        QTimer::singleShot(0, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            Seen s{box->windowTitle(), box->text(), box->icon(), {}, {}, {}};
            for (QAbstractButton* button : box->buttons()) {
                s.buttons << button->text();
                s.names << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
            }
            if (box->defaultButton() != nullptr) {
                s.byDefault = box->defaultButton()->text();
            }
            seen.push_back(s);
            QTest::keyClick(box, Qt::Key_Enter);
        });
        answer = h.Window().ShowQuestionBox(question);
        return answer;
    });

    h.Click(h.Find("CmdSave"));

    QCOMPARE(seen.size(), 1U);
    QCOMPARE(seen[0].title, QStringLiteral("霁川录存档修改器"));
    QCOMPARE(seen[0].text, Reread.text);
    QCOMPARE(seen[0].icon, QMessageBox::Warning);
    QCOMPARE(seen[0].buttons, (QStringList{Reread.accept, Reread.decline}));
    QCOMPARE(seen[0].names, seen[0].buttons);
    QCOMPARE(seen[0].byDefault, Reread.decline);
    QCOMPARE(uitest::Missing(QStringList{seen[0].title, seen[0].text} + seen[0].buttons),
             QString());
    QVERIFY(!answer);
    QCOMPARE(h.TakeMessages(), std::vector<Shown>());
    QCOMPARE(h.Find<QLineEdit>("TxtAtk")->text(), QStringLiteral("77"));
    QCOMPARE(h.Window().LoadedRoster()->Heroes.at(2).Atk, 77);
    QCOMPARE(h.Read("SAVE1.E2S"), played);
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
