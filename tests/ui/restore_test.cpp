// The save list's context menu and the restore of a backup from it, driven
// with real events; the menu and the question are answered through the
// window's seams, so that nothing blocks.
#include "core/backup.h"
#include "core/sides.h"
#include "tests/ui/harness.h"
#include "ui/savelist.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <filesystem>
#include <map>

using uitest::Harness;
using uitest::MenuShown;
using uitest::Shown;
namespace text = uitest::text;

namespace {

namespace fs = std::filesystem;
using core::backup::LocalTime;

constexpr auto Info = QMessageBox::Information;
constexpr auto Warning = QMessageBox::Warning;

const QString& Restore = text::RestoreEntry;
const QString& RestoreDone = text::RestoreDone;
const QString& RestoreErrorHead = text::RestoreErrorHead;
const QString& NoBackups = text::NoBackups;
const QString& Older = text::OlderBackups;
const QString& EditsLost = text::EditsLost;
const QString FileLeftBehind = QStringLiteral("存档旁留下了一个无法删除的临时文件:");

constexpr LocalTime Christmas{2026, 12, 25, 1, 45, 0};
constexpr LocalTime Eve{2026, 12, 24, 23, 5, 9};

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

// The rows the general picker shows for a save.
int HeroEntries(const std::vector<std::uint8_t>& save) {
    return static_cast<int>(core::BuildHeroList(core::ReadRoster(save).value()).size());
}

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
};

// The entries of a menu, in order.
QStringList EntryTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* entry : menu.actions()) {
        texts << entry->text();
    }
    return texts;
}

// The entry reached through the menu's entries of those texts, one level each.
QAction* EntryAt(const QMenu& menu, const QStringList& path) {
    const QMenu* level = &menu;
    QAction* reached = nullptr;
    for (const QString& step : path) {
        if (!level) {
            return nullptr;
        }
        const QList<QAction*> entries = level->actions();
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&step](const QAction* e) { return e->text() == step; });
        if (found == entries.end()) {
            return nullptr;
        }
        reached = *found;
        level = reached->menu();
    }
    return reached;
}

} // namespace

class RestoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuOfARow_data();
    void menuOfARow();
    void restoreAnotherSave_data();
    void restoreAnotherSave();
    void restoreTheLoadedSave();
    void restoreWhoseBackupVanished();
    void menuOnARowRefreshedAway_data();
    void menuOnARowRefreshedAway();
    void eachEntryRestoresItsBackup_data();
    void eachEntryRestoresItsBackup();
    void backupsOfOneSecondNumbered();
    void longListStaysOnTheScreen();
    void menuForScreenReaderAndKeys_data();
    void menuForScreenReaderAndKeys();
    void rowsDescribedAsTheirTooltips();
    void restoreDroppingEdits_data();
    void restoreDroppingEdits();
    void listShowsSavesAfterRestore();
    void restoreLeavesAFileBehind();
    void restoreGoneSave_data();
    void restoreGoneSave();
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

