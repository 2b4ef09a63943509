// The save list's context menu and the restore window it opens, driven with
// real events: the menu, the window and the question are answered through
// the window's seams, so that nothing blocks but in the cases of the modal
// window itself.
#include "core/backups/backup.h"
#include "core/format/sides.h"
#include "names/names.h"
#include "tests/ui/harness.h"
#include "ui/accessible.h"
#include "ui/restore_window.h"
#include "ui/savelist.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

using uitest::Harness;
using uitest::Shown;
namespace text = uitest::text;

namespace {

namespace fs = std::filesystem;
using core::backup::LocalTime;

constexpr auto Info = QMessageBox::Information;
constexpr auto Warning = QMessageBox::Warning;

const QString& Restore = text::RestoreMenuEntry;
const QString& Gone = text::GoneMenuEntry;
const QString& RestoreDone = text::RestoreDone;
const QString& RestoreErrorHead = text::RestoreErrorHead;
const QString& NoBackups = text::NoBackups;
const QString& EditsLost = text::EditsLost;
const QString FileLeftBehind = QStringLiteral("存档旁留下了一个无法删除的临时文件:");

constexpr LocalTime Christmas{2026, 12, 25, 1, 45, 0};
constexpr LocalTime Eve{2026, 12, 24, 23, 5, 9};
const QString ChristmasText = QStringLiteral("2026-12-25 01:45:00");
const QString EveText = QStringLiteral("2026-12-24 23:05:09");
const QString OldestText = QStringLiteral("2026-01-02 03:04:05");

// The question when the window holds edits the restore drops.
QString QuestionDroppingEdits(const QString& when, const QString& name) {
    return text::RestoreQuestion(when, name) + "\r\n" + EditsLost;
}

fs::path TakeBackup(Harness& h, const char* name, const std::vector<std::uint8_t>& bytes,
                    const LocalTime& when) {
    auto taken = core::backup::TakeBackup(h.Path(""), name, bytes, when);
    return taken ? taken.value() : fs::path();
}

// The bytes of a save's backups, newest first.
std::vector<std::vector<std::uint8_t>> BackedUp(Harness& h, const char* name) {
    return fixture::BackupBytes(h.Path(""), name);
}

// A right click on the row as the system reports it: the press and release,
// then the request of a menu at that point.
void RightClickFile(Harness& h, const QString& name) {
    const QPoint at = h.FileRow(name);
    h.ClickFileAt(at, Qt::RightButton);
    QWidget* rows = h.Find<QListWidget>("FlSave")->viewport();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, rows->mapToGlobal(at));
    QApplication::sendEvent(rows, &request);
}

// The menu key on the save's row, made current without a selection.
void MenuKeyOnFile(Harness& h, const QString& name) {
    auto* files = h.Find<QListWidget>("FlSave");
    files->setCurrentItem(files->findItems(name, Qt::MatchExactly).first(),
                          QItemSelectionModel::NoUpdate);
    files->setFocus();
    h.Key(Qt::Key_Menu);
}

// The rows the general picker shows for a save.
int HeroEntries(const std::vector<std::uint8_t>& save) {
    return static_cast<int>(core::BuildHeroList(core::ReadRoster(save).value()).size());
}

// The generals' rows of a backup's row: "2026-12-25 01:45:00　3 名武将不同".
QString Row(const QString& when, const QString& summary) {
    return text::BackupRowText(when, summary);
}

QListWidget* ListOf(const ui::RestoreWindow& window, const char* name) {
    return window.findChild<QListWidget*>(QLatin1String(name));
}

// What a restore window showed as it opened, and when `drive` had done.
struct WindowSeen {
    QString title;
    QStringList saves; // the gone saves, in their window
    QStringList backups;
    QStringList differences; // of the current row
    bool restoreEnabled = false;
    bool operator==(const WindowSeen&) const = default;
};

WindowSeen See(const ui::RestoreWindow& window) {
    WindowSeen seen{window.windowTitle(),
                    {},
                    uitest::Rows(ListOf(window, "LstBackups")),
                    uitest::Rows(ListOf(window, "LstDifferences")),
                    window.findChild<QPushButton*>("CmdRestore")->isEnabled()};
    if (const QListWidget* saves = ListOf(window, "LstGoneSaves")) {
        seen.saves = uitest::Rows(saves);
    }
    return seen;
}

// The menus and restore windows the user meets. The next menu picks its
// entry of that text; the next window is shown, driven by the keys of
// `drive` (by default Enter, which is 恢复) and closed as they leave it.
class User {
public:
    using Drive = std::function<void(ui::RestoreWindow&)>;

    explicit User(Harness& h) : h_(h) {
        h.Window().SetMenuRunner([this](QMenu& menu, QPoint) -> QAction* {
            QStringList entries;
            QAction* chosen = nullptr;
            for (QAction* entry : menu.actions()) {
                entries << entry->text();
                chosen = entry->text() == pick_ ? entry : chosen;
            }
            menus.push_back(entries);
            return std::exchange(pick_, {}).isEmpty() ? nullptr : chosen;
        });
        h.Window().SetRestoreRunner([this](ui::RestoreWindow& window) {
            window.show();
            window.activateWindow();
            // The keys go where the focus is once the activation has moved it.
            if (!QTest::qWaitFor(
                    [&] { return window.isAncestorOf(QApplication::focusWidget()); })) {
                return false;
            }
            opened.push_back(See(window));
            const Drive drive = std::exchange(drive_, {});
            if (drive) {
                drive(window);
            } else {
                h_.Key(Qt::Key_Return);
            }
            closed.push_back(See(window));
            const bool accepted = window.result() == QDialog::Accepted;
            window.hide();
            // As the system gives the activation back to the editor's window.
            h_.SettleAfterPopup();
            return accepted;
        });
    }

    void Pick(const QString& entry, Drive drive = {}) {
        pick_ = entry;
        drive_ = std::move(drive);
    }

    std::vector<QStringList> menus;
    std::vector<WindowSeen> opened;
    std::vector<WindowSeen> closed;

private:
    Harness& h_;
    QString pick_;
    Drive drive_;
};

