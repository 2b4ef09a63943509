/*
 * Plays an action on the window through mouse and key events, then sets what the window shows, its
 * loaded roster and the files on disk against a model that has played the same action. The
 * constructor writes the starting saves, opens the window and installs a message handler that
 * fills messages_. Run empties messages_ before it acts and Compare reads it, so Compare belongs
 * right after the Run of the action the model is at. Both report in text, and an empty string
 * means that nothing went wrong.
 */
#include "tests/ui/session_driver.h"

#include "ui/layout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <sstream>

namespace session {
namespace {

// The model keeps its own rules for the number boxes, but its boxes are the
// window's: a box added to one and not the other fails here.
constexpr bool ModelHasTheWindowsBoxes() {
    std::size_t boxes = 0;
    for (const ui::ControlSpec& row : ui::Controls) {
        if (!row.field) {
            continue;
        }
        // Rows without a field are skipped above, so boxes counts the window's number boxes alone.
        ++boxes;
        const auto named = [&](const BoxRule& box) { return row.name == box.name; };
        if (std::ranges::count_if(Boxes, named) != 1) {
            return false;
        }
    }
    // By now each window box has exactly one rule, so a larger Boxes means a rule without a window
    // box: two boxes against three rules ends in 2 == 3 and fails the build.
    return boxes == Boxes.size();
}
static_assert(ModelHasTheWindowsBoxes(), "the model plays every number box of the window");

std::string Utf8(const QString& text) {
    return text.toStdString();
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Gives a list as one line, such as [1, 2, 3], or [] when empty, so that differ can compare and
// print whole lists as text.
template <typename T> std::string Show(const std::vector<T>& values) {
    std::ostringstream os;
    os << '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        os << (i ? ", " : "") << values[i];
    }
    os << ']';
    return os.str();
}

// The text is quoted and a warning gets its word in front, so the right text under the wrong icon
// still differs: [warning "a", "b"].
std::string ShowMessages(const std::vector<Message>& messages) {
    std::vector<std::string> shown;
    for (const Message& m : messages) {
        shown.push_back((m.warning ? "warning \"" : "\"") + m.text + "\"");
    }
    return Show(shown);
}

} // namespace

std::map<std::string, Bytes> StartingSaves() {
    return {
        {"SAVE1.E2S", fixture::MixedSave()},    {"SAVE2.E2S", fixture::LeaderOnlySave()},
        {"save3.e2s", fixture::OwnSideSave()},  {"SAVE4.E2S", fixture::PartLeaderSave()},
        {"SAVE5.E2S", fixture::TooShortSave()},
    };
}

Driver::Driver(bool modalBoxes) : modalBoxes_(modalBoxes) {
    for (const auto& [name, bytes] : StartingSaves()) {
        h_.Write(name, bytes);
    }
    // The handler goes in after Open, so it records nothing that Open itself brings up. A failed
    // Open is kept in opened_ and not reported here.
    opened_ = h_.Open();
    HandleMessages(false, CloseBy::Enter);
}

// Replaces the window's message handler. A message is recorded in either mode; the real box comes
// up if always is set or the driver was built with modalBoxes, and close matters just then.
void Driver::HandleMessages(bool always, CloseBy close) {
    const bool real = always || modalBoxes_;
    h_.Window().SetMessageHandler([this, real, close](const QString& text, QMessageBox::Icon icon) {
        messages_.push_back({text, icon});
        if (!real) {
            return;
        }
        // Runs inside the box's own event loop.
        QTimer::singleShot(0, [close] {
            // The cast gives null when no modal widget is up or when it is no message box; the
            // callback then presses nothing.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                return;
            }
            if (close == CloseBy::ClickOk) {
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            } else {
                QTest::keyClick(box, close == CloseBy::Enter ? Qt::Key_Enter : Qt::Key_Escape);
            }
        });
        // This call blocks until the box is closed, so the timer that closes it has to be set
        // beforehand.
        h_.Window().ShowMessageBox(text, icon);
    });
}

void Driver::ReactivateWindow() {
    // Without a window manager nobody gives the window back its activation
    // when a modal box closes.
    if (!h_.Window().isActiveWindow()) {
        // With no active window, QApplication::focusWidget() is null, and both the key actions of
        // Run and the focus check of Compare depend on it.
        h_.Window().activateWindow();
        if (!QTest::qWaitForWindowActive(&h_.Window())) {
            // Recorded like a message of the window, so that Compare shows it as a difference from
            // the model's messages.
            messages_.push_back({QStringLiteral("(the window did not come back)"), {}});
        }
    }
}

