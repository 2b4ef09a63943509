// The window at start-up, its layout, the save list, and the Open and Save
// commands, driven with real events.
#include "names/names.h"
#include "tests/ui/harness.h"
#include "ui/layout.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <sys/stat.h>
#include <system_error>

using uitest::Entries;
using uitest::EntryData;
using uitest::Harness;
using uitest::ItemSlots;
using uitest::Shown;
namespace text = uitest::text;

namespace {

// Drives the main window over save files written for the test at hand, and checks what its
// controls show, which messages it raises and which bytes end up on disk. A test usually writes
// its saves through a Harness, opens the window, loads a save, acts by mouse or keyboard and then
// compares. Saves that must be listed from the start are written before Open(). Messages pile up
// until TakeMessages() hands them over, so a test empties them before the step it wants to judge
// alone.
constexpr auto Info = QMessageBox::Information;
constexpr auto Warning = QMessageBox::Warning;

// Only the side is set by the test; the other fields stay those of the sample record, so expected
// values can be taken from SampleHero() again.
core::HeroRec Hero(std::int32_t index, std::uint8_t side) {
    core::HeroRec rec = fixture::SampleHero(index);
    rec.Side = side;
    return rec;
}

// Record i gets sides[i]. Record 0 is the leader, and its side is the one the window calls 我方: {3,
// 1, 3, 2} makes records 0 and 2 own and records 1 and 3 enemy.
std::vector<core::HeroRec> WithSides(const std::vector<std::uint8_t>& sides) {
    std::vector<core::HeroRec> heroes;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        heroes.push_back(Hero(static_cast<std::int32_t>(i), sides[i]));
    }
    return heroes;
}

// Keeps the rows' order, so comparing the result with a list checks the sorting and rules out
// extra rows as well.
QStringList Names(const QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
        names << list->item(i)->text();
    }
    return names;
}

// A QRgb carries the alpha value too, so a transparent pixel counts as a colour of its own, and
// the same red, green and blue at two opacities count as two.
int DistinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name without the ending. Each
// test makes its own Harness, so none relies on a window or a save left by another.
class WindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUpState();
    void opensCentred();
    void focusOrder();
    void accessibleNamesDiffer();
    void textsFit_data();
    void textsFit();
    void itemSlotsAndCreditsFit();
    void controlsStayInsideAndApart();
    void labelsStandBesideTheirBoxes();
    void fileList_data();
    void fileList();
    void fileListSortedAndRefreshed();
    void onlyTheLeftButtonPicks_data();
    void onlyTheLeftButtonPicks();
    void load_data();
    void load();
    void loadTwiceRebuilds();
    void largeRosterLoadsWhole();
    void failedLoadChangesNothing_data();
    void failedLoadChangesNothing();
    void noFileMessages_data();
    void noFileMessages();
    void save_data();
    void save();
    void saveLeavesAFileBehind();
    void saveErrors_data();
    void saveErrors();
    void enterRunsSave_data();
    void enterRunsSave();
    void focusedButtonTakesEnter_data();
    void focusedButtonTakesEnter();
    void aboutText();
    void closingWritesNothing_data();
    void closingWritesNothing();
};

// The frame stands in the middle of the screen's available area; where it is
// larger than that area (a dense screen at scale 2), it starts at the area's
// top-left corner, its title bar on the screen.
void WindowTest::opensCentred() {
    Harness h;
    QVERIFY(h.Open());
    const QWidget& w = h.Window();
    const QRect area = w.screen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    // The spare length is halved and rounded down: a frame 1001 wide in an area 1920 wide starting
    // at 0 stands at (1920 - 1001) / 2 = 459. Without the first case a frame larger than the area
    // would get a negative offset, and its title bar would slip off the top.
    const auto centredOn = [](int start, int length, int outer) {
        return outer >= length ? start : start + (length - outer) / 2;
    };
    QCOMPARE(frame.left(), centredOn(area.left(), area.width(), frame.width()));
    QCOMPARE(frame.top(), centredOn(area.top(), area.height(), frame.height()));
    QVERIFY(frame.top() >= area.top());
}

void WindowTest::startUpState() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(4));
    QVERIFY(h.Open());
    ui::FrMain& w = h.Window();

    QCOMPARE(w.windowTitle(), text::Caption);
    // size() leaves out the frame and title bar, so this is the area the controls are laid out in.
    // Equal minimum and maximum sizes below mean that the user can't resize it, which fits the
    // maximize button being absent.
    QCOMPARE(w.size(), QSize(428, 313));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));

    for (const uitest::NumberBoxRow& box : uitest::NumberBoxRows()) {
        QCOMPARE(h.Find<QLineEdit>(box.name)->text(), QStringLiteral("0"));
    }
    auto* type = h.Find<QComboBox>("CbType");
    QCOMPARE(type->count(), 41);
    QCOMPARE(type->itemText(0), QStringLiteral("短兵"));
    QCOMPARE(type->itemText(40), QStringLiteral("未知"));
    // The list is filled before any save is loaded, but nothing is picked in it. The same holds
    // for CbItem below, while the lists of generals and sides stay empty until a load.
    QCOMPARE(type->currentIndex(), -1);
    auto* item = h.Find<QComboBox>("CbItem");
    QCOMPARE(item->count(), 226);
    QCOMPARE(item->itemText(0), QStringLiteral("焦热书"));
    QCOMPARE(item->itemText(225), QStringLiteral("无"));
    QCOMPARE(item->currentIndex(), -1);
    QCOMPARE(h.Find<QComboBox>("CbHero")->count(), 0);
    QCOMPARE(h.Find<QComboBox>("CbSide")->count(), 0);
    QCOMPARE(h.Find<QListWidget>("LstItem")->count(), 0);
    QVERIFY(!h.Find<QCheckBox>("CkSide")->isChecked());
    QCOMPARE(h.Find<QLabel>("LbMSG")->text(), text::Credits());
    QVERIFY(h.Find<QPushButton>("CmdSave")->isDefault());
    // The roster pointer is null until a load succeeds, so the tests follow it only after loading
    // a save.
    QCOMPARE(w.LoadedRoster(), nullptr);

    auto* files = h.Find<QListWidget>("FlSave");
    // The list has the focus but no selected row. An Open straight after start therefore finds no
    // save selected, which noFileMessages() relies on.
    QCOMPARE(QApplication::focusWidget(), files);
    QCOMPARE(Names(files), QStringList{"SAVE1.E2S"});
    QVERIFY(files->selectedItems().isEmpty());

    const QList<QSize> sizes = w.windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(32, 32)));
    for (int size : {16, 32}) {
        // Sixteen colours at most, counted at each size by itself. An image scaled smoothly from
        // another size would blend in shades between and could go over the limit.
        QVERIFY(DistinctColours(w.windowIcon().pixmap(size).toImage()) <= 16);
    }
    QVERIFY(h.TakeMessages().empty());
}