// SAVE1 and SAVE2 of different generals; SAVE2 has two backups beside it
// and one in the user's folder, SAVE1 none.
struct TwoSaves {
    Harness h;
    const std::vector<std::uint8_t> first = fixture::MakeSampleSave(4);
    const std::vector<std::uint8_t> second = fixture::MakeSampleSave(5, 0, 7);
    const std::vector<std::uint8_t> older = fixture::MakeSampleSave(6, 0, 3);
    const std::vector<std::uint8_t> oldest = fixture::MakeSampleSave(7, 0, 2);

    bool Open() {
        h.Write("SAVE1.E2S", first);
        h.Write("SAVE2.E2S", second);
        if (TakeBackup(h, "SAVE2.E2S", older, Christmas).empty() ||
            TakeBackup(h, "SAVE2.E2S", first, Eve).empty()) {
            return false;
        }
        // The user's folder holds one more, the oldest.
        const auto user = core::backup::UserFolder(h.Path(""));
        if (!user) {
            return false;
        }
        fs::create_directories(user.value());
        fixture::WriteBytes(
            user.value() / core::backup::FileName("SAVE2.E2S", {{2026, 1, 2, 3, 4, 5}, 1}), oldest);
        return h.Open();
    }
    // The rows of SAVE2's backups, as its window lists them.
    QStringList Save2Rows() const {
        return {Row(ChristmasText, ui::Summary(second, older)),
                Row(EveText, ui::Summary(second, first)),
                Row(OldestText, ui::Summary(second, oldest))};
    }
};

// Presses the key `times` times on the control with the focus.
void Press(Harness& h, int key, int times = 1) {
    for (int i = 0; i < times; ++i) {
        h.Key(key);
    }
}

} // namespace

class RestoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuOfARow_data();
    void menuOfARow();
    void summariesOfRows_data();
    void summariesOfRows();
    void differencesOfTheRowChosen();
    void manyDifferencesCounted();
    void notASaveNotChosen();
    void keysOfTheWindow_data();
    void keysOfTheWindow();
    void modalWindowKeys_data();
    void modalWindowKeys();
    void restoreAnotherSave_data();
    void restoreAnotherSave();
    void restoreTheLoadedSave();
    void restoreWhoseBackupVanished();
    void menuOnARowRefreshedAway_data();
    void menuOnARowRefreshedAway();
    void eachRowRestoresItsBackup_data();
    void eachRowRestoresItsBackup();
    void backupsOfOneSecondNumbered();
    void longListStaysOnTheScreen();
    void menuForScreenReaderAndKeys_data();
    void menuForScreenReaderAndKeys();
    void windowForScreenReader();
    void rowsDescribedAsTheirTooltips();
    void restoreDroppingEdits_data();
    void restoreDroppingEdits();
    void restoreOfAnotherSaveKeepsEdits();
    void listShowsSavesAfterRestore();
    void restoreLeavesAFileBehind();
    void restoreGoneSave_data();
    void restoreGoneSave();
    void goneSavesListedFirst();
    void noGoneSaveNoEntry();
};

void RestoreTest::menuOfARow_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("right click") << "mouse";
    QTest::newRow("menu key") << "menu";
    QTest::newRow("Shift+F10") << "shiftF10";
    // Windows reports those keys as a request of the menu alone; some other
    // systems report the key and then the request, which is the same menu.
    QTest::newRow("request by key") << "request";
    QTest::newRow("menu key, then its request") << "menuThenRequest";
}

// The menu's one entry opens the window of the save's backups of both
// folders, newest first, each with its moment; a save without any shows
// "没有备份" and nothing to restore. Neither selects nor loads anything.
void RestoreTest::menuOfARow() {
    QFETCH(QString, how);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    auto* files = h.Find<QListWidget>("FlSave");
    const auto ask = [&](const QString& name) {
        user.Pick(Restore, [&](ui::RestoreWindow&) { h.Key(Qt::Key_Escape); });
        if (how == "mouse") {
            RightClickFile(h, name);
            return;
        }
        // The keys act on the current row.
        files->setCurrentItem(files->findItems(name, Qt::MatchExactly).first(),
                              QItemSelectionModel::NoUpdate);
        files->setFocus();
        if (how != "request") {
            h.Key(how == "shiftF10" ? Qt::Key_F10 : Qt::Key_Menu,
                  how == "shiftF10" ? Qt::ShiftModifier : Qt::NoModifier);
        }
        if (how == "request" || how == "menuThenRequest") {
            QContextMenuEvent request(QContextMenuEvent::Keyboard, {}, {});
            QApplication::sendEvent(files->viewport(), &request);
        }
    };
    if (how == "mouse") {
        h.ClickFile("SAVE1.E2S");
    }
    const QString selected = uitest::SelectedRow(files);

    ask("SAVE2.E2S");
    ask("SAVE1.E2S");

    QCOMPARE(user.menus, (std::vector<QStringList>{{Restore}, {Restore}}));
    const QStringList differences = ui::DifferenceLines(s.second, s.older);
    QCOMPARE(user.opened,
             (std::vector<WindowSeen>{
                 {text::RestoreTitle("SAVE2.E2S"), {}, s.Save2Rows(), differences, true},
                 {text::RestoreTitle("SAVE1.E2S"), {}, {NoBackups}, {}, false}}));
    QCOMPARE(uitest::SelectedRow(files), selected);
    QVERIFY(h.TakeMessages().empty());
    QVERIFY(h.TakeQuestions().empty());
    QCOMPARE(h.Window().LoadedRoster(), nullptr);
    QCOMPARE(h.Read("SAVE2.E2S"), s.second);
}

void RestoreTest::summariesOfRows_data() {
    QTest::addColumn<QString>("backup"); // how the backup differs from the save now
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("choosable");
    QTest::newRow("the same") << "same" << text::SameAsNow << true;
    QTest::newRow("three generals") << "three" << text::HeroesDiffer(3) << true;
    QTest::newRow("the game's other data") << "other" << text::OtherDataDiffers << true;
    QTest::newRow("generals and other data")
        << "both" << text::HeroesDiffer(1) + text::SummarySeparator + text::OtherDataDiffers
        << true;
    QTest::newRow("more generals")
        << "count" << text::DifferenceText(text::HeroCountCaption, "6", "7") << true;
    QTest::newRow("not a loadable save") << "short" << text::NotASave << false;
    // A save broken since is what a backup is for: it has nothing to compare
    // with, and its backups restore.
    QTest::newRow("the save now not loadable") << "broken" << text::NowUnreadable << true;
}

