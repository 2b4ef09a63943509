// The window as a screen reader queries it: each control's name, role, value,
// text, selection and states through Qt's accessibility interfaces, before a
// load, after one, and after an edit; and the events the window adds to Qt's
// own when an entry changes or a list gets the focus.
#include "names/names.h"
#include "tests/ui/harness.h"
#include "ui/accessible.h"
#include "ui/layout.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <vector>

using core::FieldId;
using uitest::Harness;
using uitest::ItemSlots;
using uitest::Utf8;
namespace text = uitest::text;

namespace {

constexpr int Shown = 2; // the general the tests show: the third of the list

QAccessibleInterface* Iface(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QString Name(QObject* object) {
    return Iface(object)->text(QAccessible::Name);
}

QString Value(QObject* object) {
    return Iface(object)->text(QAccessible::Value);
}

// The text a screen reader reads: the characters, and the attribute runs it
// walks from the start to find where each run ends.
QString WholeText(QAccessibleInterface* iface) {
    QAccessibleTextInterface* text = iface->textInterface();
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text>");
}

QList<std::pair<int, int>> Runs(QAccessibleTextInterface* text) {
    QList<std::pair<int, int>> runs;
    for (int offset = 0; offset < text->characterCount(); ++offset) {
        int start = -1;
        int end = -1;
        text->attributes(offset, &start, &end);
        runs.append({start, end});
    }
    return runs;
}

// What Runs() finds for a text without attributes: one run over it all.
QList<std::pair<int, int>> OneRun(qsizetype length) {
    const int end = static_cast<int>(length);
    return QList<std::pair<int, int>>(length, std::make_pair(0, end));
}

std::pair<int, int> Selection(QAccessibleTextInterface* text) {
    int start = -1;
    int end = -1;
    if (text->selectionCount() != 1) {
        return {-1, -1};
    }
    text->selection(0, &start, &end);
    return {start, end};
}

core::HeroRec ShownHero() {
    core::HeroRec rec = fixture::SampleHero(Shown);
    rec.Items = {10, 20, 230, 225, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    return rec;
}

// The events the window adds, as a recorder sees them.
struct Told {
    QAccessible::Event type;
    QObject* object;
    int child;
    QString text;
    int position; // where inserted or removed text stands, -1 for other events
};

std::vector<Told>& Recorded() {
    static std::vector<Told> told;
    return told;
}

std::vector<Told> ToldAbout(const QObject* object) {
    std::vector<Told> about;
    for (const Told& told : Recorded()) {
        if (told.object == object) {
            about.push_back(told);
        }
    }
    return about;
}

void Record(QAccessibleEvent* event) {
    QString text;
    int position = -1;
    if (event->type() == QAccessible::TextInserted) {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        text = inserted->textInserted();
        position = inserted->changePosition();
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        text = removed->textRemoved();
        position = removed->changePosition();
    }
    Recorded().push_back({event->type(), event->object(), event->child(), text, position});
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void namesAndRolesStay_data();
    void namesAndRolesStay();
    void everyNamedControlHasItsRow();
    void dropDownValue_data();
    void dropDownValue();
    void numberBoxReadWhole_data();
    void numberBoxReadWhole();
    void slotsSayTheirPosition();
    void entryChangeIsTold();
    void listTellsCurrentRowOnFocus();
    void currentRowUntoldWhenFocusMovesOn();
    void valueSetByAssistiveTool_data();
    void valueSetByAssistiveTool();
    void valueDroppedWhereTheFocusIsRefused();

private:
    // Loads the save and shows the third general.
    void LoadAndShow();
    std::unique_ptr<Harness> h_;
    std::vector<core::HeroRec> heroes_;
};

void AccessibilityTest::init() {
    names::InitNames();
    h_ = std::make_unique<Harness>();
    heroes_.clear();
    for (std::int32_t i = 0; i < 5; ++i) {
        heroes_.push_back(i == Shown ? ShownHero() : fixture::SampleHero(i));
    }
    h_->Write("SAVE1.E2S", fixture::MakeSave(heroes_));
    Recorded().clear();
    ui::SetAccessibleEventSink(Record);
    QVERIFY(h_->Open());
}

void AccessibilityTest::cleanup() {
    ui::SetAccessibleEventSink(nullptr);
    h_.reset();
}

void AccessibilityTest::LoadAndShow() {
    h_->Load("SAVE1.E2S");
    h_->TakeMessages();
    h_->Choose(h_->Find<QComboBox>("CbHero"), Shown);
}

namespace {

// What a screen reader calls each control and what it takes it for.
struct NameRow {
    const char* control;
    QAccessible::Role role;
    const char* name; // UTF-8
};

const std::vector<NameRow>& NameRows() {
    static const std::vector<NameRow> rows{
        {"CbHero", QAccessible::ComboBox, "武将选择"},
        {"CbSide", QAccessible::ComboBox, "所属"},
        {"CbType", QAccessible::ComboBox, "兵种"},
        {"CbItem", QAccessible::ComboBox, "物品"},
        {"TxtAtk", QAccessible::EditableText, "武力"},
        {"TxtLead", QAccessible::EditableText, "统帅"},
        {"TxtInte", QAccessible::EditableText, "智力"},
        {"TxtHp", QAccessible::EditableText, "耐力值"},
        {"TxtMp", QAccessible::EditableText, "策略值"},
        {"TxtLV", QAccessible::EditableText, "等级"},
        {"TxtExp", QAccessible::EditableText, "经验"},
        {"CmdOpen", QAccessible::Button, "读取"},
        {"CmdItem", QAccessible::Button, "确定"},
        {"CkSide", QAccessible::CheckBox, "显示我方"},
        {"FlSave", QAccessible::List, "存档列表"},
        {"LstItem", QAccessible::List, "物品修改"},
        {"FaHero", QAccessible::Grouping, "武将修改"},
        {"FaItem", QAccessible::Grouping, "物品修改"},
        {"FaSaveList", QAccessible::Grouping, "存档列表"},
    };
    return rows;
}

} // namespace

void AccessibilityTest::namesAndRolesStay_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    for (const NameRow& row : NameRows()) {
        QTest::newRow(row.control) << QString::fromLatin1(row.control) << static_cast<int>(row.role)
                                   << QString::fromUtf8(row.name);
    }
}

// Every control the window's table names for a screen reader has its row
// above, a number box added to the window included.
void AccessibilityTest::everyNamedControlHasItsRow() {
    for (const ui::ControlSpec& control : ui::Controls) {
        if (control.accessibleName.empty()) {
            continue;
        }
        const auto named = [&](const NameRow& row) { return control.name == row.control; };
        QVERIFY2(std::ranges::any_of(NameRows(), named), control.name.data());
    }
}

// A control keeps its label as its name whatever it shows: a drop-down is not
// renamed after its current entry, the inner frame not after the outer one.
void AccessibilityTest::namesAndRolesStay() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QObject* object = h_->Find(control.toLatin1().constData());
    QVERIFY(object);
    const auto check = [&](const char* stage) {
        QAccessibleInterface* iface = Iface(object);
        QVERIFY2(iface && iface->isValid(), stage);
        QCOMPARE(static_cast<int>(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
    };
    check("before a load");
    LoadAndShow();
    h_->ClickSlot(1);
    check("after a load");
    h_->Choose(h_->Find<QComboBox>("CbType"), 7);
    h_->Type(h_->Find<QLineEdit>("TxtAtk"), QStringLiteral("77"));
    h_->Key(Qt::Key_Tab);
    check("after an edit");
}

void AccessibilityTest::dropDownValue_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("editRow");
    const core::HeroRec rec = ShownHero();
    const auto troop = [](std::size_t code) { return Utf8(names::TroopNames()[code]); };
    const auto item = [](std::size_t code) { return Utf8(names::ItemNames()[code]); };
    QTest::newRow("CbType") << "CbType" << troop(rec.Type) << 7;
    QTest::newRow("CbItem") << "CbItem" << item(20) << 7;
    // The hero and side lists are built from the roster; their texts come
    // from the box itself below.
    QTest::newRow("CbHero") << "CbHero" << QString() << Shown + 1;
    QTest::newRow("CbSide") << "CbSide" << QString() << 0;
}

// The current entry is the drop-down's value and its whole text, one run of
// attributes, selected while the box has the focus; nothing before a load.
void AccessibilityTest::dropDownValue() {
    QFETCH(QString, control);
    QFETCH(QString, shown);
    QFETCH(int, editRow);
    auto* box = h_->Find<QComboBox>(control.toLatin1().constData());
    QAccessibleInterface* iface = Iface(box);
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(Value(box), QString());
    QCOMPARE(text->characterCount(), 0);
    QVERIFY(iface->state().expandable);
    QVERIFY(!iface->state().expanded);

    LoadAndShow();
    h_->ClickSlot(1);
    const QString expected = shown.isEmpty() ? box->currentText() : shown;
    QVERIFY(!expected.isEmpty());
    QCOMPARE(box->currentText(), expected);
    QCOMPARE(Value(box), expected);
    QCOMPARE(WholeText(iface), expected);
    QCOMPARE(Runs(text), OneRun(expected.size()));
    QCOMPARE(Selection(text), std::make_pair(-1, -1));
    QVERIFY(!iface->state().focused);
    QVERIFY(h_->TabTo(box));
    QVERIFY(iface->state().focused);
    QCOMPARE(Selection(text), std::make_pair(0, static_cast<int>(expected.size())));

    const int chosen = editRow == box->currentIndex() ? editRow + 1 : editRow;
    h_->Choose(box, chosen);
    const QString now = box->itemText(chosen);
    QVERIFY(now != expected);
    QCOMPARE(box->currentText(), now);
    QCOMPARE(Value(box), now);
    QCOMPARE(WholeText(iface), now);
    QCOMPARE(Name(box), box->accessibleName());
}

void AccessibilityTest::numberBoxReadWhole_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    // Texts of every length a box takes: from one digit to its widest.
    const QStringList byteTexts{"7", "45", "123"};
    const QStringList wordTexts{"300", "-1000"};
    for (const uitest::NumberBoxRow& box : uitest::NumberBoxRows()) {
        for (const QString& typed : box.OneByte() ? byteTexts : wordTexts) {
            QTest::addRow("%s %s", box.name.constData(), qPrintable(typed))
                << QString(box.name) << static_cast<int>(FieldId{box.field}) << typed;
        }
    }
}

// A number box's text is read to its last digit: one run of attributes over
// the whole number at every offset, and the selection the box holds.
void AccessibilityTest::numberBoxReadWhole() {
    QFETCH(QString, control);
    QFETCH(int, field);
    QFETCH(QString, typed);
    auto* box = h_->Find<QLineEdit>(control.toLatin1().constData());
    QAccessibleInterface* iface = Iface(box);
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text);
    QVERIFY(iface->state().editable);
    const auto check = [&](const QString& number) {
        QCOMPARE(Value(box), number);
        QCOMPARE(WholeText(iface), number);
        QCOMPARE(Runs(text), OneRun(number.size()));
    };
    check(QStringLiteral("0"));

