// Showing and editing a general: the seven number boxes, side and troop type,
// the own-side filter and the item slots, driven with real events.
#include "names/names.h"
#include "tests/ui/harness.h"
#include "tests/ui/session_driver.h"
#include "ui/clickguard.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

using uitest::Entries;
using uitest::EntryData;
using uitest::Harness;
using uitest::ItemSlots;
using uitest::Shown;
namespace text = uitest::text;
using core::FieldId;

namespace {

// Drives the main window through a Harness: a typical test builds a save in memory, writes it to
// disk, opens the window, loads the save, chooses a general and then types and clicks as a user
// would. Results are checked on three levels: what the controls show, the loaded roster, and the
// file read back, which must equal the starting bytes with just the expected ones patched.
// Messages collect until TakeMessages is called, so a test that compares them has to drain or
// expect the one loading leaves. Edits reach a record only after a save is loaded and a general
// chosen. The session tests at the end replay lists of steps against a model instead.
constexpr auto Info = QMessageBox::Information;

// Byte offsets of a field of record i in the file.
std::size_t At(std::int32_t record, std::size_t relative) {
    // The offsets the tests below pass as `relative`: side 0, TxtAtk 1, TxtLead 2, stamina 4 and
    // 5, troop type 8, and the fifteen item slots from 11 to 25.
    return fixture::RecordByte(static_cast<std::size_t>(record), relative);
}

// General i gets sides[i] and takes everything else from SampleHero(i), so a test can compute what
// a box should show from the index alone. The first general's side is the one the window labels
// 我方.
std::vector<core::HeroRec> WithSides(const std::vector<std::uint8_t>& sides) {
    std::vector<core::HeroRec> heroes;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        heroes.push_back(fixture::SampleHero(static_cast<std::int32_t>(i)));
        heroes.back().Side = sides[i];
    }
    return heroes;
}

// The item code is itself the index into the name table, so this may be called only with codes the
// table holds. An empty slot's 255 and an unknown code such as 230 have to be handled by the
// caller first.
QString ItemName(int code) {
    const std::string_view name = names::ItemNames()[static_cast<std::size_t>(code)];
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Reads the code kept behind each row and not its text, since the text loses information: 225 and
// 255 are both shown as NoItemText, and only the data tells them apart.
QList<int> SlotCodes(const QListWidget* list) {
    QList<int> codes;
    for (int i = 0; i < list->count(); ++i) {
        codes << list->item(i)->data(Qt::UserRole).toInt();
    }
    return codes;
}

// Widens the record's bytes to ints so that the result compares directly with SlotCodes.
QList<int> RecordItems(const core::HeroRec& rec) {
    return QList<int>(rec.Items.begin(), rec.Items.end());
}

// A general whose slots hold a spread of cases: named items, a code the name
// table does not know, the "无" entry of the table, and empty slots.
core::HeroRec Carrier() {
    core::HeroRec rec = fixture::SampleHero(1);
    // Slot by slot: 0 and 1 hold named items, 2 the unknown 230, 3 the table's 225, 4 to 6 named
    // items again, and 7 to 14 are empty. The rows of itemApply_data and itemPickerFollowsSlot
    // depend on these positions.
    rec.Items = {10, 20, 230, 225, 40, 50, 60, 255, 255, 255, 255, 255, 255, 255, 255};
    return rec;
}

} // namespace

// The class has no fields, so nothing passes from one test to the next through it. A slot named
// with _data fills the table for the slot of the same name, which then runs once per row.
class EditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { names::InitNames(); }
    void commitField_data();
    void commitField();
    void negativeStaminaIsSavedAsTwoBytes();
    void showHeroThenSave();
    void showHeroDisplays_data();
    void showHeroDisplays();
    void sideEntriesStoreTheirNumber();
    void ownSideFilter();
    void filterAfterLeaderChangedSide();
    void ownSideBoxBeforeLoad();
    void itemApply_data();
    void itemApply();
    void oneItemInSeveralSlots();
    void itemPickerFollowsSlot();
    void enterInBox_data();
    void enterInBox();
    void clickAwayFromRefusedText_data();
    void clickAwayFromRefusedText();
    void clicksAfterARefusedValue_data();
    void clicksAfterARefusedValue();
    void droppedWheelTurnLeavesTheRelease();
    void editsWithoutChosenGeneral();
    void sessionRegressions_data();
    void sessionRegressions();
};