// Each row tells how its backup stands against the save on disk now; a
// backup that is not a loadable save cannot be restored.
void RestoreTest::summariesOfRows() {
    QFETCH(QString, backup);
    QFETCH(QString, summary);
    QFETCH(bool, choosable);
    Harness h;
    constexpr std::size_t Tail = 5;
    const std::vector<std::uint8_t> now =
        backup == "broken" ? fixture::TooShortSave() : fixture::MakeSampleSave(6, Tail);
    std::vector<std::uint8_t> then = backup == "broken" ? fixture::MakeSampleSave(6, Tail) : now;
    if (backup == "three" || backup == "both") {
        for (std::size_t hero = 1; hero <= (backup == "three" ? 3U : 1U); ++hero) {
            then[fixture::RecordByte(hero, 1)] ^= 0x01;
        }
    }
    if (backup == "other" || backup == "both") {
        then.back() ^= 0xFF;
    }
    if (backup == "count") {
        then = fixture::MakeSampleSave(7, Tail);
    }
    if (backup == "short") {
        then = fixture::TooShortSave();
    }
    h.Write("SAVE1.E2S", now);
    QVERIFY(!TakeBackup(h, "SAVE1.E2S", then, Christmas).empty());
    QVERIFY(h.Open());
    User user(h);
    user.Pick(Restore);
    RightClickFile(h, "SAVE1.E2S");

    QCOMPARE(user.opened.size(), 1U);
    QCOMPARE(user.opened[0].backups, (QStringList{Row(ChristmasText, summary)}));
    QCOMPARE(user.opened[0].restoreEnabled, choosable);
    // Enter restores only what can be restored.
    QCOMPARE(h.TakeQuestions().size(), choosable ? 1U : 0U);
    QCOMPARE(h.Read("SAVE1.E2S"), choosable ? then : now);
}

// The row chosen shows, in the list below, what restoring it would change:
// each field of each general, the save now's value, then the backup's, named
// as the window names generals, fields, troop types and items.
void RestoreTest::differencesOfTheRowChosen() {
    Harness h;
    std::vector<core::HeroRec> heroes;
    for (std::int32_t i = 0; i < 5; ++i) {
        heroes.push_back(fixture::SampleHero(i));
    }
    const std::vector<std::uint8_t> now = fixture::MakeSave(heroes, 0);
    std::vector<core::HeroRec> changed = heroes;
    changed[3].Atk = 60;
    changed[3].Items[1] = core::NoItem;
    changed[1].Type = 0;
    h.Write("SAVE1.E2S", now);
    QVERIFY(!TakeBackup(h, "SAVE1.E2S", fixture::MakeSave(changed, 0), Christmas).empty());
    QVERIFY(!TakeBackup(h, "SAVE1.E2S", now, Eve).empty());
    QVERIFY(h.Open());
    User user(h);
    QStringList first, second;
    user.Pick(Restore, [&](ui::RestoreWindow& window) {
        first = uitest::Rows(ListOf(window, "LstDifferences"));
        h.Key(Qt::Key_Down);
        second = uitest::Rows(ListOf(window, "LstDifferences"));
        h.Key(Qt::Key_Escape);
    });
    RightClickFile(h, "SAVE1.E2S");

    const auto item = [](std::uint8_t code) { return uitest::Utf8(names::ItemNames()[code]); };
    const auto troop = [](std::uint8_t code) { return uitest::Utf8(names::TroopNames()[code]); };
    const auto line = [](const QString& hero, const QString& field, const QString& was,
                         const QString& becomes) {
        return text::DifferenceText(text::HeroField(hero, field), was, becomes);
    };
    QCOMPARE(first, (QStringList{line("敌方将领1", "兵种", troop(heroes[1].Type), troop(0)),
                                 line("我方将领3", "武力", QString::number(heroes[3].Atk), "60"),
                                 line("我方将领3", text::SlotCaption(2), item(heroes[3].Items[1]),
                                      text::NoItemText)}));
    QCOMPARE(second, (QStringList{text::SameAsNow}));
    QVERIFY(h.TakeQuestions().empty());
}

// Past the first hundred lines, the list tells how many more there are.
void RestoreTest::manyDifferencesCounted() {
    Harness h;
    constexpr std::int32_t Generals = 40;
    const std::vector<std::uint8_t> now = fixture::MakeSampleSave(Generals, 1);
    std::vector<std::uint8_t> then = now;
    for (std::size_t hero = 0; hero < static_cast<std::size_t>(Generals); ++hero) {
        for (std::size_t offset = 1; offset <= 4; ++offset) { // 武力, 统帅, 智力 and 耐力值
            then[fixture::RecordByte(hero, offset)] ^= 0x01;
        }
    }
    h.Write("SAVE1.E2S", now);
    QVERIFY(!TakeBackup(h, "SAVE1.E2S", then, Christmas).empty());
    QVERIFY(h.Open());
    User user(h);
    user.Pick(Restore, [&](ui::RestoreWindow&) { h.Key(Qt::Key_Escape); });
    RightClickFile(h, "SAVE1.E2S");

    const QStringList& lines = user.opened.at(0).differences;
    QCOMPARE(lines.size(), ui::ShownDifferences + 1);
    QCOMPARE(lines.last(), text::MoreDifferences(Generals * 4 - ui::ShownDifferences));
    QVERIFY(lines.first().startsWith(text::HeroField("我方将领0", "武力")));
}