// The menu lists the save's backups of both folders, newest first, as local
// times; a save without any has the entry disabled. It selects and loads
// nothing.
void RestoreTest::menuOfARow() {
    QFETCH(QString, how);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    auto* files = h.Find<QListWidget>("FlSave");
    const auto ask = [&](const QString& name) {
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
    const QString selected = uitest::SelectedRow(h.Find<QListWidget>("FlSave"));

    ask("SAVE2.E2S");
    ask("SAVE1.E2S");

    QCOMPARE(h.TakeMenus(), (std::vector<MenuShown>{{{Restore},
                                                     true,
                                                     {"2026-12-25 01:45:00", "2026-12-24 23:05:09",
                                                      "2026-01-02 03:04:05"}},
                                                    {{Restore}, true, {NoBackups}}}));
    QCOMPARE(uitest::SelectedRow(h.Find<QListWidget>("FlSave")), selected);
    QVERIFY(h.TakeMessages().empty());
    QVERIFY(h.TakeQuestions().empty());
    QCOMPARE(h.Window().LoadedRoster(), nullptr);
    QCOMPARE(h.Read("SAVE2.E2S"), s.second);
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
    h.Load("SAVE1.E2S");
    h.TakeMessages();
    const QStringList heroes = uitest::Entries(h.Find<QComboBox>("CbHero"));

    h.Answer(ok);
    h.PickInMenu("2026-12-25 01:45:00");
    RightClickFile(h, "SAVE2.E2S");

    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{text::RestoreQuestion("2026-12-25 01:45:00", "SAVE2.E2S")}));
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
    h.Load("SAVE2.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    h.Type(h.Find<QLineEdit>("TxtAtk"), "99");
    h.TakeMessages();

    h.PickInMenu("2026-12-25 01:45:00");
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

// A backup removed while the menu was open: the restore fails with its cause
// and the save stays as it was.
void RestoreTest::restoreWhoseBackupVanished() {
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    const fs::path newest = core::backup::ListBackups(h.Path(""), "SAVE2.E2S").front().path;

    h.PickInMenu("2026-12-25 01:45:00", [&] { fs::remove(newest); });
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

// The menu acts on the name it was opened for, whatever the list shows by the
// time an entry is chosen; a save gone meanwhile is not made again.
void RestoreTest::menuOnARowRefreshedAway() {
    QFETCH(QString, gone);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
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

    h.PickInMenu("2026-12-25 01:45:00", [&] {
        fs::remove(h.Path(gone.toStdString()));
        refresh();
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

void RestoreTest::eachEntryRestoresItsBackup_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("held"); // which of TwoSaves' bytes that backup holds
    QTest::newRow("the newest") << "2026-12-25 01:45:00"
                                << "older";
    QTest::newRow("an older one") << "2026-12-24 23:05:09"
                                  << "first";
    QTest::newRow("one from the user's folder") << "2026-01-02 03:04:05"
                                                << "oldest";
}

// The entry chosen is the backup restored, wherever it stands in the list.
void RestoreTest::eachEntryRestoresItsBackup() {
    QFETCH(QString, entry);
    QFETCH(QString, held);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    h.PickInMenu(entry);
    RightClickFile(h, "SAVE2.E2S");
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{RestoreDone, Info}}));
    const std::map<QString, std::vector<std::uint8_t>> bytes{
        {"older", s.older}, {"first", s.first}, {"oldest", s.oldest}};
    QCOMPARE(h.Read("SAVE2.E2S"), bytes.at(held));
}

// Backups taken in one second show that second, the second and later their
// number; each entry restores its own.
void RestoreTest::backupsOfOneSecondNumbered() {
    Harness h;
    constexpr LocalTime when{2026, 12, 30, 12, 28, 0};
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(3));
    const std::vector<std::vector<std::uint8_t>> taken{
        fixture::MakeSampleSave(4), fixture::MakeSampleSave(5), fixture::MakeSampleSave(6)};
    for (const auto& bytes : taken) {
        QVERIFY(!TakeBackup(h, "SAVE1.E2S", bytes, when).empty());
    }
    QVERIFY(h.Open());

    h.PickInMenu("2026-12-30 12:28:00 (2)");
    RightClickFile(h, "SAVE1.E2S");
    QCOMPARE(h.TakeMenus(),
             (std::vector<MenuShown>{
                 {{Restore},
                  true,
                  {"2026-12-30 12:28:00 (3)", "2026-12-30 12:28:00 (2)", "2026-12-30 12:28:00"}}}));
    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{text::RestoreQuestion("2026-12-30 12:28:00 (2)", "SAVE1.E2S")}));
    QCOMPARE(h.Read("SAVE1.E2S"), taken[1]);
}

// As many backups as are kept in both folders: the menu shows the newest ten
// and the rest under "更早的备份", every level within the screen it opens
// on, at any scale; an old entry restores its backup.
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
    QList<QStringList> levels;
    bool onTheScreen = true;
    h.Window().SetMenuRunner([&](QMenu& menu, QPoint at) -> QAction* {
        const QRect screen = menu.screen()->availableGeometry();
        QAction* pick = nullptr;
        QMenu* level = menu.actions().first()->menu();
        while (level) {
            onTheScreen = onTheScreen && level->sizeHint().height() <= screen.height();
            QStringList entries;
            QMenu* next = nullptr;
            for (QAction* entry : level->actions()) {
                entries << entry->text();
                next = entry->menu() ? entry->menu() : next;
                pick = entry->text() == "2026-11-02 08:00:00" ? entry : pick;
            }
            levels << entries;
            level = next;
        }
        Q_UNUSED(at);
        return pick;
    });
    RightClickFile(h, "SAVE1.E2S");

    QVERIFY(onTheScreen);
    QVERIFY(levels.size() >= 2);
    QCOMPARE(levels.first().size(), 11);
    QCOMPARE(levels.first().last(), Older);
    QStringList backups;
    for (const QStringList& level : levels) {
        QVERIFY(level.size() <= 11);
        for (const QString& entry : level) {
            if (entry != Older) {
                backups << entry;
            }
        }
    }
    QCOMPARE(backups.size(), kept);
    QCOMPARE(backups.first(), QStringLiteral("2026-11-30 08:00:00"));
    QCOMPARE(backups.last(), QStringLiteral("2026-11-01 08:00:00"));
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

