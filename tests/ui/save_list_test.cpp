// The save list as a keyboard-only player and a player whose pointer rests
// on it use it, and how its selection shows once the focus has left it.
#include "tests/ui/harness.h"
#include "ui/savelist.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QKeySequence>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <cstdlib>
#include <filesystem>

using uitest::Harness;
using uitest::Rows;
using uitest::Shown;
namespace text = uitest::text;

namespace {

constexpr auto Info = QMessageBox::Information;

// Presses each key of the sequence on the widget that has the focus.
void Press(const QKeySequence& keys) {
    for (uint i = 0; i < static_cast<uint>(keys.count()); ++i) {
        const QKeyCombination key = keys[i];
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    }
}

// The colour of a selected row's background, away from its text.
QColor RowBackground(QListWidget* list, const QString& name) {
    const QRect row = list->visualItemRect(list->findItems(name, Qt::MatchExactly).first());
    return list->viewport()->grab().toImage().pixelColor(row.right() - 4, row.center().y());
}

// The style draws a focused row's fill a shade apart from its plain fill.
bool SameShade(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

QString Native(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string()));
}

// The file's time as the player's clock shows it.
void SetTime(const std::filesystem::path& file, const QDateTime& time) {
    QFile f(QString::fromStdU16String(file.u16string()));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
}

// The tooltip the list shows with the pointer resting on the name's row.
QString ToolTipAt(QListWidget* list, const QString& name) {
    QToolTip::hideText();
    const QPoint at =
        list->visualItemRect(list->findItems(name, Qt::MatchExactly).first()).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class SaveListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysPickASave_data();
    void keysPickASave();
    void keyInTheListShowsNewSaves_data();
    void keyInTheListShowsNewSaves();
    void unfocusedSelectionStaysMarked_data();
    void unfocusedSelectionStaysMarked();
    void twinJoinsTheList();
    void keysPickASlot_data();
    void keysPickASlot();
    void emptyPartKeepsTheSelection_data();
    void emptyPartKeepsTheSelection();
    void menuByKeys_data();
    void menuByKeys();
};

void SaveListTest::keysPickASave_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("picked");
    QTest::newRow("Down") << QKeySequence(Qt::Key_Down) << "SAVE1.E2S";
    QTest::newRow("Home") << QKeySequence(Qt::Key_Home) << "SAVE1.E2S";
    QTest::newRow("End") << QKeySequence(Qt::Key_End) << "SAVE3.E2S";
    QTest::newRow("Down Down") << QKeySequence(Qt::Key_Down, Qt::Key_Down) << "SAVE2.E2S";
    QTest::newRow("Space on the current row after Ctrl+Space took it back")
        << QKeySequence(QKeyCombination(Qt::Key_Down), QKeyCombination(Qt::Key_Down),
                        Qt::ControlModifier | Qt::Key_Space, QKeyCombination(Qt::Key_Space))
        << "SAVE2.E2S";
}

// From the start, with the keyboard alone: the list holds the focus and no
// current row, the keys pick a save, Tab and Space on 读取 load it.
void SaveListTest::keysPickASave() {
    QFETCH(QKeySequence, keys);
    QFETCH(QString, picked);
    Harness h;
    for (int i = 1; i <= 3; ++i) {
        h.Write("SAVE" + std::to_string(i) + ".E2S", fixture::MakeSampleSave(2 + i, 9));
    }
    QVERIFY(h.Open());
    auto* files = h.Find<QListWidget>("FlSave");
    QCOMPARE(QApplication::focusWidget(), files);
    QCOMPARE(files->currentItem(), nullptr);

    Press(keys);
    QCOMPARE(uitest::SelectedRow(files), picked);
    QCOMPARE(files->currentItem()->text(), picked);
    h.Key(Qt::Key_Tab);
    h.Key(Qt::Key_Space);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadDone, Info}}));
    QCOMPARE(h.Window().LoadedRoster()->HeroCount, picked.mid(4, 1).toInt() + 2);
}

void SaveListTest::keyInTheListShowsNewSaves_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("picked");
    QTest::newRow("Down") << QKeySequence(Qt::Key_Down) << "SAVE3.E2S";
    QTest::newRow("Up") << QKeySequence(Qt::Key_Up) << "SAVE1.E2S";
    QTest::newRow("Home") << QKeySequence(Qt::Key_Home) << "SAVE1.E2S";
    QTest::newRow("End") << QKeySequence(Qt::Key_End) << "SAVE3.E2S";
    QTest::newRow("Page Down") << QKeySequence(Qt::Key_PageDown) << "SAVE3.E2S";
    QTest::newRow("Page Up") << QKeySequence(Qt::Key_PageUp) << "SAVE1.E2S";
    QTest::newRow("a letter") << QKeySequence(Qt::Key_S) << "SAVE3.E2S";
}