void EditTest::commitField_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("message");
    // Only a placeholder for the refused rows: commitField does not read `stored` when a message
    // is expected, but compares the whole record with its copy from before.
    const int unchanged = INT_MIN;
    // Core's table of checked values holds what each text reads as; these rows
    // hold what the window adds: the text the box shows after, the typing
    // limit, full-width typing and the message of each refusal.
    QTest::newRow("force 300 clamps") << "TxtAtk"
                                      << "300"
                                      << "255" << 255 << "";
    // Five characters just fit the box's typing limit, so this text arrives whole and is then
    // clamped. The box is rewritten with the stored value.
    QTest::newRow("stamina 10000 clamps to 1000") << "TxtHp"
                                                  << "10000"
                                                  << "1000" << 1000 << "";
    // A half goes to the even neighbour: 2.5 is stored as 2, and -5.5 further down as -6. The box
    // keeps the text as typed, because rounding, unlike clamping, does not rewrite it.
    QTest::newRow("2.5 rounds to even") << "TxtLV"
                                        << "2.5"
                                        << "2.5" << 2 << "";
    // The sixth character never enters the box, so the value read is -1234. Negative stamina is
    // stored as it is and not raised to 0.
    QTest::newRow("typing stops at 5 characters") << "TxtHp"
                                                  << "-12345"
                                                  << "-1234" << -1234 << "";
    QTest::newRow("strategy typing stops at 5 characters") << "TxtMp"
                                                           << "-23456"
                                                           << "-2345" << -2345 << "";
    // Runs over the boxes of one-byte fields, so a box added to NumberBoxRows is covered too. The
    // limit cuts 2345 to 234, which is still under 255, so the row shows the typing limit at work
    // and not the clamp.
    for (const uitest::NumberBoxRow& box : uitest::NumberBoxRows()) {
        if (box.OneByte()) {
            QTest::addRow("%s typing stops at 3 characters", box.name.constData())
                << QString(box.name) << "2345"
                << "234" << 234 << "";
        }
    }
    // As a Chinese input method in full-width mode types them.
    QTest::newRow("full-width digits") << "TxtAtk"
                                       << "１２３"
                                       << "１２３" << 123 << "";
    // Clamping puts plain digits in the box, while a full-width value within range, as in the row
    // above, keeps the characters typed.
    QTest::newRow("full-width digits clamp") << "TxtLead"
                                             << "３００"
                                             << "255" << 255 << "";
    QTest::newRow("full-width minus and point") << "TxtHp"
                                                << "－５．５"
                                                << "－５．５" << -6 << "";
    QTest::newRow("letters refused") << "TxtExp"
                                     << "abc"
                                     << "abc" << unchanged << text::NotNumeric;
    QTest::newRow("empty refused") << "TxtMp"
                                   << ""
                                   << "" << unchanged << text::NotNumeric;
    // Too large a value is clamped, but one below 0 in a one-byte field is refused and the record
    // left alone.
    QTest::newRow("-5 below a byte") << "TxtLead"
                                     << "-5"
                                     << "-5" << unchanged << text::OutOfRange;
}

// Typing into a box and leaving it with Tab: the box's text, the stored
// value, the message and where the focus ends up.
void EditTest::commitField() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    QFETCH(QString, message);
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(4));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    // Drains the message from loading, so that the comparisons below see only what leaving the box
    // brings up.
    h.TakeMessages();
    const FieldId field = uitest::FieldOfBox(box.toLatin1());
    // A copy, not a reference: the edit changes the record in the roster, and this has to keep the
    // old values.
    const core::HeroRec before = h.Window().LoadedRoster()->Heroes[1];

    auto* edit = h.Find<QLineEdit>(box.toLatin1());
    h.Type(edit, typed);
    h.Key(Qt::Key_Tab);

    QCOMPARE(edit->text(), shown);
    const core::HeroRec& after = h.Window().LoadedRoster()->Heroes[1];
    // An empty message column marks a value that is accepted; anything else marks a refusal with
    // that message.
    if (message.isEmpty()) {
        QVERIFY(h.TakeMessages().empty());
        QCOMPARE(core::GetField(after, field), stored);
        // Builds the expected record from the old one with the single field set, so a write that
        // spilled into a neighbouring field would fail the comparison as well.
        core::HeroRec expected = before;
        core::SetField(expected, field, stored);
        QCOMPARE(after, expected);
        QVERIFY(QApplication::focusWidget() != edit);
    } else {
        QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{message, Info}}));
        QCOMPARE(after, before);
        // After a refusal the focus is back in the box with the whole text selected, so that
        // typing replaces it.
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->selectedText(), shown);
        // An empty box has no selection, and QLineEdit then gives -1 as its start, hence the
        // exception.
        QVERIFY(shown.isEmpty() || edit->selectionStart() == 0);
    }
}