    LoadAndShow();
    const QString number =
        QString::number(core::GetField(ShownHero(), static_cast<FieldId>(field)));
    check(number);
    QVERIFY(h_->TabTo(box));
    QCOMPARE(Selection(text), std::make_pair(0, static_cast<int>(number.size())));
    QCOMPARE(text->cursorPosition(), static_cast<int>(number.size()));

    h_->Type(box, typed);
    check(typed);
    QCOMPARE(Selection(text), std::make_pair(-1, -1));
    QCOMPARE(text->cursorPosition(), static_cast<int>(typed.size()));
}

// Each slot is named by its number and its item, and renamed when its item
// changes.
void AccessibilityTest::slotsSayTheirPosition() {
    auto* slots = h_->Find<QListWidget>("LstItem");
    QCOMPARE(Iface(slots)->childCount(), 0);
    LoadAndShow();
    QAccessibleInterface* list = Iface(slots);
    QCOMPARE(list->childCount(), ItemSlots);
    const core::HeroRec rec = ShownHero();
    for (int i = 0; i < ItemSlots; ++i) {
        QAccessibleInterface* slot = list->child(i);
        QVERIFY(slot);
        QCOMPARE(slot->role(), QAccessible::ListItem);
        const QString item = slots->item(i)->text();
        QCOMPARE(slot->text(QAccessible::Name), text::SlotName(i + 1, item));
    }
    QCOMPARE(list->child(0)->text(QAccessible::Name),
             text::SlotName(1, Utf8(names::ItemNames()[rec.Items[0]])));
    QCOMPARE(list->child(2)->text(QAccessible::Name), text::SlotName(3, text::UnknownItem + "230"));
    QCOMPARE(list->child(14)->text(QAccessible::Name), text::SlotName(ItemSlots, text::NoItemText));

    h_->ClickSlot(4);
    QVERIFY(list->child(4)->state().selected);
    QVERIFY(list->child(4)->state().focused);
    QVERIFY(!list->child(3)->state().selected);
    h_->Choose(h_->Find<QComboBox>("CbItem"), 3);
    h_->Click(h_->Find("CmdItem"));
    QCOMPARE(list->child(4)->text(QAccessible::Name),
             text::SlotName(5, Utf8(names::ItemNames()[3])));
    QCOMPARE(list->child(3)->text(QAccessible::Name), text::SlotName(4, text::NoItemText));
}