// A backup that is not a loadable save is listed and read, with 恢复 off for
// it; the other rows restore as ever.
void RestoreTest::notASaveNotChosen() {
    Harness h;
    const std::vector<std::uint8_t> now = fixture::MakeSampleSave(4);
    const std::vector<std::uint8_t> older = fixture::MakeSampleSave(5);
    h.Write("SAVE1.E2S", now);
    QVERIFY(!TakeBackup(h, "SAVE1.E2S", fixture::TooShortSave(), Christmas).empty());
    QVERIFY(!TakeBackup(h, "SAVE1.E2S", older, Eve).empty());
    QVERIFY(h.Open());
    User user(h);
    bool enabledOnIt = true;
    bool enabledBelow = false;
    QStringList differencesOfIt;
    user.Pick(Restore, [&](ui::RestoreWindow& window) {
        auto* restore = window.findChild<QPushButton*>("CmdRestore");
        enabledOnIt = restore->isEnabled();
        differencesOfIt = uitest::Rows(ListOf(window, "LstDifferences"));
        h.Key(Qt::Key_Return); // nothing to restore
        QVERIFY(window.isVisible());
        h.Key(Qt::Key_Down);
        enabledBelow = restore->isEnabled();
        h.Key(Qt::Key_Return);
    });
    RightClickFile(h, "SAVE1.E2S");

    QCOMPARE(user.opened.at(0).backups,
             (QStringList{Row(ChristmasText, text::NotASave),
                          // The fifth record is the game's data behind the four.
                          Row(EveText, text::DifferenceText(text::HeroCountCaption, "3", "4") +
                                           text::SummarySeparator + text::OtherDataDiffers)}));
    QVERIFY(!enabledOnIt);
    QCOMPARE(differencesOfIt, (QStringList{text::NotASave}));
    QVERIFY(enabledBelow);
    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{text::RestoreQuestion(EveText, "SAVE1.E2S")}));
    QCOMPARE(h.Read("SAVE1.E2S"), older);
}

void RestoreTest::keysOfTheWindow_data() {
    QTest::addColumn<QList<int>>("keys");  // after the window opens
    QTest::addColumn<QString>("restored"); // the backup's moment; empty for none
    QTest::newRow("Enter: the newest") << QList<int>{Qt::Key_Return} << ChristmasText;
    QTest::newRow("Enter on the keypad") << QList<int>{Qt::Key_Enter} << ChristmasText;
    QTest::newRow("Down, Enter") << QList<int>{Qt::Key_Down, Qt::Key_Return} << EveText;
    QTest::newRow("End, Enter") << QList<int>{Qt::Key_End, Qt::Key_Return} << OldestText;
    QTest::newRow("End, Up, Enter")
        << QList<int>{Qt::Key_End, Qt::Key_Up, Qt::Key_Return} << EveText;
    QTest::newRow("End, Home, Enter")
        << QList<int>{Qt::Key_End, Qt::Key_Home, Qt::Key_Return} << ChristmasText;
    QTest::newRow("Escape") << QList<int>{Qt::Key_Down, Qt::Key_Escape} << QString();
    // Tab goes to the differences, which the arrows read, then the buttons.
    QTest::newRow("Tab to the differences, Down, Enter")
        << QList<int>{Qt::Key_Down, Qt::Key_Tab, Qt::Key_Down, Qt::Key_Return} << EveText;
    QTest::newRow("Tab to 取消, Space")
        << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space} << QString();
}

// The window takes the keys: the arrows, Home and End choose a row and show
// its differences, Enter is 恢复 and Escape 取消.
void RestoreTest::keysOfTheWindow() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, restored);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    QString focusAtOpen;
    user.Pick(Restore, [&](ui::RestoreWindow& window) {
        focusAtOpen = window.focusWidget() ? window.focusWidget()->objectName() : QString();
        for (const int key : keys) {
            h.Key(key);
        }
    });
    RightClickFile(h, "SAVE2.E2S");

    QCOMPARE(focusAtOpen, QStringLiteral("LstBackups"));
    const std::map<QString, std::vector<std::uint8_t>> held{
        {ChristmasText, s.older}, {EveText, s.first}, {OldestText, s.oldest}};
    QCOMPARE(h.TakeQuestions(),
             restored.isEmpty()
                 ? std::vector<QString>{}
                 : std::vector<QString>{text::RestoreQuestion(restored, "SAVE2.E2S")});
    QCOMPARE(h.Read("SAVE2.E2S"), restored.isEmpty() ? s.second : held.at(restored));
    // The differences shown were those of the row the keys chose.
    if (!restored.isEmpty()) {
        QCOMPARE(user.closed.at(0).differences, ui::DifferenceLines(s.second, held.at(restored)));
    }
}

void RestoreTest::modalWindowKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("restores");
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
}

// Without a runner the window is modal, as the user meets it: it answers
// Enter and Escape from inside its own event loop.
void RestoreTest::modalWindowKeys() {
    QFETCH(int, key);
    QFETCH(bool, restores);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    h.Window().SetRestoreRunner({});
    user.Pick(Restore);
    QString modal;
    // Once the window is up in its own event loop, the key; the window
    // closes either way, so that nothing is left waiting.
    QTimer keys;
    keys.setInterval(10);
    int waited = 0;
    QObject::connect(&keys, &QTimer::timeout, [&] {
        auto* window = qobject_cast<ui::RestoreWindow*>(QApplication::activeModalWidget());
        if (!window || !window->isAncestorOf(QApplication::focusWidget())) {
            // A window that never takes the focus is closed unanswered.
            if (++waited > 1000 && window) {
                keys.stop();
                window->reject();
            }
            return;
        }
        keys.stop();
        modal = window->windowTitle();
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
        if (window->isVisible()) {
            window->reject();
        }
    });
    keys.start();
    RightClickFile(h, "SAVE2.E2S");

    QCOMPARE(modal, text::RestoreTitle("SAVE2.E2S"));
    QCOMPARE(h.TakeQuestions().size(), restores ? 1U : 0U);
    QCOMPARE(h.Read("SAVE2.E2S"), restores ? s.older : s.second);
}

void RestoreTest::restoreAnotherSave_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("确定") << true;
    QTest::newRow("取消") << false;
}

// Restoring a save other than the loaded one replaces its bytes once the user
// agrees, after a backup of what it held; the loaded roster stays.
void RestoreTest::restoreAnotherSave() {
    QFETCH(bool, ok);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    h.Load("SAVE1.E2S");
    h.TakeMessages();
    const QStringList heroes = uitest::Entries(h.Find<QComboBox>("CbHero"));

    h.Answer(ok);
    user.Pick(Restore);
    RightClickFile(h, "SAVE2.E2S");

    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{text::RestoreQuestion(ChristmasText, "SAVE2.E2S")}));
    if (!ok) {
        QVERIFY(h.TakeMessages().empty());
        QCOMPARE(h.Read("SAVE2.E2S"), s.second);
        QCOMPARE(BackedUp(h, "SAVE2.E2S").size(), 3U);
        return;
    }
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{RestoreDone, Info}}));
    QCOMPARE(h.Read("SAVE2.E2S"), s.older);
    QCOMPARE(BackedUp(h, "SAVE2.E2S").front(), s.second);
    QCOMPARE(h.Read("SAVE1.E2S"), s.first);
    QCOMPARE(uitest::Entries(h.Find<QComboBox>("CbHero")), heroes);

    // Loaded, it shows the restored generals.
    h.Load("SAVE2.E2S");
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadDone, Info}}));
    QCOMPARE(h.Find<QComboBox>("CbHero")->count(), HeroEntries(s.older));
    QCOMPARE(h.Window().LoadedRoster()->Source, s.older);
}