void EditTest::negativeStaminaIsSavedAsTwoBytes() {
    Harness h;
    auto bytes = fixture::MakeSampleSave(4);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    h.Type(h.Find<QLineEdit>("TxtHp"), "-50");
    h.Key(Qt::Key_Tab);
    h.Click(h.Find("CmdSave"));
    // -50 as a 16-bit two's complement number is 0xFFCE, stored low byte first: CE at offset 4, FF
    // at offset 5.
    bytes[At(1, 4)] = 0xCE;
    bytes[At(1, 5)] = 0xFF;
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

// Two generals in turn: each shows its own values, the selectors that
// showing moves store into the general shown, and only the user's edit
// reaches the file.
void EditTest::showHeroThenSave() {
    Harness h;
    // General 0 makes 2 the own side. Generals 3 and 4, the two shown below, have sides 7 and 5,
    // so both carry the 敌方 label and differ in side as well as troop type. Moving from one to the
    // other therefore moves both selectors.
    std::vector<core::HeroRec> heroes = WithSides({2, 5, 2, 7, 5, 2});
    heroes[3].Type = 17;
    heroes[4].Type = 38;
    auto bytes = fixture::MakeSave(heroes, 1);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    auto* heroList = h.Find<QComboBox>("CbHero");
    auto* side = h.Find<QComboBox>("CbSide");
    auto* type = h.Find<QComboBox>("CbType");
    auto* slots = h.Find<QListWidget>("LstItem");

    for (int index : {3, 4}) {
        h.Choose(heroList, index);
        const core::HeroRec& rec = heroes[static_cast<std::size_t>(index)];
        QCOMPARE(side->currentText(), QString::number(rec.Side) + "-敌方");
        // The troop type's code is its position in the list, which is why choosing entry 22 below
        // stores 22.
        QCOMPARE(type->currentIndex(), rec.Type);
        for (const uitest::NumberBoxRow& box : uitest::NumberBoxRows()) {
            QCOMPARE(h.Find<QLineEdit>(box.name)->text(),
                     QString::number(core::GetField(rec, box.field)));
        }
        QCOMPARE(slots->count(), ItemSlots);
        QCOMPARE(SlotCodes(slots), RecordItems(rec));
        for (int slot = 0; slot < ItemSlots; ++slot) {
            const int code = rec.Items[static_cast<std::size_t>(slot)];
            // An empty slot's 255 is tested before ItemName is called, because it is not an index
            // into the name table.
            QCOMPARE(slots->item(slot)->text(), code == 255 ? text::NoItemText : ItemName(code));
        }
        // Showing a general selects no slot, so the item picker has nothing to follow and stays
        // cleared.
        QCOMPARE(h.Find<QComboBox>("CbItem")->currentIndex(), -1);
    }
    // Filling the selectors for one general must not write into another. If the side of general 3
    // were still stored after the move to general 4, say, the rosters would differ here.
    QCOMPARE(h.Window().LoadedRoster()->Heroes, uitest::Heroes(heroes));

    h.Type(h.Find<QLineEdit>("TxtLead"), "77");
    h.Key(Qt::Key_Tab);
    h.Choose(type, 22);
    h.Click(h.Find("CmdSave"));
    // Only general 4 is patched, as it was the one on show when the edits were made. General 3,
    // shown before it, must come out of the save unchanged.
    bytes[At(4, 2)] = 77;
    bytes[At(4, 8)] = 22;
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

// Each row changes stamina, troop type and one item slot of general 1. A row about one of them
// gives the others ordinary values, such as stamina 100, type 3 and item 12 in slot 0.
void EditTest::showHeroDisplays_data() {
    QTest::addColumn<int>("hp");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("hpText");
    QTest::addColumn<int>("typeIndex");
    QTest::addColumn<QString>("slotText");
    QTest::newRow("stamina FF FF shows -1") << -1 << 3 << 0 << 12 << "-1" << 3 << ItemName(12);
    QTest::newRow("stamina -20000 shown whole")
        << -20000 << 3 << 0 << 12 << "-20000" << 3 << ItemName(12);
    // Showing does not clamp as typing does: 5000 stays 5000 here, while 10000 typed into the same
    // box becomes 1000.
    QTest::newRow("stamina 5000 above the maximum")
        << 5000 << 3 << 0 << 12 << "5000" << 3 << ItemName(12);
    QTest::newRow("troop code 40") << 100 << 40 << 0 << 12 << "100" << 40 << ItemName(12);
    // Without an entry the selector is cleared to -1. The code 45 itself has to survive in the
    // record, which the file comparison in showHeroDisplays checks.
    QTest::newRow("troop code 45 has no entry")
        << 100 << 45 << 0 << 12 << "100" << -1 << ItemName(12);
    QTest::newRow("item code without a name")
        << 100 << 3 << 2 << 230 << "100" << 3 << text::UnknownItem + "230";
    QTest::newRow("item code 225 of the file")
        << 100 << 3 << 3 << 225 << "100" << 3 << text::NoItemText;
    QTest::newRow("empty slot") << 100 << 3 << 14 << 255 << "100" << 3 << text::NoItemText;
}

// What a general shows for values at the edges, and that showing it leaves
// the file as it was.
void EditTest::showHeroDisplays() {
    QFETCH(int, hp);
    QFETCH(int, type);
    QFETCH(int, slot);
    QFETCH(int, code);
    QFETCH(QString, hpText);
    QFETCH(int, typeIndex);
    QFETCH(QString, slotText);
    Harness h;
    std::vector<core::HeroRec> heroes = WithSides({1, 2, 1});
    heroes[1].Hp = static_cast<std::int16_t>(hp);
    heroes[1].Type = static_cast<std::uint8_t>(type);
    heroes[1].Items[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(code);
    const auto bytes = fixture::MakeSave(heroes, 7);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    QCOMPARE(h.Find<QLineEdit>("TxtHp")->text(), hpText);
    QCOMPARE(h.Find<QComboBox>("CbType")->currentIndex(), typeIndex);
    auto* slots = h.Find<QListWidget>("LstItem");
    QCOMPARE(slots->item(slot)->text(), slotText);
    // The row keeps the code from the file even where the text cannot show it, so 225 is still 225
    // behind the text for no item.
    QCOMPARE(slots->item(slot)->data(Qt::UserRole).toInt(), code);

    // Passing through every box without typing commits nothing.
    for (int i = 0; i < 20; ++i) {
        // If leaving an untouched box committed its text, a stamina of 5000 would be clamped to
        // 1000 and the saved file would differ.
        h.Key(Qt::Key_Tab);
    }
    h.Click(h.Find("CmdSave"));
    // The load message was left undrained on purpose: exactly these two, in this order, show that
    // the tabbing brought up no refusal.
    QCOMPARE(h.TakeMessages(),
             (std::vector<Shown>{{text::LoadDone, Info}, {text::SaveDone, Info}}));
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

// Picking a side entry stores the number it shows, whatever its digits.
void EditTest::sideEntriesStoreTheirNumber() {
    Harness h;
    // The sides have two, one and three digits, so a number read from a fixed count of the entry's
    // leading characters would come out wrong for some of them. The entries stand in the order the
    // sides first occur: 12, 3, 125.
    auto bytes = fixture::MakeSave(WithSides({12, 3, 125}), 1);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    auto* side = h.Find<QComboBox>("CbSide");
    QCOMPARE(side->currentText(), QStringLiteral("3-敌方"));
    h.Choose(side, 2);
    QCOMPARE(h.Window().LoadedRoster()->Heroes[1].Side, 125);
    h.Choose(side, 0);
    QCOMPARE(h.Window().LoadedRoster()->Heroes[1].Side, 12);
    h.Click(h.Find("CmdSave"));
    // Only the last choice reaches the file: 125 was stored first and then overwritten with 12.
    bytes[At(1, 0)] = 12;
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

// The own side is that of general 0, here 2, which generals 4 and 7 share. The filter rebuilds the
// list each time it is switched, which also drops the chosen general and empties the controls that
// depend on it.
void EditTest::ownSideFilter() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSave(WithSides({2, 1, 3, 5, 2, 1, 1, 2, 6})));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    auto* heroList = h.Find<QComboBox>("CbHero");
    const QStringList full = Entries(heroList);
    const QList<int> fullData = EntryData(heroList);
    // Chooses a general before the filter is switched on, so that there is a selection and a
    // filled slot list for the switch to clear.
    h.Choose(heroList, 3);
    QCOMPARE(h.Find<QListWidget>("LstItem")->count(), ItemSlots);

    h.Click(h.Find("CkSide"));
    // The numbers in the labels are roster positions, so they run 0, 4, 7 and not 0, 1, 2.
    QCOMPARE(Entries(heroList), (QStringList{"我方将领0", "我方将领4", "我方将领7"}));
    QCOMPARE(EntryData(heroList), (QList<int>{0, 4, 7}));
    QCOMPARE(heroList->currentIndex(), -1);
    QCOMPARE(h.Find<QListWidget>("LstItem")->count(), 0);
    QCOMPARE(h.Find<QComboBox>("CbItem")->currentIndex(), -1);
    // The entry's roster number, not its place in the list, picks the general.
    h.Choose(heroList, 1);
    QCOMPARE(h.Find<QLineEdit>("TxtAtk")->text(), QString::number(fixture::SampleHero(4).Atk));

    h.Click(h.Find("CkSide"));
    // Switching off has to bring back the same labels and roster numbers in the same order, but
    // not the earlier choice.
    QCOMPARE(Entries(heroList), full);
    QCOMPARE(EntryData(heroList), fullData);
    QCOMPARE(heroList->currentIndex(), -1);
}

// The own side is read from general 0 when the filter is used, not fixed at load. Once general 0
// moves from 2 to 1, generals 1 and 3 belong to the own side and general 4 no longer does.
void EditTest::filterAfterLeaderChangedSide() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSave(WithSides({2, 1, 3, 1, 2}), 1));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    auto* heroList = h.Find<QComboBox>("CbHero");
    h.Choose(heroList, 0);
    h.Choose(h.Find<QComboBox>("CbSide"), 1); // "1-敌方"
    QCOMPARE(h.Window().LoadedRoster()->Heroes[0].Side, 1);

    h.Click(h.Find("CkSide"));
    // The entries keep the labels they were built with.
    QCOMPARE(Entries(heroList), (QStringList{"我方将领0", "敌方将领1", "敌方将领3"}));
    QCOMPARE(EntryData(heroList), (QList<int>{0, 1, 3}));
    h.Click(h.Find("CkSide"));
    // Switching the filter off builds the labels anew from the current side 1, so generals 1 and 3
    // turn into 我方 and general 4 into 敌方. The side selector is not rebuilt and still marks 2 as
    // the own side.
    QCOMPARE(Entries(heroList),
             (QStringList{"我方将领0", "我方将领1", "敌方将领2", "我方将领3", "敌方将领4"}));
    QCOMPARE(Entries(h.Find<QComboBox>("CbSide")), (QStringList{"2-我方", "1-敌方", "3-敌方"}));
}

// With no roster loaded the filter has nothing to list and must stay silent. The second click
// leaves the box unchecked, so the load that follows lists every counted general.
void EditTest::ownSideBoxBeforeLoad() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(4));
    QVERIFY(h.Open());
    h.Click(h.Find("CkSide"));
    h.Click(h.Find("CkSide"));
    QCOMPARE(h.Find<QComboBox>("CbHero")->count(), 0);
    QVERIFY(h.TakeMessages().empty());
    h.Load("SAVE1.E2S");
    // Three entries for four records, because the last record of this save is not counted.
    QCOMPARE(h.Find<QComboBox>("CbHero")->count(), 3);
}