// Changing a closed drop-down with the keys tells the new entry as text that
// goes into the box at its start, then the old entry as text that leaves it
// from behind the new one.
void AccessibilityTest::entryChangeIsTold() {
    LoadAndShow();
    auto* box = h_->Find<QComboBox>("CbType");
    QVERIFY(h_->TabTo(box));
    const QString before = box->currentText();
    Recorded().clear();
    h_->Key(Qt::Key_Down);
    const QString after = box->currentText();
    QVERIFY(after != before);
    std::vector<Told> told = ToldAbout(box);
    QCOMPARE(told.size(), 2u);
    QCOMPARE(told[0].type, QAccessible::TextInserted);
    QCOMPARE(told[0].text, after);
    QCOMPARE(told[0].position, 0);
    QCOMPARE(told[1].type, QAccessible::TextRemoved);
    QCOMPARE(told[1].text, before);
    QCOMPARE(told[1].position, static_cast<int>(after.size()));
    QCOMPARE(WholeText(Iface(box)), after);

    // After a load has emptied the hero list, the first choice has no entry
    // to replace.
    auto* heroes = h_->Find<QComboBox>("CbHero");
    h_->Load("SAVE1.E2S");
    h_->TakeMessages();
    QVERIFY(h_->TabTo(heroes));
    Recorded().clear();
    h_->Key(Qt::Key_Down);
    told = ToldAbout(heroes);
    QCOMPARE(told.size(), 1u);
    QCOMPARE(told[0].type, QAccessible::TextInserted);
    QCOMPARE(told[0].text, heroes->itemText(0));
    QCOMPARE(told[0].position, 0);
    Recorded().clear();
    h_->Key(Qt::Key_Down);
    told = ToldAbout(heroes);
    QCOMPARE(told.size(), 2u);
    QCOMPARE(told[0].text, heroes->itemText(1));
    QCOMPARE(told[0].position, 0);
    QCOMPARE(told[1].text, heroes->itemText(0));
    QCOMPARE(told[1].position, static_cast<int>(heroes->itemText(1).size()));
    QCOMPARE(Value(heroes), heroes->itemText(1));
}