// Restoring the loaded save loads it again after the message, as 读取 does:
// the lists show the restored generals, the one chosen still chosen, and an
// edit goes into the restored file.
void RestoreTest::restoreTheLoadedSave() {
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    h.Load("SAVE2.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    h.Type(h.Find<QLineEdit>("TxtAtk"), "99");
    h.TakeMessages();

    user.Pick(Restore);
    RightClickFile(h, "SAVE2.E2S");

    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{RestoreDone, Info}, {text::LoadDone, Info}}));
    QCOMPARE(h.Read("SAVE2.E2S"), s.older);
    QCOMPARE(h.Find<QComboBox>("CbHero")->count(), HeroEntries(s.older));
    QCOMPARE(h.Find<QComboBox>("CbHero")->currentIndex(), 1);
    QCOMPARE(h.Window().LoadedRoster()->Source, s.older);

    h.ClickFile("SAVE2.E2S");
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
}

// A backup removed while the window was open: the restore fails with its
// cause and the save stays as it was.
void RestoreTest::restoreWhoseBackupVanished() {
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    const fs::path newest = core::backup::ListBackups(h.Path(""), "SAVE2.E2S").front().path;

    user.Pick(Restore, [&](ui::RestoreWindow&) {
        fs::remove(newest);
        h.Key(Qt::Key_Return);
    });
    RightClickFile(h, "SAVE2.E2S");

    QCOMPARE(h.TakeMessages(),
             (std::vector<Shown>{{RestoreErrorHead + QStringLiteral("备份已不存在"), Warning}}));
    QCOMPARE(h.Read("SAVE2.E2S"), s.second);
    QCOMPARE(BackedUp(h, "SAVE2.E2S").size(), 2U);
}

void RestoreTest::menuOnARowRefreshedAway_data() {
    QTest::addColumn<QString>("gone");
    QTest::newRow("a save above it") << "SAVE1.E2S";
    QTest::newRow("the save itself") << "SAVE2.E2S";
}

// The window acts on the save it was opened for, whatever the list shows by
// the time a row is chosen; a save gone meanwhile is not made again.
void RestoreTest::menuOnARowRefreshedAway() {
    QFETCH(QString, gone);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    h.Write("SAVE3.E2S", s.first);
    auto* files = h.Find<ui::SaveList>("FlSave");
    // The list shows the saves as they are once the pointer has left it.
    const auto refresh = [&] {
        files->CatchUp();
        QEvent left(QEvent::Leave);
        QApplication::sendEvent(files, &left);
    };
    refresh();
    QCOMPARE(uitest::Rows(files), (QStringList{"SAVE1.E2S", "SAVE2.E2S", "SAVE3.E2S"}));

    user.Pick(Restore, [&](ui::RestoreWindow&) {
        fs::remove(h.Path(gone.toStdString()));
        refresh();
        h.Key(Qt::Key_Return);
    });
    RightClickFile(h, "SAVE2.E2S");

    QCOMPARE(h.Read("SAVE3.E2S"), s.first);
    if (gone == "SAVE1.E2S") {
        QCOMPARE(uitest::Rows(files), (QStringList{"SAVE2.E2S", "SAVE3.E2S"}));
        QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{RestoreDone, Info}}));
        QCOMPARE(h.Read("SAVE2.E2S"), s.older);
    } else {
        QCOMPARE(
            h.TakeMessages(),
            (std::vector<Shown>{{RestoreErrorHead + QStringLiteral("找不到存档文件"), Warning}}));
        QVERIFY(!fs::exists(h.Path("SAVE2.E2S")));
    }
}

void RestoreTest::eachRowRestoresItsBackup_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("held"); // which of TwoSaves' bytes that backup holds
    QTest::newRow("the newest") << 0 << "older";
    QTest::newRow("an older one") << 1 << "first";
    QTest::newRow("one from the user's folder") << 2 << "oldest";
}

// The row chosen is the backup restored, wherever it stands in the list.
void RestoreTest::eachRowRestoresItsBackup() {
    QFETCH(int, row);
    QFETCH(QString, held);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    user.Pick(Restore, [&](ui::RestoreWindow&) {
        Press(h, Qt::Key_Down, row);
        h.Key(Qt::Key_Return);
    });
    RightClickFile(h, "SAVE2.E2S");
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{RestoreDone, Info}}));
    const std::map<QString, std::vector<std::uint8_t>> bytes{
        {"older", s.older}, {"first", s.first}, {"oldest", s.oldest}};
    QCOMPARE(h.Read("SAVE2.E2S"), bytes.at(held));
}

// Backups taken in one second show that second, the second and later their
// number; each row restores its own.
void RestoreTest::backupsOfOneSecondNumbered() {
    Harness h;
    constexpr LocalTime when{2026, 12, 30, 12, 28, 0};
    const std::vector<std::uint8_t> now = fixture::MakeSampleSave(3);
    h.Write("SAVE1.E2S", now);
    const std::vector<std::vector<std::uint8_t>> taken{
        fixture::MakeSampleSave(4), fixture::MakeSampleSave(5), fixture::MakeSampleSave(6)};
    for (const auto& bytes : taken) {
        QVERIFY(!TakeBackup(h, "SAVE1.E2S", bytes, when).empty());
    }
    QVERIFY(h.Open());
    User user(h);

    user.Pick(Restore, [&](ui::RestoreWindow&) {
        h.Key(Qt::Key_Down);
        h.Key(Qt::Key_Return);
    });
    RightClickFile(h, "SAVE1.E2S");
    QCOMPARE(user.opened.at(0).backups,
             (QStringList{Row("2026-12-30 12:28:00 (3)", ui::Summary(now, taken[2])),
                          Row("2026-12-30 12:28:00 (2)", ui::Summary(now, taken[1])),
                          Row("2026-12-30 12:28:00", ui::Summary(now, taken[0]))}));
    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{text::RestoreQuestion("2026-12-30 12:28:00 (2)", "SAVE1.E2S")}));
    QCOMPARE(h.Read("SAVE1.E2S"), taken[1]);
}