void WindowTest::focusOrder() {
    Harness h;
    QVERIFY(h.Open());
    // The list begins with the control focused at start, and one Tab is pressed for each entry of
    // FocusOrder, so it ends one name longer than that table. The expected names are 20 with
    // FlSave at both ends: 19 stops and the wrap back to the first. A control added to the table
    // has to be added here too.
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (std::size_t i = 0; i < ui::FocusOrder.size(); ++i) {
        h.Key(Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    const QStringList expected{"FlSave",  "CmdOpen", "CmdSave", "CmdAbout", "CmdExit",
                               "CbHero",  "CbSide",  "TxtAtk",  "TxtLead",  "TxtInte",
                               "TxtHp",   "TxtMp",   "CbType",  "TxtLV",    "TxtExp",
                               "LstItem", "CbItem",  "CmdItem", "CkSide",   "FlSave"};
    QCOMPARE(visited, expected);
}

// No two controls that take the focus are announced alike; what each is
// called stands in the accessibility tests.
void WindowTest::accessibleNamesDiffer() {
    Harness h;
    QVERIFY(h.Open());
    QSet<QString> seen;
    for (std::string_view other : ui::FocusOrder) {
        // A string_view need not end in a null byte, so the length is passed along with the
        // pointer.
        QWidget* w = h.Find(QByteArray(other.data(), static_cast<qsizetype>(other.size())));
        const QString spoken = QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        QVERIFY2(!spoken.isEmpty() && !seen.contains(spoken), qPrintable(spoken));
        seen.insert(spoken);
    }
}

// Every text a control may have to show fits its box without being cut.
void WindowTest::textsFit_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("texts");
    QStringList troops;
    for (std::string_view name : names::TroopNames()) {
        troops << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    QStringList items;
    for (std::string_view name : names::ItemNames()) {
        items << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    QTest::newRow("troop types") << "CbType" << troops;
    QTest::newRow("item names") << "CbItem" << items;
    QTest::newRow("sides") << "CbSide" << QStringList{"0-我方", "255-敌方", "128-我方"};
    QTest::newRow("heroes") << "CbHero" << QStringList{"我方将领0", "敌方将领82595263"};
    for (const uitest::NumberBoxRow& box : uitest::NumberBoxRows()) {
        // One-byte boxes are tried with three digits. The others get the ends of a signed 16-bit
        // value, -32768 and 32767, where the minus sign adds to the width.
        QTest::newRow(box.name) << QString(box.name)
                                << (box.OneByte()
                                        ? QStringList{"255", "188"}
                                        : QStringList{"-1000", "10000", "-32768", "32767"});
    }
    QTest::newRow("buttons") << "" << QStringList{};
}

void WindowTest::textsFit() {
    QFETCH(QString, control);
    QFETCH(QStringList, texts);
    names::InitNames();
    Harness h;
    QVERIFY(h.Open());
    if (control.isEmpty()) {
        // Room for the button's frame and margins on both sides.
        for (QPushButton* button : h.Window().findChildren<QPushButton*>()) {
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(),
                     qPrintable(button->objectName()));
            QVERIFY(button->fontMetrics().height() + 2 <= button->height());
        }
        auto* check = h.Find<QCheckBox>("CkSide");
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        // The style reports the part of the check box left for the text once the square and its
        // spacing are taken off. The caption has to fit that part, not the whole width of the
        // control.
        const QRect label =
            check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        QVERIFY(check->rect().contains(label));
        QVERIFY(check->fontMetrics().horizontalAdvance(check->text()) <= label.width());
        // This row names no control, so there is nothing to look up below.
        return;
    }
    QWidget* widget = h.Find(control.toLatin1());
    // A combo box is only measured, through its style; a line edit further down is given each text
    // and asked where its cursor stands.
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        option.subControls = QStyle::SC_All;
        // The edit field is what remains beside the arrow and inside the frame. The option has to
        // describe a list that can't be typed into, since a style may lay out an editable one
        // differently.
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, box);
        for (const QString& entry : texts) {
            // The label is drawn one pixel in from each side of the field.
            QVERIFY2(box->fontMetrics().horizontalAdvance(entry) <= field.width() - 2,
                     qPrintable(entry));
        }
        return;
    }
    auto* box = qobject_cast<QLineEdit*>(widget);
    QVERIFY(box);
    for (const QString& value : texts) {
        box->setText(value);
        // QLineEdit cuts a text at its maximum length when it is set, so this fails where the box
        // couldn't hold the whole value.
        QCOMPARE(box->text(), value);
        // Centred text that fits shows both its ends inside the frame: the
        // cursor at either end (a box paints before it knows its scrolling).
        const auto cursorAt = [box](int position) {
            box->setCursorPosition(position);
            box->repaint();
            return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        };
        const int first = cursorAt(0);
        const int last = cursorAt(static_cast<int>(value.size()));
        QVERIFY2(first >= 1 && last <= box->width() - 2, qPrintable(value));
        // Both ends may lie inside the frame just because the box scrolled between the two
        // readings. The cursor's path would then be shorter than the text, so the distance must
        // equal the text's full width.
        QCOMPARE(last - first, box->fontMetrics().horizontalAdvance(value));
    }
}

