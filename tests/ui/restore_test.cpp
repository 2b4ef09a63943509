// The save list's context menu and the restore of a backup from it, driven
// with real events; the menu and the question are answered through the
// window's seams, so that nothing blocks.
#include "core/backup.h"
#include "core/sides.h"
#include "tests/ui/harness.h"
#include "ui/savelist.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <filesystem>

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

constexpr LocalTime Christmas{2026, 12, 25, 1, 45, 0};
constexpr LocalTime Eve{2026, 12, 24, 23, 5, 9};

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
            user.value() / core::backup::FileName("SAVE2.E2S", {{2026, 1, 2, 3, 4, 5}, 1}), second);
        return h.Open();
    }
};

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
                                                    {{Restore}, false, {}}}));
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
// the lists show the restored generals and an edit goes into the restored file.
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
    QCOMPARE(h.Find<QComboBox>("CbHero")->currentIndex(), -1);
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

QTEST_MAIN(RestoreTest)
#include "restore_test.moc"