// The pointer rests on the list and a save appears: a key pressed in the list
// acts on the rows as they were shown, then the list shows the saves as they
// are now, the key's pick still selected.
void SaveListTest::keyInTheListShowsNewSaves() {
    QFETCH(QKeySequence, keys);
    QFETCH(QString, picked);
    Harness h;
    for (const char* name : {"SAVE1.E2S", "SAVE2.E2S", "SAVE3.E2S"}) {
        h.Write(name, fixture::MakeSampleSave(3));
    }
    QVERIFY(h.Open());
    auto* files = h.Find<QListWidget>("FlSave");
    h.ClickFile("SAVE2.E2S");
    h.Write("SAVE11.E2S", fixture::MakeSampleSave(3));
    QCOMPARE(Rows(files), (QStringList{"SAVE1.E2S", "SAVE2.E2S", "SAVE3.E2S"}));
    QVERIFY(files->underMouse());

    Press(keys);
    QCOMPARE(Rows(files), (QStringList{"SAVE1.E2S", "SAVE11.E2S", "SAVE2.E2S", "SAVE3.E2S"}));
    QCOMPARE(uitest::SelectedRow(files), picked);
    QCOMPARE(files->currentItem()->text(), picked);
}

void SaveListTest::unfocusedSelectionStaysMarked_data() {
    QTest::addColumn<bool>("pale");
    QTest::newRow("the desktop's palette") << false;
    // Windows gives an unfocused selection a grey close to the background.
    QTest::newRow("a palette with a pale inactive highlight") << true;
}

// The selected save is the one 存盘 writes into: with the focus elsewhere its
// row is drawn in the same highlight as while the list has the focus.
void SaveListTest::unfocusedSelectionStaysMarked() {
    QFETCH(bool, pale);
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(3));
    h.Write("SAVE2.E2S", fixture::MakeSampleSave(3));
    const QPalette desktop = QApplication::palette();
    if (pale) {
        QPalette palette = desktop;
        palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(245, 245, 245));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
        QApplication::setPalette(palette);
    }
    const bool opened = h.Open();
    auto* files = opened ? h.Find<QListWidget>("FlSave") : nullptr;
    QColor focused;
    QColor unfocused;
    if (files) {
        h.ClickFile("SAVE2.E2S");
        focused = RowBackground(files, "SAVE2.E2S");
        h.Key(Qt::Key_Tab);
        unfocused = RowBackground(files, "SAVE2.E2S");
    }
    QApplication::setPalette(desktop);
    QVERIFY(files);
    QVERIFY(!files->hasFocus());
    QCOMPARE(uitest::SelectedRow(files), QStringLiteral("SAVE2.E2S"));
    QVERIFY(focused != files->palette().color(QPalette::Base));
    QVERIFY2(SameShade(unfocused, focused),
             qPrintable(unfocused.name() + " unfocused, " + focused.name() + " focused"));
}