// Opens the drop-down with the mouse and moves to the entry with the keys,
// as a user does; nothing more when the click did not open it.
void Driver::Choose(const char* combo, int row, std::string& problem) {
    auto* box = h_.Find<QComboBox>(combo);
    h_.Click(box);
    QAbstractItemView* view = box->view();
    if (!view->isVisible()) {
        problem = std::string("the list of ") + combo + " did not open";
        return;
    }
    const int count = box->count();
    // Walks from the nearer end. With 10 entries, row 3 is Home and three Downs, while row 8 is
    // End and one Up, from 9 to 8.
    if (row < count / 2) {
        QTest::keyClick(view, Qt::Key_Home);
        for (int i = 0; i < row; ++i) {
            QTest::keyClick(view, Qt::Key_Down);
        }
    } else {
        QTest::keyClick(view, Qt::Key_End);
        for (int i = count - 1; i > row; --i) {
            QTest::keyClick(view, Qt::Key_Up);
        }
    }
    QTest::keyClick(view, Qt::Key_Return);
    h_.SettleAfterPopup();
}

// The model passed in has already played the action. Where its stopped flag is set, a
// double-click, a pick or typing ends after its first click. The returned text names a step that
// could not be carried out, and is empty otherwise.
std::string Driver::Run(const Action& a, const Model& after) {
    messages_.clear();
    std::string problem;
    auto* files = h_.Find<QListWidget>("FlSave");
    const auto fileAt = [files](const std::string& name) {
        const QList<QListWidgetItem*> found = files->findItems(Q(name), Qt::MatchExactly);
        // A name not in the list gives a point outside the viewport. A null QPoint would not do,
        // as QTest takes it for the centre of the widget and could hit a row.
        return found.isEmpty() ? QPoint(-1, -1) : files->visualItemRect(found.first()).center();
    };
    switch (a.kind) {
    case Kind::ClickFile: {
        const Qt::MouseButton button = a.button == Button::Left    ? Qt::LeftButton
                                       : a.button == Button::Right ? Qt::RightButton
                                                                   : Qt::MiddleButton;
        QTest::mouseClick(files->viewport(), button,
                          a.ctrl ? Qt::ControlModifier : Qt::KeyboardModifiers{}, fileAt(a.name));
        break;
    }
    case Kind::DoubleClick: {
        const QPoint at = fileAt(a.name);
        // The point is worked out once, so both clicks land on the same spot even if the first one
        // changes the rows.
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, at);
        if (!after.stopped) {
            QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, at);
        }
        break;
    }
    case Kind::Load:
        h_.Click(h_.Find("CmdOpen"));
        break;
    case Kind::Save:
        h_.Click(h_.Find("CmdSave"));
        break;
    case Kind::Enter:
        if (QWidget* focus = QApplication::focusWidget()) {
            QTest::keyClick(focus, Qt::Key_Return);
        } else {
            problem = "no control holds the focus";
        }
        break;
    case Kind::PickGeneral:
    case Kind::PickSide:
    case Kind::PickType:
    case Kind::PickItem: {
        const char* combo = a.kind == Kind::PickGeneral ? "CbHero"
                            : a.kind == Kind::PickSide  ? "CbSide"
                            : a.kind == Kind::PickType  ? "CbType"
                                                        : "CbItem";
        // A stopped pick is a bare click, since Choose would report a drop-down that stays shut as
        // a problem.
        if (after.stopped) {
            h_.Click(h_.Find(combo));
        } else {
            Choose(combo, a.row, problem);
        }
        break;
    }
    case Kind::ClickSlot:
        h_.ClickSlot(a.row);
        break;
    case Kind::ApplyItem:
        h_.Click(h_.Find("CmdItem"));
        break;
    case Kind::ToggleOwn:
        h_.Click(h_.Find("CkSide"));
        break;
    case Kind::Type: {
        const char* name = Boxes[static_cast<std::size_t>(a.row)].name;
        h_.Click(h_.Find(name));
        if (after.stopped) {
            break;
        }
        // The keys go to whatever holds the focus after the click, as a user's would, and not
        // straight to the named box.
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            problem = "no control holds the focus";
            break;
        }
        // Selects the old text so that typing replaces it. An empty name has nothing to type, so
        // Backspace deletes the selection instead.
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        if (a.name.empty()) {
            QTest::keyClick(focus, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(focus, Q(a.name));
        }
        // Any other value of leave keeps the focus where it is, with the text typed but the box
        // not left.
        if (a.leave == Leave::Tab) {
            QTest::keyClick(focus, Qt::Key_Tab);
        } else if (a.leave == Leave::ClickBox) {
            h_.Click(h_.Find(Boxes[static_cast<std::size_t>(a.other)].name));
        }
        break;
    }
    case Kind::About: {
        // This message comes up in the real modal box, and is closed the way
        // the action says.
        HandleMessages(true, a.close);
        h_.Click(h_.Find("CmdAbout"));
        // Puts back the constructor's setting, so that later messages follow modalBoxes_ again.
        HandleMessages(false, CloseBy::Enter);
        break;
    }
    }
    // Reached after an action with a problem too, so that Compare and the next action find the
    // window active.
    ReactivateWindow();
    return problem;
}