// A list that gets the focus then names its current row, once the focus has
// settled: the save list at start, the slot list when tabbed into.
void AccessibilityTest::listTellsCurrentRowOnFocus() {
    auto* saves = h_->Find<QListWidget>("FlSave");
    QCOMPARE(QApplication::focusWidget(), saves);
    // No row is current at start, so none is told.
    QTest::qWait(20);
    QVERIFY(ToldAbout(saves).empty());
    QCOMPARE(Iface(saves)->child(0)->text(QAccessible::Name), QStringLiteral("SAVE1.E2S"));
    // Back on the list by Tab, its current row is told.
    h_->Key(Qt::Key_Down);
    h_->Key(Qt::Key_Tab);
    h_->Key(Qt::Key_Backtab);
    QTRY_VERIFY(!ToldAbout(saves).empty());
    QCOMPARE(ToldAbout(saves).back().type, QAccessible::Focus);
    QCOMPARE(ToldAbout(saves).back().child, 0);
    LoadAndShow();
    auto* slots = h_->Find<QListWidget>("LstItem");
    h_->ClickSlot(6);
    h_->Click(h_->Find("CmdItem"));
    Recorded().clear();
    QVERIFY(h_->TabTo(slots));
    QVERIFY(ToldAbout(slots).empty());
    QTRY_COMPARE(ToldAbout(slots).size(), 1u);
    QCOMPARE(ToldAbout(slots)[0].type, QAccessible::Focus);
    QCOMPARE(ToldAbout(slots)[0].child, 6);
    QCOMPARE(Iface(slots)->child(6)->text(QAccessible::Name),
             text::SlotName(7, slots->item(6)->text()));
}