void WindowTest::itemSlotsAndCreditsFit() {
    Harness h;
    std::vector<core::HeroRec> heroes{fixture::SampleHero(0)};
    // Fifteen values, one for each slot. 254 and 255 lie past the 226 entries of CbItem, numbered
    // 0 to 225, so whatever the window shows for such values is measured too.
    heroes[0].Items = {0, 192, 198, 199, 71, 254, 1, 2, 3, 4, 5, 6, 7, 8, 255};
    // The single record ends at the file's last byte, which makes the count 0. The leader is
    // listed all the same, so choosing entry 0 below works.
    h.Write("SAVE1.E2S", fixture::MakeSave(heroes));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 0);
    auto* slots = h.Find<QListWidget>("LstItem");
    QCOMPARE(slots->count(), ItemSlots);
    const QRect shown = slots->viewport()->rect();
    QSet<int> columns;
    for (int i = 0; i < slots->count(); ++i) {
        const QRect cell = slots->visualItemRect(slots->item(i));
        QVERIFY2(shown.contains(cell), qPrintable(slots->item(i)->text()));
        QVERIFY2(slots->fontMetrics().horizontalAdvance(slots->item(i)->text()) + 6 <= cell.width(),
                 qPrintable(slots->item(i)->text()));
        // Three columns, filled from top to bottom.
        QCOMPARE(cell.left(), slots->visualItemRect(slots->item(i / 5 * 5)).left());
        // i / 5 * 5 is the first slot of the column: slot 7 is compared with slot 5, slot 14 with
        // slot 10. Since each group of five shares a left edge, three distinct edges in the set
        // mean three separate columns.
        columns.insert(cell.left());
    }
    QCOMPARE(columns.size(), 3);
    QVERIFY(slots->visualItemRect(slots->item(0)).top() <
            slots->visualItemRect(slots->item(1)).top());

    auto* credits = dynamic_cast<ui::CreditsLabel*>(h.Find<QLabel>("LbMSG"));
    QVERIFY(credits);
    QCOMPARE(credits->LineCount(), 5);
    // The two limits work against each other: all five lines have to fit the label's height, yet
    // the pitch must stay at least two pixels above the font's size so that lines don't run
    // together.
    QVERIFY(credits->LineCount() * credits->LinePitch() <= credits->contentsRect().height());
    QVERIFY(credits->LinePitch() >= credits->fontInfo().pixelSize() + 2);
}

// No control sticks out of its frame or the window, and none covers another.
void WindowTest::controlsStayInsideAndApart() {
    Harness h;
    QVERIFY(h.Open());
    for (const ui::ControlSpec& row : ui::Controls) {
        QWidget* control = h.Find(QByteArray(row.name.data(), int(row.name.size())));
        QVERIFY(control);
        QWidget* parent = control->parentWidget();
        // geometry() is given in the parent's coordinates and the parent's rect() starts at 0, 0,
        // so the two compare directly. For the same reason overlaps are only looked for among
        // children of one parent.
        QVERIFY2(parent->rect().contains(control->geometry()), qPrintable(control->objectName()));
        for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Children without an object name aren't controls of the layout, and a child that is a
            // window of its own has its geometry in screen coordinates, so neither can be compared
            // here.
            if (sibling != control && !sibling->objectName().isEmpty() && !sibling->isWindow()) {
                QVERIFY2(!control->geometry().intersects(sibling->geometry()),
                         qPrintable(control->objectName() + " / " + sibling->objectName()));
            }
        }
    }
}

// Each label stands where its box is: its text's middle level with the
// middle of the box it names (within the pixel by which the table's own
// halves differ), from the table's left edge.
void WindowTest::labelsStandBesideTheirBoxes() {
    Harness h;
    QVERIFY(h.Open());
    for (const ui::ControlSpec& row : ui::Controls) {
        if (row.kind != ui::Kind::Label) {
            continue;
        }
        auto* label = h.Find<QLabel>(QByteArray(row.name.data(), int(row.name.size())));
        QVERIFY(label);
        // The buddy is the control the label is tied to. A label without one fails here, since
        // there would be no box to measure it against.
        const QWidget* box = label->buddy();
        QVERIFY2(box, qPrintable(label->objectName()));
        QCOMPARE(box->parentWidget(), label->parentWidget());
        // Works out where the text itself is drawn, not just the label: its size is aligned inside
        // the contents area, then moved by the label's position into the parent's coordinates, the
        // ones the box's geometry uses.
        const QRect text =
            QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                label->fontMetrics().size(0, label->text()), label->contentsRect())
                .translated(label->pos());
        QVERIFY2(label->geometry().contains(text), qPrintable(label->objectName()));
        QVERIFY2(std::abs(text.center().y() - box->geometry().center().y()) <= 1,
                 qPrintable(QStringLiteral("%1: text at %2, %3 at %4")
                                .arg(label->objectName())
                                .arg(text.center().y())
                                .arg(box->objectName())
                                .arg(box->geometry().center().y())));
        QCOMPARE(label->x(), row.geometry.left());
    }
}