// `pick` is the picker entry to choose, which is also the item code; -1 leaves the picker where
// clicking the slot put it. `code` is what the slot must hold after applying.
void EditTest::itemApply_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("pick");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    QTest::newRow("another item") << 0 << 100 << 100 << ItemName(100);
    QTest::newRow("无 empties the slot") << 1 << 225 << 255 << text::NoItemText;
    QTest::newRow("into an empty slot") << 14 << 5 << 5 << ItemName(5);
    QTest::newRow("first item") << 6 << 0 << 0 << ItemName(0);
    QTest::newRow("last named item") << 7 << 224 << 224 << ItemName(224);
    QTest::newRow("over the unknown code") << 2 << 33 << 33 << ItemName(33);
    QTest::newRow("the picker as the slot set it") << 4 << -1 << 40 << ItemName(40);
    QTest::newRow("the file's 225 applied back stays") << 3 << -1 << 225 << text::NoItemText;
    // Same slot and same picker entry as the row above, but the result differs: a pick by the user
    // empties the slot to 255, whereas applying without a pick keeps the file's 225.
    QTest::newRow("无 picked over the file's 225") << 3 << 225 << 255 << text::NoItemText;
}

// Applying writes all fifteen slots from what they hold; codes the user did
// not touch, the unknown 230 and the table's 225 among them, stay as they were.
void EditTest::itemApply() {
    QFETCH(int, slot);
    QFETCH(int, pick);
    QFETCH(int, code);
    QFETCH(QString, shown);
    Harness h;
    std::vector<core::HeroRec> heroes{fixture::SampleHero(0), Carrier(), fixture::SampleHero(2)};
    auto bytes = fixture::MakeSave(heroes, 9);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    h.ClickSlot(slot);
    if (pick >= 0) {
        h.Choose(h.Find<QComboBox>("CbItem"), pick);
    }
    h.Click(h.Find("CmdItem"));

    auto* slots = h.Find<QListWidget>("LstItem");
    QCOMPARE(slots->item(slot)->text(), shown);
    QCOMPARE(slots->item(slot)->data(Qt::UserRole).toInt(), code);
    // The slot stays selected after applying, so the user can go on and pick another item for it.
    QCOMPARE(slots->selectedItems(), QList<QListWidgetItem*>{slots->item(slot)});
    QList<int> expected = RecordItems(Carrier());
    expected[slot] = code;
    QCOMPARE(SlotCodes(slots), expected);
    QCOMPARE(RecordItems(h.Window().LoadedRoster()->Heroes[1]), expected);
    // When another slot is changed, the unknown code in slot 2 must keep its text as well as its
    // value.
    QCOMPARE(slots->item(2)->text(), slot == 2 ? shown : text::UnknownItem + "230");

    h.Click(h.Find("CmdSave"));
    for (int i = 0; i < ItemSlots; ++i) {
        // The slots take one byte each from offset 11 on, so slot 14 is byte 25 of the record.
        bytes[At(1, 11 + static_cast<std::size_t>(i))] = static_cast<std::uint8_t>(expected[i]);
    }
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

// An item is not unique to a slot. Slot 5 of Carrier already holds 50, so in the end four slots
// have it, and no apply may take it away from another.
void EditTest::oneItemInSeveralSlots() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSave({fixture::SampleHero(0), Carrier()}, 26));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    for (int slot : {0, 7, 12}) {
        h.ClickSlot(slot);
        h.Choose(h.Find<QComboBox>("CbItem"), 50);
        h.Click(h.Find("CmdItem"));
    }
    QList<int> expected = RecordItems(Carrier());
    expected[0] = expected[7] = expected[12] = 50;
    QCOMPARE(RecordItems(h.Window().LoadedRoster()->Heroes[1]), expected);
    QCOMPARE(h.Find<QListWidget>("LstItem")->item(12)->text(), ItemName(50));
}