// A list left again before the event loop turns (Tab held down) does not
// name its row after the focus has gone on: the screen reader would read a
// control the user is no longer in. The next time it gets the focus it does.
void AccessibilityTest::currentRowUntoldWhenFocusMovesOn() {
    LoadAndShow();
    auto* slots = h_->Find<QListWidget>("LstItem");
    h_->ClickSlot(3);
    h_->Click(h_->Find("CmdItem"));
    QVERIFY(h_->TabTo(slots));
    h_->Key(Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != slots);
    Recorded().clear();
    QTest::qWait(50);
    QVERIFY(ToldAbout(slots).empty());

    h_->Key(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), slots);
    QTRY_COMPARE(ToldAbout(slots).size(), 1u);
    QCOMPARE(ToldAbout(slots)[0].type, QAccessible::Focus);
    QCOMPARE(ToldAbout(slots)[0].child, 3);
}

void AccessibilityTest::valueSetByAssistiveTool_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("leave");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QStringList>("messages");
    const int atk = static_cast<int>(FieldId::Atk);
    const int hp = static_cast<int>(FieldId::Hp);
    const QString atkShown = QString::number(ShownHero().Atk);
    const QString hpShown = QString::number(ShownHero().Hp);
    const int unchanged = -1;
    const QStringList saved{uitest::text::SaveDone};
    const QString notNumeric = uitest::text::NotNumeric;
    // How each tool reaches the box: AT-SPI's setTextContents replaces the
    // whole text, its insertText and deleteText edit at an offset, and UI
    // Automation's SetValue sets the value.
    QTest::newRow("whole text replaced, Tab, Enter")
        << "TxtAtk" << atk << true << "replace" << 0 << "99" << int(Qt::Key_Tab) << "99" << 99
        << saved;
    QTest::newRow("value set, Enter in the box") << "TxtAtk" << atk << true << "value" << 0 << "99"
                                                 << int(Qt::Key_Return) << "99" << 99 << saved;
    QTest::newRow("inserted at an offset")
        << "TxtAtk" << atk << true << "insert" << 0 << "1" << int(Qt::Key_Tab) << "1" + atkShown
        << ("1" + atkShown).toInt() << saved;
    QTest::newRow("deleted to nothing")
        << "TxtAtk" << atk << true << "delete" << 0 << "" << int(Qt::Key_Tab) << "" << unchanged
        << QStringList{notNumeric, notNumeric};
    QTest::newRow("above the maximum: clamped")
        << "TxtAtk" << atk << true << "replace" << 0 << "300" << int(Qt::Key_Tab) << "255" << 255
        << saved;
    QTest::newRow("letters: refused on leaving")
        << "TxtAtk" << atk << true << "value" << 0 << "abc" << int(Qt::Key_Tab) << "abc"
        << unchanged << QStringList{notNumeric, notNumeric};
    QTest::newRow("longer than the box takes: cut to its length")
        << "TxtHp" << hp << true << "value" << 0 << "123456" << int(Qt::Key_Tab) << "1000" << 1000
        << saved;
    QTest::newRow("one line with its line break")
        << "TxtAtk" << atk << true << "replace" << 0 << "99\r\n"
        << int(Qt::Key_Tab) << "99" << 99 << saved;
    QTest::newRow("box without the focus takes it")
        << "TxtHp" << hp << false << "value" << 0 << "-50" << int(Qt::Key_Tab) << "-50" << -50
        << saved;
}