// The rows mark the rule from both sides. Case doesn't matter and nothing need follow SAVE, but a
// prefix, an ending that is longer or shorter, or an underscore for the dot keeps a name out. What
// bears the name must be a regular file or a link to one, directly in the save folder.
void WindowTest::fileList_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("listed");
    QTest::newRow("plain") << "SAVE1.E2S"
                           << "file" << true;
    QTest::newRow("lower case") << "save2.e2s"
                                << "file" << true;
    QTest::newRow("mixed case") << "Save3.E2s"
                                << "file" << true;
    QTest::newRow("nothing for the star") << "SAVE.E2S"
                                          << "file" << true;
    QTest::newRow("two digits") << "SAVE12.E2S"
                                << "file" << true;
    QTest::newRow("link to a save") << "SAVE7.E2S"
                                    << "link" << true;
    QTest::newRow("backup copy") << "SAVE1.E2S.BAK"
                                 << "file" << false;
    QTest::newRow("the editor's backup") << "SAVE1.E2S.20261225-014500.bak"
                                         << "file" << false;
    QTest::newRow("a save's name in the backups' folder") << "SAVE1.E2S"
                                                          << "in backups" << false;
    QTest::newRow("prefix") << "XSAVE1.E2S"
                            << "file" << false;
    QTest::newRow("short extension") << "SAVE1.E2"
                                     << "file" << false;
    QTest::newRow("no dot") << "SAVE1_E2S"
                            << "file" << false;
    QTest::newRow("directory") << "SAVE9.E2S"
                               << "directory" << false;
    QTest::newRow("fifo") << "SAVE8.E2S"
                          << "fifo" << false;
    QTest::newRow("broken link") << "SAVE6.E2S"
                                 << "broken link" << false;
}

void WindowTest::fileList() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, listed);
    Harness h;
    const std::filesystem::path path = h.Path(name.toStdString());
    if (kind == "file") {
        h.Write(name.toStdString(), fixture::MakeSampleSave(3));
    } else if (kind == "in backups") {
        std::filesystem::create_directory(h.Path("存档备份"));
        h.Write("存档备份/" + name.toStdString(), fixture::MakeSampleSave(3));
    } else if (kind == "directory") {
        std::filesystem::create_directory(path);
    } else if (kind == "fifo") {
#ifdef _WIN32
        // Skips this row alone; the rows after it still run.
        QSKIP("Windows has no named pipes in the file system");
#else
        QCOMPARE(mkfifo(path.c_str(), 0600), 0);
#endif
    } else {
        if (kind == "link") {
            // The target's name doesn't fit the pattern, so the link is the only row expected. For
            // a broken link the target is never written, and the link points at nothing.
            h.Write("target.bin", fixture::MakeSampleSave(3));
        }
        std::error_code error;
        // The target is relative, so it is resolved from the link's own directory. The error code
        // keeps a system that refuses links from throwing, and the row is skipped there.
        std::filesystem::create_symlink("target.bin", path, error);
        if (error) {
            QSKIP(qPrintable("no symbolic link can be made here: " +
                             QString::fromStdString(error.message())));
        }
    }
    QVERIFY(h.Open());
    const QStringList shown = Names(h.Find<QListWidget>("FlSave"));
    QCOMPARE(shown, listed ? QStringList{name} : QStringList{});
    if (listed) {
        // A name that is listed must also load, which for the link means that it is followed to
        // its target.
        h.Load(name);
        QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadDone, Info}}));
    }
}

void WindowTest::fileListSortedAndRefreshed() {
    Harness h;
    for (const char* name : {"SAVE2.E2S", "save10.e2s", "SAVE1.E2S"}) {
        h.Write(name, fixture::MakeSampleSave(3));
    }
    QVERIFY(h.Open());
    auto* files = h.Find<QListWidget>("FlSave");
    // Sorted as text with case ignored, not by number: save10 comes before SAVE2 because 1 is less
    // than 2. If case counted, the lower-case name would stand last.
    QCOMPARE(Names(files), (QStringList{"SAVE1.E2S", "save10.e2s", "SAVE2.E2S"}));

    // A save that appears while the window is open shows when the user comes
    // back to the list, and the selection stays on its name.
    h.ClickFile("SAVE2.E2S");
    h.Write("SAVE11.E2S", fixture::MakeSampleSave(3));
    // Tab moves the focus off the list and Backtab brings it back, the return that makes the list
    // read the directory again. SAVE11 then goes in above the selected row, so a selection kept by
    // row number would land on the wrong save.
    h.Key(Qt::Key_Tab);
    h.Key(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), files);
    QCOMPARE(Names(files), (QStringList{"SAVE1.E2S", "save10.e2s", "SAVE11.E2S", "SAVE2.E2S"}));
    QCOMPARE(files->selectedItems().size(), 1);
    QCOMPARE(files->selectedItems().first()->text(), QStringLiteral("SAVE2.E2S"));

    // Coming back to the window with the focus in a box shows a save that
    // appeared meanwhile, the focus left where it was.
    auto* box = h.Find<QLineEdit>("TxtAtk");
    h.Click(box);
    h.SwitchAway();
    // Written while the window is inactive, so only the return to it can bring the name into the
    // list. The focus stays in TxtAtk throughout, which rules out the list's own focus as the
    // cause.
    h.Write("SAVE0.E2S", fixture::MakeSampleSave(3));
    h.ComeBack();
    QCOMPARE(QApplication::focusWidget(), box);
    QCOMPARE(Names(files),
             (QStringList{"SAVE0.E2S", "SAVE1.E2S", "save10.e2s", "SAVE11.E2S", "SAVE2.E2S"}));
    QCOMPARE(files->selectedItems().first()->text(), QStringLiteral("SAVE2.E2S"));
}

void WindowTest::onlyTheLeftButtonPicks_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("right click") << Qt::RightButton << false;
    QTest::newRow("middle click") << Qt::MiddleButton << false;
    QTest::newRow("right double-click") << Qt::RightButton << true;
    QTest::newRow("middle double-click") << Qt::MiddleButton << true;
}