void EditTest::itemPickerFollowsSlot() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSave({fixture::SampleHero(0), Carrier()}, 26));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    auto* picker = h.Find<QComboBox>("CbItem");
    auto* slots = h.Find<QListWidget>("LstItem");
    const QList<int> before = SlotCodes(slots);

    // Right after showing, no slot is selected: an apply changes nothing.
    h.Choose(picker, 7);
    // The picker holds a valid entry here, so the missing slot is the only thing that keeps the
    // apply from writing.
    h.Click(h.Find("CmdItem"));
    QCOMPARE(SlotCodes(slots), before);

    // Pairs of a slot and the picker position expected after clicking it. Named codes and 225 give
    // their own position; the empty slot 9 and the unknown 230 in slot 2 clear the picker. The
    // cleared cases follow filled ones, so a picker left unchanged would be noticed.
    const std::vector<std::pair<int, int>> picked{{1, 20}, {3, 225}, {9, -1}, {2, -1}, {5, 50}};
    for (const auto& [slot, position] : picked) {
        h.ClickSlot(slot);
        QCOMPARE(picker->currentIndex(), position);
    }
    // A cleared picker applies nothing.
    h.ClickSlot(9);
    // Slot 9 has just moved the picker from 50 to no entry, so applying must write neither the old
    // 50 nor anything else.
    h.Click(h.Find("CmdItem"));
    QCOMPARE(SlotCodes(slots), before);
    QCOMPARE(RecordItems(h.Window().LoadedRoster()->Heroes[1]), RecordItems(Carrier()));
}