// A value that a screen reader or a voice-control tool sets is the user's
// edit, as if typed over the box: cut to the box's length when longer,
// and checked, clamped and stored when the box is left or Enter saves.
void AccessibilityTest::valueSetByAssistiveTool() {
    QFETCH(QString, box);
    QFETCH(int, field);
    QFETCH(bool, focused);
    QFETCH(QString, how);
    QFETCH(int, at);
    QFETCH(QString, text);
    QFETCH(int, leave);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    QFETCH(QStringList, messages);
    LoadAndShow();
    auto* edit = h_->Find<QLineEdit>(box.toLatin1().constData());
    QVERIFY(h_->TabTo(focused ? static_cast<QWidget*>(edit) : h_->Find("CbSide")));
    QAccessibleInterface* iface = Iface(edit);
    QAccessibleEditableTextInterface* editable = iface->editableTextInterface();
    QVERIFY(editable);
    const int length = iface->textInterface()->characterCount();
    if (how == "replace") {
        editable->replaceText(0, length, text);
    } else if (how == "insert") {
        editable->insertText(at, text);
    } else if (how == "delete") {
        editable->deleteText(0, length);
    } else {
        iface->setText(QAccessible::Value, text);
    }
    QCOMPARE(QApplication::focusWidget(), edit);

    h_->Key(leave);
    if (leave == Qt::Key_Tab) {
        h_->Key(Qt::Key_Return);
    }
    QStringList told;
    for (const uitest::Shown& message : h_->TakeMessages()) {
        told << message.text;
    }
    QCOMPARE(told, messages);
    QCOMPARE(edit->text(), shown);
    std::vector<core::HeroRec> expected = heroes_;
    if (stored != -1) {
        core::SetField(expected[Shown], static_cast<FieldId>(field), stored);
    }
    const std::vector<std::uint8_t> file = h_->Read("SAVE1.E2S");
    const std::vector<std::uint8_t> wanted = fixture::MakeSave(expected);
    QCOMPARE(file.size(), wanted.size());
    const auto record = [](const std::vector<std::uint8_t>& bytes) {
        const auto first = bytes.begin() + fixture::RecordByte(Shown, 0);
        return std::vector<std::uint8_t>(first, first + fixture::RecordBytes);
    };
    QCOMPARE(record(file), record(wanted));
    QVERIFY(file == wanted);
}

// A value set through a box that cannot take the focus, because the box
// left before holds a value it refuses, goes nowhere: that box keeps its
// text and the focus, and the other box and its general's field stay as
// they were.
void AccessibilityTest::valueDroppedWhereTheFocusIsRefused() {
    LoadAndShow();
    auto* atk = h_->Find<QLineEdit>("TxtAtk");
    auto* hp = h_->Find<QLineEdit>("TxtHp");
    const QString hpShown = hp->text();
    h_->Type(atk, "abc");
    h_->TakeMessages();

    Iface(hp)->setText(QAccessible::Value, QStringLiteral("-50"));
    QCOMPARE(h_->TakeMessages(),
             (std::vector<uitest::Shown>{{uitest::text::NotNumeric, QMessageBox::Information}}));
    QCOMPARE(QApplication::focusWidget(), atk);
    QCOMPARE(atk->text(), QStringLiteral("abc"));
    QCOMPARE(hp->text(), hpShown);
    QVERIFY(!hp->isModified());
    QCOMPARE(h_->Window().LoadedRoster()->Heroes[Shown].Hp, heroes_[Shown].Hp);
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