// Another button on another save neither selects it nor loads it: the
// loaded roster, with its edit, still goes into the save selected before.
void WindowTest::onlyTheLeftButtonPicks() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, doubleClick);
    Harness h;
    auto first = fixture::MakeSampleSave(4);
    // Made to differ from the first save in sides and length, so that loading it or writing into
    // it by mistake would show in the comparisons at the end.
    const auto second = fixture::MakeSave(WithSides({9, 9, 9}), 3);
    h.Write("SAVE1.E2S", first);
    h.Write("SAVE2.E2S", second);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    h.Type(h.Find<QLineEdit>("TxtAtk"), "99");
    // Drops the message of the load, so that the check after the click sees only what the other
    // button caused.
    h.TakeMessages();

    if (doubleClick) {
        h.DoubleClickFile("SAVE2.E2S", button);
    } else {
        h.ClickFileAt(h.FileRow("SAVE2.E2S"), button);
    }
    QVERIFY(h.TakeMessages().empty());
    auto* files = h.Find<QListWidget>("FlSave");
    QCOMPARE(files->selectedItems().size(), 1);
    QCOMPARE(files->selectedItems().first()->text(), QStringLiteral("SAVE1.E2S"));
    QCOMPARE(h.Window().LoadedRoster()->Heroes[1].Atk, 99);

    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    // Offset 1 of a record holds the force, so record 1's byte is the single change expected in
    // the first save. A selection that had moved would have sent the records into SAVE2 instead.
    first[fixture::RecordByte(1, 1)] = 99;
    QCOMPARE(h.Read("SAVE1.E2S"), first);
    QCOMPARE(h.Read("SAVE2.E2S"), second);
}

void WindowTest::load_data() {
    QTest::addColumn<std::vector<std::uint8_t>>("bytes");
    QTest::addColumn<bool>("ownSideOnly");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QStringList>("sides");
    QTest::addColumn<QStringList>("heroes");
    QTest::addColumn<QList<int>>("indices");

    // The extra byte behind the records makes the count 4. Without it the fourth record would end
    // at the file's last byte and not be listed.
    const auto four = fixture::MakeSave(WithSides({3, 1, 3, 2}), 1);
    const QStringList fourHeroes{"我方将领0", "敌方将领1", "我方将领2", "敌方将领3"};
    // Each side appears once, in the order it is first met, and the leader's is the own one: {3,
    // 1, 3, 2} gives 3, 1, 2.
    const QStringList fourSides{"3-我方", "1-敌方", "2-敌方"};
    QTest::newRow("by button") << four << false << false << fourSides << fourHeroes
                               << QList<int>{0, 1, 2, 3};
    QTest::newRow("by double click")
        << four << false << true << fourSides << fourHeroes << QList<int>{0, 1, 2, 3};
    // The tick shortens the list of generals but not that of sides. The remaining names and their
    // data keep the record numbers 0 and 2, not the rows 0 and 1, so an entry still points at its
    // own record.
    QTest::newRow("own side only") << four << true << false << fourSides
                                   << QStringList{"我方将领0", "我方将领2"} << QList<int>{0, 2};
    QTest::newRow("one side") << fixture::MakeSave(WithSides({4, 4, 4}), 1) << false << false
                              << QStringList{"4-我方"}
                              << QStringList{"我方将领0", "我方将领1", "我方将领2"}
                              << QList<int>{0, 1, 2};
    QTest::newRow("sides of two and three digits")
        << fixture::MakeSave(WithSides({12, 3, 12, 125, 3}), 1) << false << false
        << QStringList{"12-我方", "3-敌方", "125-敌方"}
        << QStringList{"我方将领0", "敌方将领1", "我方将领2", "敌方将领3", "敌方将领4"}
        << QList<int>{0, 1, 2, 3, 4};

    // Only the leader's side byte lies inside the file.
    auto leaderSide = fixture::MakeSave(WithSides({7, 1}));
    // Cuts the file just before offset 1 of record 0, so its side at offset 0 is the last byte
    // left. The count is 0, and the leader is listed even so.
    leaderSide.resize(fixture::RecordByte(0, 1));
    QTest::newRow("count 0, leader's side only")
        << leaderSide << false << false << QStringList{"7-我方"} << QStringList{"我方将领0"}
        << QList<int>{0};
    auto tooShortForLeader = fixture::MakeSave(WithSides({7}));
    // The shortest file whose count truncates to 0.
    tooShortForLeader.resize(static_cast<std::size_t>(fixture::PosOf(0)) -
                             (fixture::RecordBytes - 1));
    QTest::newRow("leader past the end")
        << tooShortForLeader << false << false << QStringList{"0-我方"} << QStringList{"我方将领0"}
        << QList<int>{0};
    // The last record that ends at the file's last byte is not listed.
    QTest::newRow("last record not counted")
        << fixture::MakeSave(WithSides({5, 1, 2})) << false << false
        << QStringList{"5-我方", "1-敌方"} << QStringList{"我方将领0", "敌方将领1"}
        << QList<int>{0, 1};
}