// `saved` is the byte expected in the file; -1 means the refusal stops the save and the file stays
// as it was.
void EditTest::enterInBox_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("saved");
    QTest::addColumn<QString>("message");
    QTest::newRow("typed value saved") << "77"
                                       << "77" << 77 << text::SaveDone;
    QTest::newRow("clamped value saved") << "300"
                                         << "255" << 255 << text::SaveDone;
    QTest::newRow("letters: nothing saved") << "abc"
                                            << "abc" << -1 << text::NotNumeric;
    QTest::newRow("below a byte: nothing saved") << "-5"
                                                 << "-5" << -1 << text::OutOfRange;
}

// Enter runs Save without leaving the box; what the box holds goes in first.
void EditTest::enterInBox() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, saved);
    QFETCH(QString, message);
    Harness h;
    auto bytes = fixture::MakeSampleSave(4);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 2);
    h.TakeMessages();
    auto* box = h.Find<QLineEdit>("TxtAtk");
    h.Type(box, typed);
    h.Key(Qt::Key_Return);
    // Exactly one message: either the save went through or the text was refused. A refusal
    // followed by a save message would fail here.
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{message, Info}}));
    QCOMPARE(QApplication::focusWidget(), box);
    QCOMPARE(box->text(), shown);
    if (saved >= 0) {
        // Offset 1 of record 2 is the byte behind TxtAtk. For a refused text it is not patched, so
        // the comparison below demands an untouched file.
        bytes[At(2, 1)] = static_cast<std::uint8_t>(saved);
    }
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

void EditTest::clickAwayFromRefusedText_data() {
    QTest::addColumn<QString>("target");
    // Each target would leave its own trace if the press acted: a save message, a closed window,
    // an opened list, a checked filter or a lost focus. The checks in the test look for all of
    // these whatever the target is.
    for (const char* name : {"CmdSave", "CmdExit", "CbHero", "CkSide", "TxtLead", "CmdOpen"}) {
        QTest::newRow(name) << name;
    }
}

