// The window's 读取 and 存盘 over a directory that works against it: saves that
// are links out of the game's directory, links to nothing, hard-linked files,
// and saves that vanish, turn into directories or shrink between two commands.
// Each either goes through as the user meant or ends in one clear message;
// nothing is lost, no stray save appears, and the window goes on answering.
#include "core/backups/backup.h"
#include "tests/ui/harness.h"

#include <QTest>
#include <algorithm>
#include <set>
#include <system_error>

using uitest::Entries;
using uitest::EntryData;
using uitest::Harness;
using uitest::ItemSlots;
using uitest::Shown;
namespace text = uitest::text;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto Info = QMessageBox::Information;
constexpr auto Warning = QMessageBox::Warning;

// The general the tests edit, and what they type into his "武力".
constexpr int EditedRow = 1;
const QString EditedAtk = QStringLiteral("123");

std::vector<core::HeroRec> SampleHeroes() {
    std::vector<core::HeroRec> heroes;
    for (std::int32_t i = 0; i < 5; ++i) {
        heroes.push_back(fixture::SampleHero(i));
    }
    return heroes;
}

// The save before the edit, with game data behind its records.
Bytes Original() {
    return fixture::MakeSave(SampleHeroes(), 17);
}

// The same save with the edit of EditAndKeep() in it.
Bytes Edited() {
    std::vector<core::HeroRec> heroes = SampleHeroes();
    heroes[EditedRow].Atk = static_cast<std::uint8_t>(EditedAtk.toInt());
    return fixture::MakeSave(heroes, 17);
}

// Every name in the directory, whatever its kind: a stray save in any letter
// case, or a temporary file left behind, shows here.
// The files of a directory; the folder of the saves' backups, which the
// session's tests check, is left out.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::u8string name = entry.path().filename().u8string();
        if (entry.path().filename() != core::backup::PrimaryFolder("").filename()) {
            names.insert(std::string(name.begin(), name.end()));
        }
    }
    return names;
}

QStringList Listed(const QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
        names << list->item(i)->text();
    }
    return names;
}

bool MakeSymlink(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    return !ec;
}

// Loads the save, picks the edited general and types the new value; the
// click on the next control commits it.
void LoadAndEdit(Harness& h, const QString& name) {
    h.Load(name);
    h.Choose(h.Find<QComboBox>("CbHero"), EditedRow);
    h.Type(h.Find<QLineEdit>("TxtAtk"), EditedAtk);
}

// A click on "读取" still brings exactly one message.
bool StillAnswers(Harness& h) {
    h.TakeMessages();
    h.Click(h.Find("CmdOpen"));
    return h.TakeMessages().size() == 1;
}

// What the window shows of the loaded save, to compare before and after.
struct Shows {
    QStringList heroes;
    QStringList sides;
    int hero;
    QString atk;
    int slots;
    std::vector<core::HeroRec> roster;
    bool operator==(const Shows&) const = default;
};

Shows WhatItShows(const Harness& h) {
    const auto* heroes = h.Find<QComboBox>("CbHero");
    return {Entries(heroes),
            Entries(h.Find<QComboBox>("CbSide")),
            heroes->currentIndex(),
            h.Find<QLineEdit>("TxtAtk")->text(),
            h.Find<QListWidget>("LstItem")->count(),
            h.Window().LoadedRoster()->Heroes};
}

} // namespace

class OpenAndSaveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savedThroughLinks_data();
    void savedThroughLinks();
    void danglingLinkNotListed_data();
    void danglingLinkNotListed();
    void saveFails_data();
    void saveFails();
    void failedReloadKeepsPrevious_data();
    void failedReloadKeepsPrevious();
    void clickWhileTheListChanges_data();
    void clickWhileTheListChanges();
};

void OpenAndSaveTest::savedThroughLinks_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link into a sibling directory") << "absolute";
    QTest::newRow("relative symbolic link into a sibling directory") << "relative";
    QTest::newRow("second hard link in a sibling directory") << "hard";
}