void WindowTest::load() {
    QFETCH(std::vector<std::uint8_t>, bytes);
    QFETCH(bool, ownSideOnly);
    QFETCH(bool, doubleClick);
    QFETCH(QStringList, sides);
    QFETCH(QStringList, heroes);
    QFETCH(QList<int>, indices);
    Harness h;
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    if (ownSideOnly) {
        // Ticked before the load, so the filter is in force when the list is first built.
        h.Click(h.Find("CkSide"));
    }
    if (doubleClick) {
        h.DoubleClickFile("SAVE1.E2S");
    } else {
        h.Load("SAVE1.E2S");
    }
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadDone, Info}}));
    auto* heroList = h.Find<QComboBox>("CbHero");
    auto* sideList = h.Find<QComboBox>("CbSide");
    QCOMPARE(Entries(sideList), sides);
    QCOMPARE(Entries(heroList), heroes);
    QCOMPARE(EntryData(heroList), indices);
    // A load fills the lists but picks no general, which is why the boxes checked next still show
    // their starting values.
    QCOMPARE(heroList->currentIndex(), -1);
    QCOMPARE(sideList->currentIndex(), -1);
    QCOMPARE(h.Find<QComboBox>("CbType")->currentIndex(), -1);
    QCOMPARE(h.Find<QLineEdit>("TxtAtk")->text(), QStringLiteral("0"));
    // Loading ran no edit handler: saving at once gives the file back as it was.
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    // Holds for the cut files too: showing a leader who lies partly or wholly past the end must
    // not make the file grow.
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

void WindowTest::loadTwiceRebuilds() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSave(WithSides({1, 2, 3, 1})));
    h.Write("SAVE2.E2S", fixture::MakeSave(WithSides({2, 2})));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    // Choosing a general fills the item slots, so the empty LstItem checked below proves that the
    // second load cleared them.
    h.Choose(h.Find<QComboBox>("CbHero"), 2);
    h.Load("SAVE2.E2S");
    QCOMPARE(Entries(h.Find<QComboBox>("CbHero")), QStringList{"我方将领0"});
    QCOMPARE(Entries(h.Find<QComboBox>("CbSide")), QStringList{"2-我方"});
    QCOMPARE(h.Find<QListWidget>("LstItem")->count(), 0);
    QCOMPARE(h.Window().LoadedRoster()->HeroCount, 1);
}

// Far more generals than an old list box could hold: every one is listed.
void WindowTest::largeRosterLoadsWhole() {
    Harness h;
    // 40001 records are written, and the last one ends at the file's last byte, so 40000 are
    // listed, numbered 0 to 39999.
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(40001));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    auto* heroList = h.Find<QComboBox>("CbHero");
    QCOMPARE(heroList->count(), 40000);
    h.ChooseLast(heroList);
    const core::HeroRec last = fixture::SampleHero(39999);
    // The expected name is worked out from the sample itself, with 0 as the leader's side.
    QCOMPARE(heroList->currentText(),
             (last.Side == 0 ? QStringLiteral("我方将领") : QStringLiteral("敌方将领")) + "39999");
    QCOMPARE(heroList->currentData().toInt(), 39999);
    QCOMPARE(h.Find<QLineEdit>("TxtHp")->text(), QString::number(last.Hp));
    QCOMPARE(h.Find<QLineEdit>("TxtAtk")->text(), QString::number(last.Atk));
}

void WindowTest::failedLoadChangesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("too short") << "short";
    QTest::newRow("removed after listing") << "removed";
    QTest::newRow("now a directory") << "directory";
}

void WindowTest::failedLoadChangesNothing() {
    QFETCH(QString, how);
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSave(WithSides({3, 1, 3, 2})));
    auto bad = fixture::MakeSampleSave(2);
    // Only the first row shortens the file. In the other two it is a proper save until the step
    // after the click below.
    bad.resize(how == "short" ? fixture::TooShortLength : bad.size());
    h.Write("SAVE2.E2S", bad);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    auto* heroList = h.Find<QComboBox>("CbHero");
    h.Choose(heroList, 1);
    const QStringList heroes = Entries(heroList);
    const QStringList sides = Entries(h.Find<QComboBox>("CbSide"));
    const QString shownAtk = h.Find<QLineEdit>("TxtAtk")->text();
    // A copy, not a reference: if the failed load changed the roster in place, a reference would
    // change with it and the comparison would still pass.
    const std::vector<core::HeroRec> roster = h.Window().LoadedRoster()->Heroes;
    h.TakeMessages();

    // Selected while it was still a save; then it changes under the list.
    h.ClickFile("SAVE2.E2S");
    if (how == "removed") {
        std::filesystem::remove(h.Path("SAVE2.E2S"));
    } else if (how == "directory") {
        // The file has to go first, since a directory can't be created under a name already taken.
        std::filesystem::remove(h.Path("SAVE2.E2S"));
        std::filesystem::create_directory(h.Path("SAVE2.E2S"));
    }
    h.Click(h.Find("CmdOpen"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadFailed, Warning}}));
    QCOMPARE(Entries(heroList), heroes);
    QCOMPARE(Entries(h.Find<QComboBox>("CbSide")), sides);
    QCOMPARE(heroList->currentIndex(), 1);
    QCOMPARE(h.Find<QLineEdit>("TxtAtk")->text(), shownAtk);
    // The slots of general 1 still stand, so the failure cleared neither the lists nor the general
    // being shown.
    QCOMPARE(h.Find<QListWidget>("LstItem")->count(), ItemSlots);
    QCOMPARE(h.Window().LoadedRoster()->Heroes, roster);
}

void WindowTest::noFileMessages_data() {
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QString>("message");
    QTest::newRow("no save in the directory") << false << text::NoSaveHere;
    QTest::newRow("no save selected") << true << text::NoSaveSelected;
}

// Open without a selection picks its message by whether the list has any rows: an empty folder
// asks for the program to be moved, a filled list asks for a choice. Neither row may create a
// roster.
void WindowTest::noFileMessages() {
    QFETCH(bool, withFile);
    QFETCH(QString, message);
    Harness h;
    if (withFile) {
        h.Write("SAVE1.E2S", fixture::MakeSampleSave(3));
    }
    QVERIFY(h.Open());
    // The list starts with the focus and without a current row, so nothing is selected.
    QCOMPARE(h.Find<QListWidget>("FlSave")->currentItem(), nullptr);
    h.Click(h.Find("CmdOpen"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{message, Info}}));
    QCOMPARE(h.Window().LoadedRoster(), nullptr);
    QCOMPARE(h.Find<QComboBox>("CbHero")->count(), 0);
}