// A text that fails its check, and the mouse pressed on another control: the
// real modal message comes up from inside the focus change, the focus goes
// back to the box, and the press neither stays on its control nor acts when
// the button is let go.
void EditTest::clickAwayFromRefusedText() {
    QFETCH(QString, target);
    Harness h;
    auto bytes = fixture::MakeSampleSave(4);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 2);
    h.TakeMessages();
    // Switched on only now, after loading and choosing, so that the refusal is the first message
    // shown modally.
    h.UseModalBoxes();
    auto* box = h.Find<QLineEdit>("TxtAtk");
    h.Type(box, "abc");

    QWidget* control = h.Find(target.toLatin1());
    // Press and release are sent apart because the message comes up during the press; the state
    // between the two is what has to be checked.
    QTest::mousePress(control, Qt::LeftButton);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::NotNumeric, Info}}));
    // The box is the window's focus when the system gives it back the activation.
    QCOMPARE(h.Window().focusWidget(), box);
    h.Window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.Window()));
    QCOMPARE(QApplication::focusWidget(), box);
    QCOMPARE(box->selectedText(), QStringLiteral("abc"));
    // The combo box and the line edit among the targets are not buttons; for them the cast gives
    // null and the check is skipped.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QVERIFY(!button->isDown());
    }
    QVERIFY(!h.Find<QComboBox>("CbHero")->view()->isVisible());
    QTest::mouseRelease(control, Qt::LeftButton);
    // Runs the event loop for a moment, so that an action merely queued by the release would show
    // up in the checks below.
    QTest::qWait(20);
    QVERIFY(h.TakeMessages().empty());
    QVERIFY(h.Window().isVisible());
    QVERIFY(!h.Find<QCheckBox>("CkSide")->isChecked());
    QCOMPARE(h.Find<QComboBox>("CbHero")->count(), 3);
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);

    // The next click is the user's own again.
    h.Type(box, "12");
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    bytes[At(2, 1)] = 12;
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

// The steps are names that clicksAfterARefusedValue turns into events. Every row ends with "turn",
// which lets the event loop run, since that is when the wait for a dropped click has to end.
void EditTest::clicksAfterARefusedValue_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("press and release on 存盘") << QStringList{"press", "release", "turn"};
    QTest::newRow("a press whose release goes elsewhere") << QStringList{"press", "turn"};
    QTest::newRow("the focus taken by the mouse, no press following")
        << QStringList{"mouse focus", "turn"};
    QTest::newRow("a wheel turn on the check box") << QStringList{"mouse focus", "wheel", "turn"};
    QTest::newRow("a double-click on 存盘")
        << QStringList{"mouse focus", "double-click", "release", "turn"};
}

// After a value is refused, the mouse's press on its way to another control is
// dropped with its release; once the event loop has turned and the value is
// put right with the keys, the next click on 存盘 saves.
void EditTest::clicksAfterARefusedValue() {
    QFETCH(QStringList, steps);
    Harness h;
    auto bytes = fixture::MakeSampleSave(4);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 2);
    auto* box = h.Find<QLineEdit>("TxtAtk");
    h.Type(box, "abc");
    h.TakeMessages();
    QWidget* save = h.Find("CmdSave");
    auto* side = h.Find<QCheckBox>("CkSide");
    for (const QString& step : steps) {
        if (step == "press") {
            QTest::mousePress(save, Qt::LeftButton);
        } else if (step == "release") {
            QTest::mouseRelease(save, Qt::LeftButton);
        } else if (step == "double-click") {
            // Sent as the wheel turn is: it moves no focus of its own.
            const QPoint at = save->rect().center();
            QMouseEvent twice(QEvent::MouseButtonDblClick, at, save->mapToGlobal(at),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(save, &twice);
        } else if (step == "mouse focus") {
            // Moves the focus as a mouse press would, but sends no press. This alone triggers the
            // refusal and leaves the window waiting for a click that may not come.
            side->setFocus(Qt::MouseFocusReason);
        } else if (step == "wheel") {
            const QPoint at = side->rect().center();
            // A delta of 120 is one notch of an ordinary wheel. The event is sent directly to the
            // check box, so no press goes with it.
            QWheelEvent turn(at, side->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QApplication::sendEvent(side, &turn);
        } else if (step == "turn") {
            QTest::qWait(20);
        }
    }
    // One refusal for the whole sequence: events dropped after it must not have the text checked a
    // second time.
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::NotNumeric, Info}}));
    QCOMPARE(QApplication::focusWidget(), box);
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
    QVERIFY(!side->isChecked());

    // Only keys go to the box before the click on 存盘, so a drop still pending from the steps above
    // would swallow that very click and no save would follow.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, "12");
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    bytes[At(2, 1)] = 12;
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