// The save is a link to a file elsewhere: an edited save reaches that file,
// and the link stays what it was.
void OpenAndSaveTest::savedThroughLinks() {
    QFETCH(QString, kind);
    Harness h;
    fixture::TempDir elsewhere;
    const fs::path target = elsewhere / "target.E2S";
    fixture::WriteBytes(target, Original());
    h.Write("SAVE2.E2S", Original());
    const fs::path save = h.Path("SAVE1.E2S");
    fs::path linkText;
    if (kind == "hard") {
        std::error_code ec;
        fs::create_hard_link(target, save, ec);
        if (ec) {
            QSKIP(qPrintable("no hard link can be made here: " +
                             QString::fromStdString(ec.message())));
        }
    } else {
        linkText = kind == "absolute" ? target
                                      : fs::path("..") / elsewhere.path().filename() / "target.E2S";
        if (!MakeSymlink(linkText, save)) {
            QSKIP("no symbolic link can be made here");
        }
    }
    QVERIFY(h.Open());
    QCOMPARE(Listed(h.Find<QListWidget>("FlSave")), (QStringList{"SAVE1.E2S", "SAVE2.E2S"}));

    LoadAndEdit(h, "SAVE1.E2S");
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(),
             (std::vector<Shown>{{text::LoadDone, Info}, {text::SaveDone, Info}}));

    QCOMPARE(fixture::ReadBytes(target), Edited());
    QCOMPARE(h.Read("SAVE1.E2S"), Edited());
    if (kind == "hard") {
        QVERIFY(fs::equivalent(save, target));
#ifndef _WIN32
        // Wine counts one link for every file; Windows itself, like POSIX, two here.
        QCOMPARE(fs::hard_link_count(save), std::uintmax_t{2});
#endif
    } else {
        QVERIFY(fs::is_symlink(fs::symlink_status(save)));
        QCOMPARE(fs::read_symlink(save), linkText);
    }
    QCOMPARE(h.Read("SAVE2.E2S"), Original());
    QCOMPARE(Names(h.Path("")), (std::set<std::string>{"SAVE1.E2S", "SAVE2.E2S"}));
    QCOMPARE(Names(elsewhere.path()), std::set<std::string>{"target.E2S"});

    // Loading again reads the edit back through the link.
    QVERIFY(StillAnswers(h));
    QCOMPARE(h.Window().LoadedRoster()->Heroes[EditedRow].Atk, EditedAtk.toInt());
}

void OpenAndSaveTest::danglingLinkNotListed_data() {
    QTest::addColumn<bool>("besideASave");
    QTest::addColumn<QString>("openMessage");
    QTest::newRow("alone in the directory") << false << text::NoSaveHere;
    QTest::newRow("beside a save") << true << text::NoSaveSelected;
}

// A link that leads nowhere holds no save: it is not offered until its
// target appears, and nothing the user does creates that target.
void OpenAndSaveTest::danglingLinkNotListed() {
    QFETCH(bool, besideASave);
    QFETCH(QString, openMessage);
    Harness h;
    fixture::TempDir elsewhere;
    const fs::path target = elsewhere / "SAVE9.E2S";
    if (!MakeSymlink(target, h.Path("SAVE2.E2S"))) {
        QSKIP("no symbolic link can be made here");
    }
    if (besideASave) {
        h.Write("SAVE1.E2S", Original());
    }
    QVERIFY(h.Open());
    auto* files = h.Find<QListWidget>("FlSave");
    QCOMPARE(Listed(files), besideASave ? QStringList{"SAVE1.E2S"} : QStringList{});

    h.Click(h.Find("CmdOpen"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{openMessage, Info}}));
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(),
             (std::vector<Shown>{{text::SaveErrorHead + "还没有读取存档", Warning}}));
    QVERIFY(!fs::exists(fs::symlink_status(target)));
    QVERIFY(Names(elsewhere.path()).empty());

    // Once the link leads to a save, coming back to the list shows it.
    fixture::WriteBytes(target, Original());
    QVERIFY(h.TabTo(files));
    QVERIFY(Listed(files).contains("SAVE2.E2S"));
    h.Load("SAVE2.E2S");
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadDone, Info}}));
    QCOMPARE(h.Window().LoadedRoster()->HeroCount, 5);
    const std::set<std::string> expected = besideASave
                                               ? std::set<std::string>{"SAVE1.E2S", "SAVE2.E2S"}
                                               : std::set<std::string>{"SAVE2.E2S"};
    QCOMPARE(Names(h.Path("")), expected);
    QVERIFY(StillAnswers(h));
}