// Returns one line per difference, or an empty string when window and model agree. It also changes
// the window in one case: a popup still open is reported and closed.
std::string Driver::Compare(const Model& m) {
    std::ostringstream diff;
    const auto differ = [&diff](const std::string& what, const std::string& window,
                                const std::string& model) {
        if (window != model) {
            diff << "  " << what << ": window " << window << ", model " << model << "\n";
        }
    };
    const auto number = [](int n) { return std::to_string(n); };

    std::vector<Message> shown;
    for (const uitest::Shown& s : messages_) {
        // Icons are reduced to warning or not, so any two others compare as equal.
        shown.push_back({Utf8(s.text), s.icon == QMessageBox::Warning});
    }
    differ("messages", ShowMessages(shown), ShowMessages(m.messages));

    for (std::size_t i = 0; i < Boxes.size(); ++i) {
        differ(Boxes[i].name, "\"" + Utf8(h_.Find<QLineEdit>(Boxes[i].name)->text()) + "\"",
               "\"" + m.texts[i] + "\"");
    }

    auto* heroList = h_.Find<QComboBox>("CbHero");
    std::vector<std::string> heroes;
    std::vector<std::string> modelHeroes;
    for (int i = 0; i < heroList->count(); ++i) {
        // The entry's data follows its text after a slash, so an entry that reads right but
        // carries the wrong index is still found.
        heroes.push_back(Utf8(heroList->itemText(i)) + "/" + number(heroList->itemData(i).toInt()));
    }
    for (const HeroItem& item : m.heroList) {
        modelHeroes.push_back(Model::HeroText(item) + "/" + number(item.index));
    }
    differ("CbHero entries", Show(heroes), Show(modelHeroes));
    differ("CbHero row", number(heroList->currentIndex()), number(m.heroRow));

    auto* sideList = h_.Find<QComboBox>("CbSide");
    std::vector<std::string> sides;
    std::vector<std::string> modelSides;
    for (int i = 0; i < sideList->count(); ++i) {
        sides.push_back(Utf8(sideList->itemText(i)));
    }
    for (std::size_t i = 0; i < m.sides.size(); ++i) {
        modelSides.push_back(Model::SideText(m.sides[i], i == 0));
    }
    differ("CbSide entries", Show(sides), Show(modelSides));
    differ("CbSide row", number(sideList->currentIndex()), number(m.sideRow));
    differ("CbType row", number(h_.Find<QComboBox>("CbType")->currentIndex()), number(m.typeRow));
    differ("CbItem row", number(h_.Find<QComboBox>("CbItem")->currentIndex()), number(m.picker));

    auto* slotList = h_.Find<QListWidget>("LstItem");
    std::vector<std::string> slots;
    std::vector<std::string> modelSlots;
    for (int i = 0; i < slotList->count(); ++i) {
        slots.push_back(Utf8(slotList->item(i)->text()) + "/" +
                        number(slotList->item(i)->data(Qt::UserRole).toInt()));
    }
    for (int code : m.slots) {
        modelSlots.push_back(Model::SlotText(code) + "/" + number(code));
    }
    differ("LstItem entries", Show(slots), Show(modelSlots));
    const QList<QListWidgetItem*> slotSelected = slotList->selectedItems();
    // Goes by the selection and not the current row, because a list can keep a current row that is
    // not selected; -1 stands for no selection.
    differ("LstItem row", number(slotSelected.isEmpty() ? -1 : slotList->row(slotSelected.first())),
           number(m.slotRow));
    differ("显示我方", h_.Find<QCheckBox>("CkSide")->isChecked() ? "checked" : "unchecked",
           m.ownOnly ? "checked" : "unchecked");

    auto* files = h_.Find<QListWidget>("FlSave");
    std::vector<std::string> names;
    for (int i = 0; i < files->count(); ++i) {
        names.push_back(Utf8(files->item(i)->text()));
    }
    differ("save list", Show(names), Show(m.listed));
    const QList<QListWidgetItem*> fileSelected = files->selectedItems();
    differ("selected save", fileSelected.isEmpty() ? "none" : Utf8(fileSelected.first()->text()),
           m.selectedFile.value_or("none"));

    const core::Roster* roster = h_.Window().LoadedRoster();
    // Without a roster on both sides there are no records to compare. If both lack one, the two
    // texts are "none" and nothing is reported.
    if (!roster || !m.loaded) {
        differ("roster", roster ? "loaded" : "none", m.loaded ? "loaded" : "none");
    } else {
        differ("HeroCount", number(roster->HeroCount), number(m.heroCount));
        differ("records", number(static_cast<int>(roster->Heroes.size())),
               number(static_cast<int>(m.heroes.size())));
        // Stops at the shorter list; a difference in length has been reported just above.
        for (std::size_t i = 0; i < std::min(roster->Heroes.size(), m.heroes.size()); ++i) {
            const core::HeroRec& rec = roster->Heroes[i];
            const auto bytes = fixture::EncodeRecord(rec);
            // Widened to int because a stream prints byte-sized values as characters, not numbers.
            const std::vector<int> window(bytes.begin(), bytes.end());
            const std::vector<int> model(m.heroes[i].bytes.begin(), m.heroes[i].bytes.end());
            differ("record " + number(static_cast<int>(i)), Show(window), Show(model));
            differ("position of record " + number(static_cast<int>(i)), number(rec.Pos),
                   number(fixture::PosOf(i)));
        }
    }

    // Every file of the directory, not only the saves: a save leaves nothing
    // behind but its backups, in their folder.
    std::vector<std::string> present;
    const QDir dir(Q(h_.Path("").string()));
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        // The backup folder is left out by name, and what it holds is not compared here.
        if (name != QStringLiteral("存档备份")) {
            present.push_back(Utf8(name));
        }
    }
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : m.files) {
        expected.push_back(name);
    }
    // QDir's name order need not be byte order, in which SAVE5.E2S comes before save3.e2s. The
    // expected names are not sorted here, so they must already come from the model in byte order.
    std::sort(present.begin(), present.end());
    differ("files in the directory", Show(present), Show(expected));
    for (const auto& [name, bytes] : m.files) {
        if (!std::filesystem::exists(h_.Path(name))) {
            continue; // already told by the list of files
        }
        const Bytes actual = h_.Read(name);
        if (actual != bytes) {
            std::size_t at = 0;
            // If one file is the start of the other, the offset is the shorter length: 10 bytes
            // against 12 with the same beginning gives 10.
            while (at < std::min(actual.size(), bytes.size()) && actual[at] == bytes[at]) {
                ++at;
            }
            diff << "  file " << name << ": " << actual.size() << " bytes, model " << bytes.size()
                 << ", first difference at offset " << at << "\n";
        }
    }

    QWidget* focus = QApplication::focusWidget();
    if (m.focusKnown) {
        differ("focus", focus ? Utf8(focus->objectName()) : "none", m.focus);
    }
    const int box = m.BoxOf(m.focus);
    // Applies when the focus is in a number box, the action brought up a message and the model
    // marks that box as typed in.
    if (box >= 0 && !m.messages.empty() && m.typed[static_cast<std::size_t>(box)]) {
        // A refused text is selected whole, ready to be typed over.
        auto* edit = h_.Find<QLineEdit>(Boxes[static_cast<std::size_t>(box)].name);
        differ("selection in " + m.focus, "\"" + Utf8(edit->selectedText()) + "\"",
               "\"" + m.texts[static_cast<std::size_t>(box)] + "\"");
    }
    if (QWidget* popup = QApplication::activePopupWidget()) {
        diff << "  a popup is still open: " << Utf8(popup->objectName()) << "\n";
        // Left open, the popup would still be there to take the input of the next action.
        popup->close();
    }
    if (QApplication::activeModalWidget()) {
        diff << "  a modal box is still open\n";
    }
    return diff.str();
}

} // namespace session