// A wheel turn has no release: once it is dropped, the release of a press
// made before the refusal still ends that press, and the button clicks.
void EditTest::droppedWheelTurnLeavesTheRelease() {
    QPushButton button(QStringLiteral("存盘"));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    int clicks = 0;
    connect(&button, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    ui::ClickGuard guard;
    // The order matters: the press reaches the button before the guard is told to drop anything,
    // so the button is down and waiting for its release.
    QTest::mousePress(&button, Qt::LeftButton);
    guard.DropPendingClick();
    const QPoint at = button.rect().center();
    // The wheel turns while the left button is held, hence LeftButton in the event's button state.
    QWheelEvent turn(at, button.mapToGlobal(at), {}, {0, 120}, Qt::LeftButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&button, &turn);
    QTest::mouseRelease(&button, Qt::LeftButton);
    // Had the guard treated the wheel turn like a press and gone on waiting for a release, it
    // would have taken this one and the count would be 0.
    QCOMPARE(clicks, 1);
}

// Before a general is chosen the boxes still check and clamp, and nothing is
// stored by them or by the selectors.
void EditTest::editsWithoutChosenGeneral() {
    Harness h;
    const auto bytes = fixture::MakeSampleSave(4);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    auto* atk = h.Find<QLineEdit>("TxtAtk");
    h.Type(atk, "300");
    h.Key(Qt::Key_Tab);
    QCOMPARE(atk->text(), QStringLiteral("255"));
    h.Type(atk, "x");
    h.Key(Qt::Key_Tab);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::NotNumeric, Info}}));
    // A valid text replaces the refused "x", so that moving on to the selector is not held up by
    // another refusal.
    h.Type(atk, "5");
    h.Choose(h.Find<QComboBox>("CbType"), 3);
    QCOMPARE(h.Window().LoadedRoster(), nullptr);

    h.Load("SAVE1.E2S");
    // Copies the records, so that the comparison after the edits is not made between the roster
    // and itself.
    const std::vector<core::HeroRec> loaded = h.Window().LoadedRoster()->Heroes;
    h.Type(atk, "17");
    h.Key(Qt::Key_Tab);
    h.Choose(h.Find<QComboBox>("CbType"), 9);
    h.Choose(h.Find<QComboBox>("CbSide"), 1);
    // Both the typed 17 and the two selector choices must have gone nowhere, since no general was
    // chosen after loading.
    QCOMPARE(h.Window().LoadedRoster()->Heroes, loaded);
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

// Session regressions: sequences the random sessions found, shrunk, each
// played step by step against the model of the rules.
using Session = std::vector<session::Action>;
// The data table keeps its values through Qt's meta-type system, which has to know the type before
// addColumn can use it. The macro must stand outside any namespace, which is why the anonymous one
// opens only after it.
Q_DECLARE_METATYPE(Session)

namespace {

// `row` is read according to the kind: the general for PickGeneral, the slot for ClickSlot, the
// entry for PickItem. Whatever is not set keeps the Action's default, which the `empty` step below
// relies on for its text.
session::Action Act(session::Kind kind, int row = 0) {
    session::Action a;
    a.kind = kind;
    a.row = row;
    return a;
}

session::Action ClickSave(const std::string& name, session::Button button, bool ctrl = false) {
    session::Action a = Act(session::Kind::ClickFile);
    a.name = name;
    a.button = button;
    a.ctrl = ctrl;
    return a;
}

session::Action DoubleClickSave(const std::string& name) {
    session::Action a = Act(session::Kind::DoubleClick);
    a.name = name;
    return a;
}

} // namespace

void EditTest::sessionRegressions_data() {
    using session::Button;
    using session::Kind;
    QTest::addColumn<Session>("steps");
    QTest::newRow("a middle press picks no save")
        << Session{ClickSave("save3.e2s", Button::Middle, true)};
    // The left press picks SAVE1.E2S before loading; the right press on SAVE2.E2S must then leave
    // that choice alone, so that Save still writes to the first file.
    QTest::newRow("a right press picks no save to write into")
        << Session{ClickSave("SAVE1.E2S", Button::Left), Act(Kind::Load), Act(Kind::PickGeneral, 2),
                   ClickSave("SAVE2.E2S", Button::Right), Act(Kind::Save)};
    QTest::newRow("the file's own 225 applied back stays")
        << Session{DoubleClickSave("SAVE1.E2S"), Act(Kind::PickGeneral, 1), Act(Kind::ClickSlot, 0),
                   Act(Kind::ApplyItem)};
    // An empty text left in a box: the click on the slot is refused.
    const session::Action empty = Act(Kind::Type);
    QTest::newRow("the release of a refused click does not click the slot")
        << Session{DoubleClickSave("SAVE1.E2S"),
                   Act(Kind::PickGeneral, 1),
                   Act(Kind::ClickSlot, 3),
                   Act(Kind::PickItem, 0),
                   empty,
                   Act(Kind::ClickSlot, 3)};
}

void EditTest::sessionRegressions() {
    QFETCH(Session, steps);
    session::Driver window;
    QVERIFY(window.Opened());
    // The model starts from the same saves the window is given; otherwise the first comparison
    // could already differ.
    session::Model model(session::StartingSaves());
    for (const session::Action& step : steps) {
        // Guards the list itself: a step the model does not allow at this point means the sequence
        // is out of date, not that the window is wrong.
        QVERIFY(model.Allowed(step));
        // The model moves first, because both Run and Compare are handed its state after the step
        // as what the window should reach.
        model.Apply(step);
        // Run and Compare report a difference as text. Comparing it with an empty string, rather
        // than testing a flag, puts that text into the test log when a step fails.
        QCOMPARE(QString::fromStdString(window.Run(step, model)), QString());
        QCOMPARE(QString::fromStdString(window.Compare(model)), QString());
    }
}

QTEST_MAIN(EditTest)
#include "edit_test.moc"