// As many backups as are kept in both folders: the window lists them all,
// newest first, within the screen it opens on at any scale; an old row
// restores its backup.
void RestoreTest::longListStaysOnTheScreen() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(3));
    const auto kept = static_cast<int>(core::backup::KeptBackups);
    std::vector<std::vector<std::uint8_t>> taken;
    for (int i = 0; i < kept; ++i) {
        taken.push_back(fixture::MakeSampleSave(4, 0, 1 + i % 9));
        taken.back().push_back(static_cast<std::uint8_t>(i));
        QVERIFY(!TakeBackup(h, "SAVE1.E2S", taken.back(), {2026, 11, 1 + i, 8, 0, 0}).empty());
    }
    QVERIFY(h.Open());
    User user(h);
    bool onTheScreen = false;
    user.Pick(Restore, [&](ui::RestoreWindow& window) {
        const QRect screen = window.screen()->availableGeometry();
        onTheScreen = screen.contains(window.frameGeometry());
        h.Key(Qt::Key_End);
        h.Key(Qt::Key_Up);
        h.Key(Qt::Key_Return);
    });
    RightClickFile(h, "SAVE1.E2S");

    QVERIFY(onTheScreen);
    const QStringList& rows = user.opened.at(0).backups;
    QCOMPARE(rows.size(), kept);
    QVERIFY(rows.first().startsWith(QStringLiteral("2026-11-30 08:00:00")));
    QVERIFY(rows.last().startsWith(QStringLiteral("2026-11-01 08:00:00")));
    QCOMPARE(h.Read("SAVE1.E2S"), taken[1]);
}

void RestoreTest::menuForScreenReaderAndKeys_data() {
    QTest::addColumn<QString>("save");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("backups, by the menu key") << "SAVE2.E2S" << true;
    QTest::newRow("backups, by a right click") << "SAVE2.E2S" << false;
    QTest::newRow("no backups, by the menu key") << "SAVE1.E2S" << true;
    QTest::newRow("no backups, by a right click") << "SAVE1.E2S" << false;
}

// The menu has the save's name; opened from the keyboard, its first entry is
// active, so that Enter opens the window.
void RestoreTest::menuForScreenReaderAndKeys() {
    QFETCH(QString, save);
    QFETCH(bool, byKey);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    QString name, active, firstName;
    h.Window().SetMenuRunner([&](QMenu& menu, QPoint at) -> QAction* {
        // Shown, as the user sees it.
        menu.popup(at);
        QTest::qWait(50);
        name = QAccessible::queryAccessibleInterface(&menu)->text(QAccessible::Name);
        active = menu.activeAction() ? menu.activeAction()->text() : QString();
        QAccessibleInterface* first = QAccessible::queryAccessibleInterface(&menu)->child(0);
        firstName = first ? first->text(QAccessible::Name) : QString();
        menu.close();
        return nullptr;
    });
    if (byKey) {
        MenuKeyOnFile(h, save);
    } else {
        RightClickFile(h, save);
    }
    QCOMPARE(name, save);
    QCOMPARE(firstName, Restore);
    QCOMPARE(active, byKey ? Restore : QString());
}

// A screen reader reads the window's lists by their captions, each row and
// each difference by its text; the list of backups, which has the focus as
// the window opens, tells its current row once the focus has settled.
void RestoreTest::windowForScreenReader() {
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    QStringList names, rows, differences;
    std::vector<int> toldRows;
    static std::vector<std::pair<QObject*, int>> told;
    told.clear();
    ui::SetAccessibleEventSink([](QAccessibleEvent* event) {
        if (event->type() == QAccessible::Focus) {
            told.emplace_back(event->object(), event->child());
        }
    });
    user.Pick(Restore, [&](ui::RestoreWindow& window) {
        QCoreApplication::processEvents();
        for (const auto& [object, child] : told) {
            if (object == ListOf(window, "LstBackups")) {
                toldRows.push_back(child);
            }
        }
        for (const char* list : {"LstBackups", "LstDifferences"}) {
            QAccessibleInterface* read =
                QAccessible::queryAccessibleInterface(ListOf(window, list));
            names << read->text(QAccessible::Name);
            QStringList& texts = QLatin1String(list) == "LstBackups" ? rows : differences;
            for (int i = 0; i < read->childCount(); ++i) {
                texts << read->child(i)->text(QAccessible::Name);
            }
        }
        h.Key(Qt::Key_Escape);
    });
    RightClickFile(h, "SAVE2.E2S");
    ui::SetAccessibleEventSink(nullptr);
    QCOMPARE(toldRows, std::vector<int>{0});
    QCOMPARE(names, (QStringList{text::BackupsCaption, text::DifferencesCaption}));
    QCOMPARE(rows, s.Save2Rows());
    QCOMPARE(differences, ui::DifferenceLines(s.second, s.older));
    QVERIFY(!differences.isEmpty());
}

// A screen reader reads a save's row with its tooltip: the full path and the
// time of the copy.
void RestoreTest::rowsDescribedAsTheirTooltips() {
    TwoSaves s;
    QVERIFY(s.Open());
    auto* files = s.h.Find<ui::SaveList>("FlSave");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(files);
    QCOMPARE(list->childCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const QString name = files->item(row)->text();
        QCOMPARE(list->child(row)->text(QAccessible::Name), name);
        QCOMPARE(list->child(row)->text(QAccessible::Description), files->ToolTipOf(name));
        QVERIFY(files->ToolTipOf(name).contains(name));
    }
}

void RestoreTest::restoreDroppingEdits_data() {
    QTest::addColumn<QString>("edits");
    QTest::addColumn<bool>("told");
    QTest::newRow("edits not saved") << "unsaved" << true;
    QTest::newRow("edits saved into another save") << "elsewhere" << true;
    QTest::newRow("a value typed, not yet taken") << "typed" << true;
    QTest::newRow("every edit saved") << "saved" << false;
}