// edited is the record whose force is changed, or -1 for no edit. With 30 records that end at the
// file's last byte, 28 is the last one listed; with 5 records and 13 bytes behind them it is 4.
void WindowTest::save_data() {
    QTest::addColumn<std::vector<std::uint8_t>>("bytes");
    QTest::addColumn<bool>("intoOther");
    QTest::addColumn<int>("edited");
    // The last general listed: the record that ends at the file's last byte is not.
    QTest::newRow("an edit straight after load") << fixture::MakeSampleSave(30) << false << 28;
    QTest::newRow("game data behind the records") << fixture::MakeSampleSave(5, 13) << false << 4;
    auto leaderOnly = fixture::MakeSampleSave(1);
    // Leaves the first 11 bytes of record 0, which makes the count 0. Saving still reports
    // success, and the file must come out exactly as it was.
    leaderOnly.resize(fixture::RecordByte(0, 11));
    QTest::newRow("count 0 writes nothing") << leaderOnly << false << -1;
    QTest::newRow("into the file selected now") << fixture::MakeSampleSave(6) << true << -1;
}

// The general's force, when a row edits one, is the only change.
void WindowTest::save() {
    QFETCH(std::vector<std::uint8_t>, bytes);
    QFETCH(bool, intoOther);
    QFETCH(int, edited);
    Harness h;
    h.Write("SAVE1.E2S", bytes);
    std::vector<std::uint8_t> other = fixture::MakeSave(WithSides({9, 9, 9, 9, 9, 9}), 40);
    h.Write("SAVE2.E2S", other);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    if (edited >= 0) {
        h.Choose(h.Find<QComboBox>("CbHero"), edited);
        h.Type(h.Find<QLineEdit>("TxtAtk"), "123");
        // From here on bytes is no longer what was written but what SAVE1 is expected to hold
        // after the save.
        bytes[fixture::RecordByte(static_cast<std::size_t>(edited), 1)] = 123;
    }
    if (intoOther) {
        // A single click only selects: the roster still comes from SAVE1, but Save now goes to
        // SAVE2.
        h.ClickFile("SAVE2.E2S");
    }
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(),
             (std::vector<Shown>{{text::LoadDone, Info}, {text::SaveDone, Info}}));
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
    if (intoOther) {
        // The loaded records at their own positions, the rest of the file as it was.
        // HeroCount: the length less record 0's position, in whole records.
        const auto count = static_cast<std::ptrdiff_t>(
            (bytes.size() - static_cast<std::size_t>(fixture::PosOf(0))) / fixture::RecordBytes);
        const auto first = static_cast<std::ptrdiff_t>(fixture::RecordByte(0, 0));
        // Six sample records ending at the last byte give a count of 5, so records 0 to 4 are
        // written. SAVE2 keeps its own sixth record and the 40 bytes behind it.
        const auto written = count * static_cast<std::ptrdiff_t>(fixture::RecordBytes);
        std::copy_n(bytes.begin() + first, written, other.begin() + first);
    }
    // In the rows that don't save into it, other was never changed, so this shows that SAVE2 was
    // left alone.
    QCOMPARE(h.Read("SAVE2.E2S"), other);
}

// A save whose directory turns append-only on the way still succeeds, in
// place, and its success names the temporary file no one could remove.
void WindowTest::saveLeavesAFileBehind() {
    Harness h;
    const auto bytes = fixture::MakeSampleSave(4);
    h.Write("SAVE1.E2S", bytes);
    const std::filesystem::path dir = h.Path("SAVE1.E2S").parent_path();
    // Tries the attribute out and takes it off again before anything depends on it. File systems
    // and users that can't set it skip the test.
    if (!fixture::SetAppendOnly(dir, true) || !fixture::SetAppendOnly(dir, false)) {
        QSKIP("the directory cannot be made append-only here");
    }
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    h.Type(h.Find<QLineEdit>("TxtAtk"), "77");
    h.TakeMessages();
    {
        // The hook is bound to this block, so it acts on this one save and is gone before the
        // directory is looked at. In an append-only directory new names can be made, but existing
        // ones can be neither renamed nor removed.
        const fixture::RenameHook hook([&] { fixture::SetAppendOnly(dir, true); });
        h.Click(h.Find("CmdSave"));
    }
    // Has to be taken off before the test ends, because files in the directory can't be deleted
    // while it is set.
    QVERIFY(fixture::SetAppendOnly(dir, false));

    QString left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const QString name = QString::fromStdString(entry.path().filename().string());
        // The temporary file is known by its start, a dot and the save's name. The message must
        // carry the name as found on disk, so the rest of it needn't be known here.
        if (name.startsWith(".SAVE1.E2S.")) {
            left = name;
        }
    }
    const std::vector<Shown> shown = h.TakeMessages();
    QVERIFY(!left.isEmpty());
    QCOMPARE(shown,
             (std::vector<Shown>{{text::SaveDone + "\r\n" +
                                      QStringLiteral("存档旁留下了一个无法删除的临时文件:") + left,
                                  Info}}));
    QCOMPARE(h.Read("SAVE1.E2S")[fixture::RecordByte(1, 1)], std::uint8_t{77});
}

// how selects the state the save is tried in, and cause is the whole text expected after the
// heading.
void WindowTest::saveErrors_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("cause");
    QTest::newRow("nothing loaded") << "unloaded"
                                    << "还没有读取存档";
    QTest::newRow("no file selected") << "deselected"
                                      << "存档列表中没有选择文件";
    QTest::newRow("file gone") << "removed"
                               << "找不到存档文件";
    QTest::newRow("a directory in its place") << "directory"
                                              << "存档不是普通文件,而是目录或其他设备";
}