// With a VirtualStore twin: the list shows each name of both folders once,
// each row's tooltip names the copy it stands for and its time, a name the
// twin holds is read from there, and a save the directory refuses lands in
// the twin, the directory's copy left as it was.
void SaveListTest::twinJoinsTheList() {
    Harness h;
    const std::filesystem::path twin = h.Path("VirtualStore/Program Files (x86)/游戏");
    std::filesystem::create_directories(twin);
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(3));
    h.Write("SAVE2.E2S", fixture::MakeSampleSave(3));
    fixture::WriteBytes(twin / "SAVE2.E2S", fixture::MakeSampleSave(5));
    fixture::WriteBytes(twin / "SAVE3.E2S", fixture::MakeSampleSave(4));
    const QDateTime christmas(QDate(2026, 12, 25), QTime(1, 45, 30));
    SetTime(h.Path("SAVE1.E2S"), christmas);
    // The twin's copy written after the directory's, as Windows makes it.
    SetTime(h.Path("SAVE2.E2S"), christmas.addDays(-2));
    SetTime(twin / "SAVE2.E2S", christmas.addDays(-1));
    QVERIFY(h.Open(twin));
    auto* files = h.Find<QListWidget>("FlSave");

    QCOMPARE(Rows(files), (QStringList{"SAVE1.E2S", "SAVE2.E2S", "SAVE3.E2S"}));
    QCOMPARE(ToolTipAt(files, "SAVE1.E2S"), Native(h.Path("SAVE1.E2S")) + "\n2026-12-25 01:45");
    QCOMPARE(ToolTipAt(files, "SAVE2.E2S"), Native(twin / "SAVE2.E2S") + "\n2026-12-24 01:45");

    h.Load("SAVE2.E2S");
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadDone, Info}}));
    QCOMPARE(h.Window().LoadedRoster()->HeroCount, 4); // the twin's five, not the directory's three

    const std::vector<std::uint8_t> directoryCopy = h.Read("SAVE1.E2S");
    std::filesystem::permissions(h.Path("SAVE1.E2S"),
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    h.Load("SAVE1.E2S");
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadDone, Info}}));
    h.Click(h.Find<QPushButton>("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    QCOMPARE(fixture::ReadBytes(twin / "SAVE1.E2S"), directoryCopy);
    QCOMPARE(h.Read("SAVE1.E2S"), directoryCopy);
    QCOMPARE(uitest::SelectedRow(files), QStringLiteral("SAVE1.E2S"));
    QVERIFY(ToolTipAt(files, "SAVE1.E2S").startsWith(Native(twin / "SAVE1.E2S") + "\n"));
    std::filesystem::permissions(h.Path("SAVE1.E2S"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

void SaveListTest::keysPickASlot_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("picked");
    QTest::newRow("Down") << QKeySequence(Qt::Key_Down) << 0;
    QTest::newRow("Home") << QKeySequence(Qt::Key_Home) << 0;
    QTest::newRow("End") << QKeySequence(Qt::Key_End) << 14;
    QTest::newRow("Down Down") << QKeySequence(Qt::Key_Down, Qt::Key_Down) << 1;
    QTest::newRow("Space on the current slot after Ctrl+Space took it back")
        << QKeySequence(QKeyCombination(Qt::Key_Down), Qt::ControlModifier | Qt::Key_Space,
                        QKeyCombination(Qt::Key_Space))
        << 0;
}

// The item slots take the keys as the save list does: tabbed into, the list
// has no current slot, so that the first Down or Home picks the first slot,
// End the last; the picked slot's item shows in the picker.
void SaveListTest::keysPickASlot() {
    QFETCH(QKeySequence, keys);
    QFETCH(int, picked);
    Harness h;
    std::vector<core::HeroRec> heroes{fixture::SampleHero(0)};
    heroes[0].Items = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    h.Write("SAVE1.E2S", fixture::MakeSave(heroes));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 0);
    auto* slots = h.Find<QListWidget>("LstItem");
    QVERIFY(h.TabTo(slots));
    QCOMPARE(slots->currentItem(), nullptr);

    Press(keys);
    QCOMPARE(slots->selectedItems(), QList<QListWidgetItem*>{slots->item(picked)});
    QCOMPARE(slots->currentRow(), picked);
    QCOMPARE(h.Find<QComboBox>("CbItem")->currentIndex(),
             heroes[0].Items[static_cast<std::size_t>(picked)]);
}

void SaveListTest::emptyPartKeepsTheSelection_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("left click") << Qt::LeftButton << false;
    QTest::newRow("left double-click") << Qt::LeftButton << true;
    QTest::newRow("right click") << Qt::RightButton << false;
}

// A click below the rows picks no save and drops none: the loaded roster,
// with its edit, still goes into the save selected before.
void SaveListTest::emptyPartKeepsTheSelection() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, doubleClick);
    Harness h;
    auto first = fixture::MakeSampleSave(4);
    const auto second = fixture::MakeSampleSave(5);
    h.Write("SAVE1.E2S", first);
    h.Write("SAVE2.E2S", second);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    h.Type(h.Find<QLineEdit>("TxtAtk"), "99");
    h.Key(Qt::Key_Tab);
    h.TakeMessages();
    auto* files = h.Find<QListWidget>("FlSave");
    const QPoint below(files->viewport()->width() / 2, files->viewport()->height() - 4);
    QCOMPARE(files->itemAt(below), nullptr);

    if (doubleClick) {
        h.DoubleClickFileAt(below, button);
    } else {
        h.ClickFileAt(below, button);
    }
    QVERIFY(h.TakeMessages().empty());
    QCOMPARE(uitest::SelectedRow(files), QStringLiteral("SAVE1.E2S"));

    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    first[fixture::RecordByte(1, 1)] = 99;
    QCOMPARE(h.Read("SAVE1.E2S"), first);
    QCOMPARE(h.Read("SAVE2.E2S"), second);
}

void SaveListTest::menuByKeys_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("menus");
    // Windows reports the menu key as a request alone; other systems as the
    // key, some with the request after it, which is the same menu.
    QTest::newRow("two requests") << QStringList{"request", "request"} << 2;
    QTest::newRow("the key and its request, then a request")
        << QStringList{"key", "request", "request"} << 2;
    QTest::newRow("the key twice, each with its request")
        << QStringList{"key", "request", "key", "request"} << 2;
    QTest::newRow("the key, another key, a request") << QStringList{"key", "Down", "request"} << 2;
}

// Each press of the menu key, or Shift+F10, opens one menu: the request that
// follows a key is that key's, and the next request is a menu of its own.
void SaveListTest::menuByKeys() {
    QFETCH(QStringList, steps);
    QFETCH(int, menus);
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(4));
    QVERIFY(h.Open());
    auto* files = h.Find<ui::SaveList>("FlSave");
    int asked = 0;
    connect(files, &ui::SaveList::MenuAsked, this,
            [&asked](const QString&, QPoint, bool byKey) { asked += byKey ? 1 : 0; });
    files->setFocus();
    for (const QString& step : steps) {
        if (step == "key") {
            h.Key(Qt::Key_Menu);
        } else if (step == "Down") {
            h.Key(Qt::Key_Down);
        } else {
            QContextMenuEvent request(QContextMenuEvent::Keyboard, {}, {});
            QApplication::sendEvent(files->viewport(), &request);
        }
    }
    QCOMPARE(asked, menus);
}

QTEST_MAIN(SaveListTest)
#include "save_list_test.moc"