// Restoring the loaded save drops the window's edits not yet saved: the
// question says so. Afterwards the general chosen stays chosen and shows
// the restored values, which 存盘 then writes.
void RestoreTest::restoreDroppingEdits() {
    QFETCH(QString, edits);
    QFETCH(bool, told);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    h.Load("SAVE2.E2S");
    auto* heroes = h.Find<QComboBox>("CbHero");
    h.Choose(heroes, 2);
    const int hero = heroes->currentIndex();
    auto* atk = h.Find<QLineEdit>("TxtAtk");
    auto* lead = h.Find<QLineEdit>("TxtLead");
    h.Type(atk, "99");
    h.Key(Qt::Key_Tab);
    h.ClickFile("SAVE2.E2S");
    h.Click(h.Find("CmdSave"));
    if (edits != "saved") {
        h.Type(atk, "88");
        h.Key(Qt::Key_Tab);
        h.Type(lead, "77");
        if (edits != "typed") {
            h.Key(Qt::Key_Tab);
        }
    }
    if (edits == "elsewhere") {
        h.ClickFile("SAVE1.E2S");
        h.Click(h.Find("CmdSave"));
    }
    h.TakeMessages();

    // The save's newest backup is now the one 存盘 took.
    user.Pick(Restore, [&](ui::RestoreWindow&) {
        h.Key(Qt::Key_Down);
        h.Key(Qt::Key_Return);
    });
    RightClickFile(h, "SAVE2.E2S");

    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{told ? QuestionDroppingEdits(ChristmasText, "SAVE2.E2S")
                                        : text::RestoreQuestion(ChristmasText, "SAVE2.E2S")}));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{RestoreDone, Info}, {text::LoadDone, Info}}));
    QCOMPARE(h.Read("SAVE2.E2S"), s.older);
    QCOMPARE(heroes->currentIndex(), hero);
    const core::HeroRec restored = core::ReadRoster(s.older).value().Heroes[2];
    QCOMPARE(atk->text(), QString::number(restored.Atk));
    QCOMPARE(lead->text(), QString::number(restored.Lead));

    h.ClickFile("SAVE2.E2S");
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    QCOMPARE(h.Read("SAVE2.E2S"), s.older);
}

// Restoring a save other than the loaded one drops none of the window's
// edits: the question warns of nothing, nothing is read again, and 存盘 then
// writes the edits into the loaded save.
void RestoreTest::restoreOfAnotherSaveKeepsEdits() {
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    h.Load("SAVE1.E2S");
    auto* heroes = h.Find<QComboBox>("CbHero");
    h.Choose(heroes, 2);
    auto* atk = h.Find<QLineEdit>("TxtAtk");
    h.Type(atk, "88");
    h.Key(Qt::Key_Tab);
    h.TakeMessages();

    user.Pick(Restore, [&](ui::RestoreWindow&) { h.Key(Qt::Key_Return); });
    RightClickFile(h, "SAVE2.E2S");

    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{text::RestoreQuestion(ChristmasText, "SAVE2.E2S")}));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{RestoreDone, Info}}));
    QCOMPARE(h.Read("SAVE2.E2S"), s.older);
    QCOMPARE(atk->text(), QStringLiteral("88"));

    h.ClickFile("SAVE1.E2S");
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    QCOMPARE(core::ReadRoster(h.Read("SAVE1.E2S")).value().Heroes[2].Atk, 88);
}

// A save that appeared while the window was open is listed once the restore
// is done and the pointer has left the list.
void RestoreTest::listShowsSavesAfterRestore() {
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    user.Pick(Restore, [&](ui::RestoreWindow&) {
        h.Write("SAVE3.E2S", s.first);
        h.Key(Qt::Key_Return);
    });
    RightClickFile(h, "SAVE2.E2S");
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{RestoreDone, Info}}));
    auto* files = h.Find<QListWidget>("FlSave");
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(files, &left);
    QCOMPARE(uitest::Rows(files), (QStringList{"SAVE1.E2S", "SAVE2.E2S", "SAVE3.E2S"}));
}

// A temporary file the restore could not remove is told below the success.
void RestoreTest::restoreLeavesAFileBehind() {
    TwoSaves s;
    const fs::path dir = s.h.Path("");
    if (!fixture::SetAppendOnly(dir, true) || !fixture::SetAppendOnly(dir, false)) {
        QSKIP("the directory cannot be made append-only here");
    }
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    user.Pick(Restore);
    {
        const fixture::RenameHook hook([&] { fixture::SetAppendOnly(dir, true); });
        RightClickFile(h, "SAVE2.E2S");
    }
    QVERIFY(fixture::SetAppendOnly(dir, false));
    QString left;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const QString name = QString::fromStdString(entry.path().filename().string());
        if (name.startsWith(".SAVE2.E2S.")) {
            left = name;
        }
    }
    QVERIFY(!left.isEmpty());
    QCOMPARE(h.TakeMessages(),
             (std::vector<Shown>{{RestoreDone + "\r\n" + FileLeftBehind + left, Info}}));
    QCOMPARE(h.Read("SAVE2.E2S"), s.older);
}

void RestoreTest::restoreGoneSave_data() {
    QTest::addColumn<bool>("inTwin");   // the gone save's backups are the twin's
    QTest::addColumn<QString>("where"); // where the menu is opened
    QTest::addColumn<int>("row");       // the backup chosen, from the newest
    QTest::addColumn<bool>("taken");    // another file takes the name meanwhile
    QTest::newRow("gone save in the folder") << false << "row" << 0 << false;
    QTest::newRow("gone save of the twin") << true << "row" << 0 << false;
    QTest::newRow("an older backup") << false << "row" << 1 << false;
    QTest::newRow("empty part, right click") << false << "empty" << 0 << false;
    QTest::newRow("empty part, menu key") << true << "key" << 1 << false;
    QTest::newRow("name taken meanwhile") << false << "row" << 0 << true;
}