void OpenAndSaveTest::saveFails_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("file vanished") << "vanish";
    QTest::newRow("replaced by a directory") << "directory";
    QTest::newRow("link left dangling") << "dangle";
    QTest::newRow("link turned onto itself") << "loop";
}

// SAVE2.E2S was loaded and edited, then changed under the window before the
// save: one warning with its cause, nothing written or created, the window as
// it was, and the edit can still go into a real file.
void OpenAndSaveTest::saveFails() {
    QFETCH(QString, change);
    Harness h;
    fixture::TempDir elsewhere;
    const fs::path target = elsewhere / "target.E2S";
    const fs::path save = h.Path("SAVE2.E2S");
    const bool linked = change == "dangle" || change == "loop";
    h.Write("SAVE1.E2S", Original());
    if (linked) {
        fixture::WriteBytes(target, Original());
        if (!MakeSymlink(target, save)) {
            QSKIP("no symbolic link can be made here");
        }
    } else {
        h.Write("SAVE2.E2S", Original());
    }
    QVERIFY(h.Open());
    LoadAndEdit(h, "SAVE2.E2S");
    // The click on the save button commits the typed value before it saves;
    // here the value goes in with a click on the list instead.
    h.ClickFile("SAVE2.E2S");
    QCOMPARE(h.Window().LoadedRoster()->Heroes[EditedRow].Atk, EditedAtk.toInt());
    const Shows before = WhatItShows(h);
    h.TakeMessages();

    if (change == "vanish") {
        fs::remove(save);
    } else if (change == "directory") {
        fs::remove(save);
        fs::create_directory(save);
        fixture::WriteBytes(save / "inside.bin", Original());
    } else if (change == "dangle") {
        fs::remove(target);
    } else {
        fs::remove(save);
        QVERIFY(MakeSymlink("SAVE2.E2S", save));
    }
    h.Click(h.Find("CmdSave"));
    const std::vector<Shown> shown = h.TakeMessages();
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(shown[0].icon, Warning);
    QVERIFY2(shown[0].text.startsWith(text::SaveErrorHead), qPrintable(shown[0].text));
    const QString cause = shown[0].text.mid(text::SaveErrorHead.size());
    QVERIFY2(!cause.trimmed().isEmpty() && !cause.contains('\n'), qPrintable(cause));
    QCOMPARE(WhatItShows(h), before);
    QVERIFY(h.Window().isVisible());

    // Nothing came into being where the save was, nor where a link led.
    if (change == "vanish") {
        QVERIFY(!fs::exists(fs::symlink_status(save)));
    } else if (change == "directory") {
        QVERIFY(fs::is_directory(fs::symlink_status(save)));
        QCOMPARE(Names(save), std::set<std::string>{"inside.bin"});
        QCOMPARE(fixture::ReadBytes(save / "inside.bin"), Original());
    } else {
        QVERIFY(fs::is_symlink(fs::symlink_status(save)));
        QCOMPARE(fs::read_symlink(save), change == "dangle" ? target : fs::path("SAVE2.E2S"));
        QVERIFY(Names(elsewhere.path()).empty() == (change == "dangle"));
        if (change == "loop") {
            QCOMPARE(fixture::ReadBytes(target), Original());
        }
    }
    const std::set<std::string> expected = change == "vanish"
                                               ? std::set<std::string>{"SAVE1.E2S"}
                                               : std::set<std::string>{"SAVE1.E2S", "SAVE2.E2S"};
    QCOMPARE(Names(h.Path("")), expected);
    QCOMPARE(h.Read("SAVE1.E2S"), Original());

    // The edited roster still goes into a real save.
    h.ClickFile("SAVE1.E2S");
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    QCOMPARE(h.Read("SAVE1.E2S"), Edited());
    QCOMPARE(Names(h.Path("")), expected);
    QVERIFY(StillAnswers(h));
    QCOMPARE(h.Window().LoadedRoster()->Heroes[EditedRow].Atk, EditedAtk.toInt());
}