// Both menus have a name; opened from the keyboard, the first entry is
// active, its submenu still closed, so that the first Down goes on from it. A save without backups
// has one entry, "没有备份", that the keys can reach and a screen reader
// reads, though it does nothing.
void RestoreTest::menuForScreenReaderAndKeys() {
    QFETCH(QString, save);
    QFETCH(bool, byKey);
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    QString name, subName, active, firstName;
    bool firstReachable = false;
    bool submenuOpen = false;
    h.Window().SetMenuRunner([&](QMenu& menu, QPoint at) -> QAction* {
        // Shown, as the user sees it.
        menu.popup(at);
        QTest::qWait(50);
        name = QAccessible::queryAccessibleInterface(&menu)->text(QAccessible::Name);
        active = menu.activeAction() ? menu.activeAction()->text() : QString();
        submenuOpen = menu.actions().first()->menu()->isVisible();
        menu.close();
        QMenu* sub = menu.actions().first()->menu();
        subName = QAccessible::queryAccessibleInterface(sub)->text(QAccessible::Name);
        QAccessibleInterface* first = QAccessible::queryAccessibleInterface(sub)->child(0);
        firstName = first ? first->text(QAccessible::Name) : QString();
        const QAction* entry = sub->actions().first();
        firstReachable =
            entry->isEnabled() ||
            sub->style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled, nullptr, sub);
        return nullptr;
    });
    auto* files = h.Find<QListWidget>("FlSave");
    if (byKey) {
        files->setCurrentItem(files->findItems(save, Qt::MatchExactly).first(),
                              QItemSelectionModel::NoUpdate);
        files->setFocus();
        h.Key(Qt::Key_Menu);
    } else {
        RightClickFile(h, save);
    }
    QCOMPARE(name, save);
    QCOMPARE(subName, Restore);
    QCOMPARE(active, byKey ? Restore : QString());
    QVERIFY(!submenuOpen);
    QCOMPARE(firstName, save == "SAVE1.E2S" ? NoBackups : QStringLiteral("2026-12-25 01:45:00"));
    QVERIFY(firstReachable);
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

    h.PickInMenu("2026-12-25 01:45:00");
    RightClickFile(h, "SAVE2.E2S");

    const QString when = QStringLiteral("2026-12-25 01:45:00");
    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{told ? QuestionDroppingEdits(when, "SAVE2.E2S")
                                        : text::RestoreQuestion(when, "SAVE2.E2S")}));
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

// A save that appeared while the question was open is listed once the
// restore is done and the pointer has left the list.
void RestoreTest::listShowsSavesAfterRestore() {
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    h.PickInMenu("2026-12-25 01:45:00", [&] { h.Write("SAVE3.E2S", s.first); });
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
    h.PickInMenu("2026-12-25 01:45:00");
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
    QTest::addColumn<QString>("entry"); // the backup chosen
    QTest::addColumn<bool>("taken");    // another file takes the name meanwhile
    QTest::newRow("gone save in the folder") << false << "row"
                                             << "2026-12-25 01:45:00" << false;
    QTest::newRow("gone save of the twin") << true << "row"
                                           << "2026-12-25 01:45:00" << false;
    QTest::newRow("an older backup") << false << "row"
                                     << "2026-12-24 23:05:09" << false;
    QTest::newRow("empty part, right click") << false << "empty"
                                             << "2026-12-25 01:45:00" << false;
    QTest::newRow("empty part, menu key") << true << "key"
                                          << "2026-12-24 23:05:09" << false;
    QTest::newRow("name taken meanwhile") << false << "row"
                                          << "2026-12-25 01:45:00" << true;
}

// A save whose file is gone but whose backups stay is offered under
// "恢复已删除的存档" wherever the list's menu opens; a save that still has
// its file is not. The backup chosen becomes the file anew, in the folder
// its backups are in, after the question of a restore; a file that took the
// name meanwhile stays as it is.
void RestoreTest::restoreGoneSave() {
    QFETCH(bool, inTwin);
    QFETCH(QString, where);
    QFETCH(QString, entry);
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

    QStringList top, offered;
    h.Window().SetMenuRunner([&](QMenu& menu, QPoint) -> QAction* {
        top = EntryTexts(menu);
        if (const QAction* gone = EntryAt(menu, {text::GoneEntry}); gone && gone->menu()) {
            offered = EntryTexts(*gone->menu());
        }
        if (taken) {
            h.Write("SAVE3.E2S", other);
        }
        return EntryAt(menu, {text::GoneEntry, "SAVE3.E2S", entry});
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

    QCOMPARE(top, where == "row" ? (QStringList{Restore, text::GoneEntry})
                                 : (QStringList{text::GoneEntry}));
    QCOMPARE(offered, (QStringList{"SAVE3.E2S"}));
    QCOMPARE(h.TakeQuestions(),
             (std::vector<QString>{text::RestoreGoneQuestion(entry, "SAVE3.E2S")}));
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
    QCOMPARE(fixture::ReadBytes(made), entry == "2026-12-25 01:45:00" ? newest : older);
    QVERIFY(!fs::exists((inTwin ? h.Path("") : twin) / "SAVE3.E2S"));
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(files, &left);
    QCOMPARE(uitest::Rows(files), (QStringList{"SAVE1.E2S", "SAVE2.E2S", "SAVE3.E2S"}));
}

// With no gone save the row's menu has only its own entry, and the empty
// part of the list opens no menu at all.
void RestoreTest::noGoneSaveNoEntry() {
    TwoSaves s;
    QVERIFY(s.Open());
    Harness& h = s.h;
    RightClickFile(h, "SAVE2.E2S");
    auto* files = h.Find<QListWidget>("FlSave");
    files->setFocus();
    h.Key(Qt::Key_Menu);
    QCOMPARE(h.TakeMenus(), (std::vector<MenuShown>{{{Restore},
                                                     true,
                                                     {"2026-12-25 01:45:00", "2026-12-24 23:05:09",
                                                      "2026-01-02 03:04:05"}}}));
}

QTEST_MAIN(RestoreTest)
#include "restore_test.moc"