void WindowTest::saveErrors() {
    QFETCH(QString, how);
    QFETCH(QString, cause);
    Harness h;
    const auto bytes = fixture::MakeSampleSave(4);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    if (how == "unloaded") {
        h.ClickFile("SAVE1.E2S");
    } else {
        h.Load("SAVE1.E2S");
        h.TakeMessages();
    }
    if (how == "deselected") {
        // A click with Ctrl held toggles the selected row off. The roster stays loaded, so having
        // no target is the only reason to fail.
        h.ClickFile("SAVE1.E2S", Qt::ControlModifier);
        QVERIFY(h.Find<QListWidget>("FlSave")->selectedItems().isEmpty());
    } else if (how != "unloaded") {
        std::filesystem::remove(h.Path("SAVE1.E2S"));
    }
    if (how == "directory") {
        // Runs after the removal above, which has freed the name.
        std::filesystem::create_directory(h.Path("SAVE1.E2S"));
    }
    h.Click(h.Find("CmdSave"));
    const std::vector<Shown> shown = h.TakeMessages();
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(shown[0].icon, Warning);
    QVERIFY(shown[0].text.startsWith(text::SaveErrorHead));
    // In Chinese whatever the system's language.
    QCOMPARE(shown[0].text.mid(text::SaveErrorHead.size()), cause);
    if (how == "removed") {
        // A failed save must not create the file anew, and in the next case it must leave nothing
        // inside the directory that took its place.
        QVERIFY(!std::filesystem::exists(h.Path("SAVE1.E2S")));
    } else if (how == "directory") {
        QVERIFY(std::filesystem::is_empty(h.Path("SAVE1.E2S")));
    } else {
        QCOMPARE(h.Read("SAVE1.E2S"), bytes);
    }
    QVERIFY(h.Window().isVisible());
}

void WindowTest::enterRunsSave_data() {
    QTest::addColumn<QString>("control");
    for (const char* name :
         {"FlSave", "CbHero", "CbSide", "CbType", "TxtAtk", "LstItem", "CbItem", "CkSide"}) {
        QTest::newRow(name) << name;
    }
}

// Enter on any control but a button is the Save command, and the focus stays.
void WindowTest::enterRunsSave() {
    QFETCH(QString, control);
    Harness h;
    const auto bytes = fixture::MakeSampleSave(5);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    // With a general chosen the boxes hold his values, so the unchanged file also shows that Enter
    // alone edits nothing.
    h.Choose(h.Find<QComboBox>("CbHero"), 2);
    h.TakeMessages();
    QWidget* target = h.Find(control.toLatin1());
    // The control is reached by keyboard, since a click could open a list or toggle the check box
    // on the way.
    QVERIFY(h.TabTo(target));
    h.Key(Qt::Key_Return);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
    // Key_Return is the main key and Key_Enter the one on the number pad; both have to work.
    h.Key(Qt::Key_Enter);
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
}

void WindowTest::focusedButtonTakesEnter_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("open") << "CmdOpen" << QStringList{text::LoadDone};
    QTest::newRow("save") << "CmdSave" << QStringList{text::SaveDone};
    QTest::newRow("about") << "CmdAbout" << QStringList{text::About};
    // No message at all is expected: a SaveDone here would mean that Enter had gone to the default
    // button, CmdSave, instead of the focused one.
    QTest::newRow("apply item, nothing picked") << "CmdItem" << QStringList{};
}

void WindowTest::focusedButtonTakesEnter() {
    QFETCH(QString, button);
    QFETCH(QStringList, messages);
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(5));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.TakeMessages();
    QWidget* target = h.Find(button.toLatin1());
    QVERIFY(h.TabTo(target));
    h.Key(Qt::Key_Return);
    QStringList shown;
    for (const Shown& message : h.TakeMessages()) {
        // Collects the texts of all messages, so a button that did its own work and also ran Save
        // would show one too many.
        shown << message.text;
    }
    QCOMPARE(shown, messages);
}

void WindowTest::aboutText() {
    Harness h;
    QVERIFY(h.Open());
    h.Click(h.Find("CmdAbout"));
    const Shown about{text::About, Info};
    QCOMPARE(h.TakeMessages(), std::vector<Shown>{about});
}

void WindowTest::closingWritesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("退出") << "button";
    QTest::newRow("close button of the window") << "close";
    QTest::newRow("escape does not close") << "escape";
}

void WindowTest::closingWritesNothing() {
    QFETCH(QString, how);
    Harness h;
    const auto bytes = fixture::MakeSampleSave(5);
    h.Write("SAVE1.E2S", bytes);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    h.Type(h.Find<QLineEdit>("TxtAtk"), "99");
    h.Key(Qt::Key_Tab);
    // The edit has reached the roster in memory, so there is something unsaved to lose when the
    // window closes.
    QCOMPARE(h.Window().LoadedRoster()->Heroes[1].Atk, 99);
    h.TakeMessages();
    if (how == "button") {
        h.Click(h.Find("CmdExit"));
    } else if (how == "close") {
        QVERIFY(h.Window().close());
    } else {
        h.Key(Qt::Key_Escape);
    }
    // Only Escape leaves the window open; the button and the frame's close both hide it.
    QCOMPARE(h.Window().isVisible(), how == "escape");
    // Closing asks nothing about the unsaved edit, and the file below still holds its old bytes:
    // Save is the only step here that writes.
    QVERIFY(h.TakeMessages().empty());
    QCOMPARE(h.Read("SAVE1.E2S"), bytes);
}

// Creates the QApplication that widgets need before any test runs, then runs the slots in the
// order they are declared.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