void OpenAndSaveTest::failedReloadKeepsPrevious_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("cut too short") << "short";
    QTest::newRow("emptied") << "empty";
    QTest::newRow("link left dangling") << "dangle";
}

// The save changes between one load and the next so that it no longer loads:
// the failure message, and the window keeps the save it had.
void OpenAndSaveTest::failedReloadKeepsPrevious() {
    QFETCH(QString, change);
    Harness h;
    fixture::TempDir elsewhere;
    const fs::path target = elsewhere / "target.E2S";
    if (change == "dangle") {
        fixture::WriteBytes(target, Original());
        if (!MakeSymlink(target, h.Path("SAVE1.E2S"))) {
            QSKIP("no symbolic link can be made here");
        }
    } else {
        h.Write("SAVE1.E2S", Original());
    }
    const Bytes spare = fixture::MakeSampleSave(8, 3, 2);
    h.Write("SAVE2.E2S", spare);
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.Choose(h.Find<QComboBox>("CbHero"), EditedRow);
    const Shows before = WhatItShows(h);
    QCOMPARE(before.slots, ItemSlots);
    h.TakeMessages();

    Bytes cut = Original();
    if (change == "short") {
        cut.resize(fixture::TooShortLength);
        h.Write("SAVE1.E2S", cut);
    } else if (change == "empty") {
        cut.clear();
        h.Write("SAVE1.E2S", cut);
    } else {
        fs::remove(target);
    }
    h.Click(h.Find("CmdOpen"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadFailed, Warning}}));
    QCOMPARE(WhatItShows(h), before);
    if (change == "dangle") {
        QVERIFY(fs::is_symlink(fs::symlink_status(h.Path("SAVE1.E2S"))));
        QVERIFY(Names(elsewhere.path()).empty());
    } else {
        QCOMPARE(h.Read("SAVE1.E2S"), cut);
    }
    QCOMPARE(Names(h.Path("")), (std::set<std::string>{"SAVE1.E2S", "SAVE2.E2S"}));

    // The roster kept is the first save's: saved into the other file, its
    // records replace that file's first five.
    h.ClickFile("SAVE2.E2S");
    h.Click(h.Find("CmdSave"));
    QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
    Bytes expected = spare;
    const Bytes original = Original();
    const std::size_t first = fixture::RecordByte(0, 0);
    std::copy(original.begin() + first, original.begin() + fixture::RecordByte(5, 0),
              expected.begin() + first);
    QCOMPARE(h.Read("SAVE2.E2S"), expected);
    QVERIFY(StillAnswers(h));
}

void OpenAndSaveTest::clickWhileTheListChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("comesBack");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("target");
    const QString third = QStringLiteral("SAVE3.E2S");
    QTest::newRow("a save above it vanished") << "vanish"
                                              << "" << false << third;
    QTest::newRow("a save above it appeared") << "appear"
                                              << "" << false << third;
    QTest::newRow("the window comes back to a box after a save above it vanished")
        << "vanish"
        << "box" << false << third;
    QTest::newRow("the window comes back to the list after a save above it vanished")
        << "vanish"
        << "list" << false << third;
    QTest::newRow("the window comes back to the list after a copy appeared above it")
        << "copy"
        << "list" << false << third;
    QTest::newRow("double-click after a save above it appeared") << "appear"
                                                                 << "" << true << third;
    QTest::newRow("the window comes back to a double-click after a save above it appeared")
        << "appear"
        << "box" << true << third;
    QTest::newRow("the window comes back to a double-click on a save that vanished")
        << "vanish"
        << "list" << true << "SAVE2.E2S";
}