// A save whose file is gone but whose backups stay is offered by
// "恢复已删除的存档…" wherever the list's menu opens; a save that still has
// its file is not. Its backups have nothing to compare with. The backup
// chosen becomes the file anew, in the folder its backups are in, after the
// question of a restore; a file that took the name meanwhile stays as it is.
void RestoreTest::restoreGoneSave() {
    QFETCH(bool, inTwin);
    QFETCH(QString, where);
    QFETCH(int, row);
    QFETCH(bool, taken);
    Harness h;
    const fs::path twin = h.Path("VirtualStore/Program Files (x86)/游戏");
    fs::create_directories(twin);
    const fs::path goneDir = inTwin ? twin : h.Path("");
    const std::vector<std::uint8_t> newest = fixture::MakeSampleSave(5, 0, 7);
    const std::vector<std::uint8_t> older = fixture::MakeSampleSave(6, 0, 3);
    const std::vector<std::uint8_t> other = fixture::MakeSampleSave(4, 0, 2);
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(4));
    h.Write("SAVE2.E2S", fixture::MakeSampleSave(4));
    QVERIFY(core::backup::TakeBackup(h.Path(""), "SAVE2.E2S", other, Christmas));
    QVERIFY(core::backup::TakeBackup(goneDir, "SAVE3.E2S", newest, Christmas));
    QVERIFY(core::backup::TakeBackup(goneDir, "SAVE3.E2S", older, Eve));
    QVERIFY(h.Open(twin));
    User user(h);
    user.Pick(Gone, [&](ui::RestoreWindow&) {
        if (taken) {
            h.Write("SAVE3.E2S", other);
        }
        Press(h, Qt::Key_Tab);
        Press(h, Qt::Key_Down, row);
        h.Key(Qt::Key_Return);
    });
    auto* files = h.Find<QListWidget>("FlSave");
    if (where == "row") {
        RightClickFile(h, "SAVE1.E2S");
    } else if (where == "empty") {
        const QPoint below = files->viewport()->rect().bottomLeft() + QPoint(8, -8);
        QVERIFY(!files->itemAt(below));
        h.ClickFileAt(below, Qt::RightButton);
        QContextMenuEvent request(QContextMenuEvent::Mouse, below,
                                  files->viewport()->mapToGlobal(below));
        QApplication::sendEvent(files->viewport(), &request);
    } else {
        QCOMPARE(files->currentItem(), nullptr);
        files->setFocus();
        h.Key(Qt::Key_Menu);
    }

    QCOMPARE(user.menus, (std::vector<QStringList>{where == "row" ? QStringList{Restore, Gone}
                                                                  : QStringList{Gone}}));
    QCOMPARE(user.opened.size(), 1U);
    QCOMPARE(user.opened[0].title, text::GoneEntry);
    QCOMPARE(user.opened[0].saves, (QStringList{"SAVE3.E2S"}));
    QCOMPARE(user.opened[0].backups, (QStringList{Row(ChristmasText, text::NothingToCompare),
                                                  Row(EveText, text::NothingToCompare)}));
    QCOMPARE(user.opened[0].differences, (QStringList{text::NothingToCompare}));
    const QString when = row == 0 ? ChristmasText : EveText;
    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{text::RestoreGoneQuestion(when, "SAVE3.E2S")}));
    const fs::path made = goneDir / "SAVE3.E2S";
    if (taken) {
        QCOMPARE(h.TakeMessages(),
                 (std::vector<Shown>{
                     {RestoreErrorHead +
                          QStringLiteral("存档在恢复时被其他程序换成了另一个文件,没有写入任何内容"),
                      Warning}}));
        QCOMPARE(fixture::ReadBytes(made), other);
        return;
    }
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{RestoreDone, Info}}));
    QCOMPARE(fixture::ReadBytes(made), row == 0 ? newest : older);
    QVERIFY(!fs::exists((inTwin ? h.Path("") : twin) / "SAVE3.E2S"));
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(files, &left);
    QCOMPARE(uitest::Rows(files), (QStringList{"SAVE1.E2S", "SAVE2.E2S", "SAVE3.E2S"}));
}

// Several gone saves: the window lists them first, in the list's order; the
// arrows choose one and show its backups, of which a backup that is not a
// loadable save cannot be restored.
void RestoreTest::goneSavesListedFirst() {
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(4));
    const std::vector<std::uint8_t> fourth = fixture::MakeSampleSave(6);
    QVERIFY(core::backup::TakeBackup(h.Path(""), "SAVE3.E2S", fixture::TooShortSave(), Eve));
    QVERIFY(core::backup::TakeBackup(h.Path(""), "SAVE4.E2S", fourth, Christmas));
    QVERIFY(h.Open());
    User user(h);
    bool restoreOnTheThird = true;
    QStringList fourthRows;
    user.Pick(Gone, [&](ui::RestoreWindow& window) {
        restoreOnTheThird = window.findChild<QPushButton*>("CmdRestore")->isEnabled();
        h.Key(Qt::Key_Return); // nothing to restore
        h.Key(Qt::Key_End);
        fourthRows = uitest::Rows(ListOf(window, "LstBackups"));
        h.Key(Qt::Key_Return);
    });
    RightClickFile(h, "SAVE1.E2S");

    QCOMPARE(user.opened.at(0).saves, (QStringList{"SAVE3.E2S", "SAVE4.E2S"}));
    QCOMPARE(user.opened.at(0).backups, (QStringList{Row(EveText, text::NotASave)}));
    QVERIFY(!restoreOnTheThird);
    QCOMPARE(fourthRows, (QStringList{Row(ChristmasText, text::NothingToCompare)}));
    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{text::RestoreGoneQuestion(ChristmasText, "SAVE4.E2S")}));
    QCOMPARE(h.Read("SAVE4.E2S"), fourth);
    QVERIFY(!fs::exists(h.Path("SAVE3.E2S")));
}

// With no gone save the row's menu has only its own entry, and the empty
// part of the list opens no menu at all.
void RestoreTest::noGoneSaveNoEntry() {
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    User user(h);
    RightClickFile(h, "SAVE2.E2S");
    auto* files = h.Find<QListWidget>("FlSave");
    files->setCurrentItem(nullptr);
    files->setFocus();
    h.Key(Qt::Key_Menu);
    QCOMPARE(user.menus, (std::vector<QStringList>{{Restore}}));
    QVERIFY(user.opened.empty());
}

QTEST_MAIN(RestoreTest)
#include "restore_test.moc"