// Saves come and go while the user works in the boxes or in another program.
// The click or double-click that brings the focus or the window back acts on
// the name the user pressed on, never on one that moved into its row: the
// save goes where the user meant, and a save that has gone fails to load.
void OpenAndSaveTest::clickWhileTheListChanges() {
    QFETCH(QString, change);
    QFETCH(QString, comesBack);
    QFETCH(bool, doubleClick);
    QFETCH(QString, target);
    Harness h;
    const Bytes second = fixture::MakeSampleSave(6, 0, 4);
    const Bytes fourth = fixture::MakeSampleSave(7, 5, 2);
    h.Write("SAVE2.E2S", second);
    h.Write("SAVE3.E2S", Original());
    h.Write("SAVE4.E2S", fourth);
    QVERIFY(h.Open());
    LoadAndEdit(h, "SAVE3.E2S");
    if (comesBack == "list") {
        // The list holds the focus, and another save the selection.
        h.ClickFile("SAVE4.E2S");
    }
    h.TakeMessages();
    const std::vector<core::HeroRec> edited = h.Window().LoadedRoster()->Heroes;

    // Where the user sees the target, and aims.
    const QPoint aimed = h.FileRow(target);
    if (!comesBack.isEmpty()) {
        h.SwitchAway();
    }
    std::set<std::string> expected{"SAVE3.E2S", "SAVE4.E2S"};
    if (change == "vanish") {
        fs::remove(h.Path("SAVE2.E2S"));
    } else {
        const std::string copy = change == "copy" ? "SAVE2 - 副本.E2S" : "save1.e2s";
        h.Write(copy, second);
        expected.insert({copy, "SAVE2.E2S"});
    }
    if (!comesBack.isEmpty()) {
        // The pointer goes onto the row, and the click there brings the
        // window back: the system activates it before the click arrives.
        h.MovePointer(h.Find<QListWidget>("FlSave")->viewport(), aimed);
        h.ComeBack();
    }
    if (doubleClick) {
        h.DoubleClickFileAt(aimed);
    } else {
        h.ClickFileAt(aimed);
        h.Click(h.Find("CmdSave"));
    }

    const bool gone = !expected.contains(target.toStdString());
    if (!doubleClick) {
        QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::SaveDone, Info}}));
        QCOMPARE(h.Read("SAVE3.E2S"), Edited());
    } else if (gone) {
        QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadFailed, Warning}}));
        QCOMPARE(h.Window().LoadedRoster()->Heroes, edited);
    } else {
        QCOMPARE(h.TakeMessages(), (std::vector<Shown>{{text::LoadDone, Info}}));
        QCOMPARE(h.Window().LoadedRoster()->Heroes, uitest::Heroes(SampleHeroes()));
        QCOMPARE(h.Read("SAVE3.E2S"), Original());
    }
    QCOMPARE(h.Read("SAVE4.E2S"), fourth);
    if (change != "vanish") {
        QCOMPARE(h.Read("SAVE2.E2S"), second);
    }
    QCOMPARE(Names(h.Path("")), expected);

    // Once the pointer has left the list, it has caught up with the
    // directory, the name pressed on still selected.
    h.MovePointer(h.Find("LbMSG"));
    auto* files = h.Find<QListWidget>("FlSave");
    QStringList now;
    for (const std::string& name : expected) {
        now << QString::fromStdString(name);
    }
    if (gone) {
        now << target;
    }
    now.sort(Qt::CaseInsensitive);
    QCOMPARE(Listed(files), now);
    QCOMPARE(files->selectedItems().size(), 1);
    QCOMPARE(files->selectedItems().first()->text(), target);
    QVERIFY(StillAnswers(h));
}

QTEST_MAIN(OpenAndSaveTest)
#include "open_and_save_test.moc"
