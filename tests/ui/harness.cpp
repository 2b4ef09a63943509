/*
 * Drives the editor window with synthetic mouse and key events and reads back what its controls
 * show. Open builds the window over the temporary directory and installs handlers that append to
 * lists in the harness; the Take functions empty those lists again. The action helpers need that
 * window, so Open comes before them. Clicks on files and slots turn a row into a viewport point
 * first, and the drop-down helpers end by settling the activation. The free functions at the start
 * and end read widgets, check glyphs and look number boxes up in the control table.
 */
#include "tests/ui/harness.h"

#include "ui/layout.h"
#include "ui/startup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace uitest {

QStringList Entries(const QComboBox* box) {
    QStringList entries;
    for (int i = 0; i < box->count(); ++i) {
        entries << box->itemText(i);
    }
    return entries;
}

QList<int> EntryData(const QComboBox* box) {
    QList<int> data;
    for (int i = 0; i < box->count(); ++i) {
        // An entry whose data is no number gives 0, so it keeps its place in the list.
        data << box->itemData(i).toInt();
    }
    return data;
}

QStringList Rows(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        rows << list->item(i)->text();
    }
    return rows;
}

QString SelectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // Several selected rows give the empty string too, just as none does.
    return selected.size() == 1 ? selected.first()->text() : QString();
}

QString Utf8(std::string_view text) {
    // A string_view need not end in a zero byte, so its length goes along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRawFont EmbeddedRawFont() {
    ui::EmbeddedFamily(); // registers the resources
    QFile file(QStringLiteral(":/e2sedit/E2SSansSC-Regular.otf"));
    if (!file.open(QIODevice::ReadOnly)) {
        // This font is invalid and supports no character, so Missing then reports whatever its
        // texts hold apart from control characters.
        return {};
    }
    return QRawFont(file.readAll(), 12);
}

QString Missing(const QStringList& texts) {
    const QRawFont font = EmbeddedRawFont();
    QString missing;
    for (const QString& text : texts) {
        // Going by code points keeps a character beyond U+FFFF whole, where QChars would give its
        // two surrogates.
        for (const char32_t c : text.toUcs4()) {
            const QString one = QString::fromUcs4(&c, 1);
            if (QChar::category(c) != QChar::Other_Control && !font.supportsCharacter(c) &&
                !missing.contains(one)) {
                missing += one;
            }
        }
    }
    return missing;
}

Harness::Harness() = default;
Harness::~Harness() = default;

void Harness::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fixture::WriteBytes(Path(name), bytes);
}

std::vector<std::uint8_t> Harness::Read(const std::string& name) const {
    return fixture::ReadBytes(Path(name));
}

bool Harness::Open(std::optional<std::filesystem::path> twin) {
    ui::SetUpApplication();
    window_ = twin ? std::make_unique<ui::FrMain>(core::SaveDirs{dir_.path(), std::move(twin)})
                   : std::make_unique<ui::FrMain>(QString::fromStdString(dir_.path().string()));
    // The handlers capture this harness, so it must stay in place and outlive the window's use of
    // them. They go in before show(), so a message raised while the window appears is recorded as
    // well.
    window_->SetMessageHandler([this](const QString& text, QMessageBox::Icon icon) {
        messages_.push_back({text, icon});
    });
    // A context menu closes without a choice unless a test runs it itself.
    window_->SetMenuRunner([](QMenu&, QPoint) -> QAction* { return nullptr; });
    window_->SetConfirmHandler([this](const QString& text) {
        questions_.push_back(text);
        // Read when the question comes, so a call of Answer() between two questions changes the
        // second reply.
        return answer_;
    });
    window_->SetAskHandler([this](const ui::FrMain::Question& question) {
        asked_.push_back(question);
        return answer_;
    });
    window_->show();
    // Without a window manager nobody else gives the new window the focus.
    window_->activateWindow();
    return QTest::qWaitForWindowActive(window_.get());
}

std::vector<Shown> Harness::TakeMessages() {
    // Hands over the recorded list and leaves an empty one, so a second call in a row returns
    // nothing.
    return std::exchange(messages_, {});
}

std::vector<QString> Harness::TakeQuestions() {
    return std::exchange(questions_, {});
}

std::vector<ui::FrMain::Question> Harness::TakeAsked() {
    return std::exchange(asked_, {});
}

void Harness::UseModalBoxes() {
    // Takes the place of the recording handler from Open, so the window must exist by now; it
    // still records before it shows the box.
    window_->SetMessageHandler([this](const QString& text, QMessageBox::Icon icon) {
        messages_.push_back({text, icon});
        // Runs inside the box's own event loop.
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                QTest::keyClick(box, Qt::Key_Enter);
            }
        });
        window_->ShowMessageBox(text, icon);
    });
}

void Harness::Click(QWidget* control) {
    MovePointer(control);
    QTest::mouseClick(control, Qt::LeftButton);
}

QPoint Harness::FileRow(const QString& name) const {
    auto* list = Find<QListWidget>("FlSave");
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    // A negative point means no such row; ClickFile and DoubleClickFile test x for it and then
    // click nothing.
    return found.isEmpty() ? QPoint(-1, -1) : list->visualItemRect(found.first()).center();
}

void Harness::ClickFile(const QString& name, Qt::KeyboardModifiers modifiers) {
    const QPoint at = FileRow(name);
    if (at.x() >= 0) {
        ClickFileAt(at, Qt::LeftButton, modifiers);
    }
}

void Harness::DoubleClickFile(const QString& name, Qt::MouseButton button) {
    const QPoint at = FileRow(name);
    if (at.x() >= 0) {
        DoubleClickFileAt(at, button);
    }
}

void Harness::ClickFileAt(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // An item view takes its mouse events on the viewport, and FileRow gives its points in the
    // same coordinates.
    QWidget* rows = Find<QListWidget>("FlSave")->viewport();
    MovePointer(rows, at);
    QTest::mouseClick(rows, button, modifiers, at);
}

void Harness::DoubleClickFileAt(QPoint at, Qt::MouseButton button) {
    QWidget* rows = Find<QListWidget>("FlSave")->viewport();
    MovePointer(rows, at);
    QTest::mousePress(rows, button, {}, at);
    QTest::mouseRelease(rows, button, {}, at);
    // Work the first click queued runs here, before the second press. The point is not looked up
    // again, so if the rows move meanwhile, the second click lands on whatever is there now.
    QCoreApplication::processEvents();
    QTest::mousePress(rows, button, {}, at);
    QTest::mouseDClick(rows, button, {}, at);
    QTest::mouseRelease(rows, button, {}, at);
}

void Harness::MovePointer(QWidget* widget, QPoint at) {
    // The default point is null and stands for the widget's centre; an explicit (0, 0) is null too
    // and also goes to the centre.
    QTest::mouseMove(widget, at.isNull() ? widget->rect().center() : at);
}

void Harness::SwitchAway() {
    QApplication::setActiveWindow(nullptr);
    MovePointer(Find("LbMSG"));
}

void Harness::ComeBack() {
    QApplication::setActiveWindow(window_.get());
}

void Harness::Load(const QString& name) {
    // With no row of that name nothing is clicked here, and the button below acts on the selection
    // as it was.
    ClickFile(name);
    Click(Find("CmdOpen"));
}

void Harness::Choose(QComboBox* box, int row) {
    Click(box);
    QAbstractItemView* view = box->view();
    // Starts from the first entry whatever was current: row 2 is Home, Down, Down, Return, and row
    // 0 needs no Down.
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < row; ++i) {
        QTest::keyClick(view, Qt::Key_Down);
    }
    QTest::keyClick(view, Qt::Key_Return);
    SettleAfterPopup();
}

void Harness::ChooseLast(QComboBox* box) {
    Click(box);
    QTest::keyClick(box->view(), Qt::Key_End);
    QTest::keyClick(box->view(), Qt::Key_Return);
    SettleAfterPopup();
}

// The offscreen platform hands the activation to a drop-down's list once the
// event loop runs, even after the list has closed; a desktop gives it back to
// the window at once, and so does this.
void Harness::SettleAfterPopup() {
    // The late activation has to arrive before the check below; otherwise the window would still
    // look active and lose the activation afterwards.
    QCoreApplication::processEvents();
    if (QApplication::activeWindow() != window_.get()) {
        QApplication::setActiveWindow(window_.get());
    }
}

void Harness::Type(QLineEdit* box, const QString& text) {
    Click(box);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        // With no character to type over the selection, a key has to delete it.
        QTest::keyClick(box, Qt::Key_Backspace);
    } else {
        // A character no key gives (a full-width digit) comes from an input
        // method, which commits each character it composed.
        for (const QChar c : text) {
            // "3" (U+0033) is typed as a key, while the full-width "３" (U+FF13) is committed; the
            // first of either kind replaces the selected text.
            if (c.unicode() < 0x80) {
                QTest::keyClicks(box, QString(c));
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(box, &commit);
            }
        }
    }
}

void Harness::Key(int key, Qt::KeyboardModifiers modifiers) {
    // The key goes to whichever widget has the focus, so a test must put the focus there first.
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
}

void Harness::ClickSlot(int slot) {
    auto* list = Find<QListWidget>("LstItem");
    // A slot outside the list has no item, and then nothing is clicked.
    if (QListWidgetItem* item = list->item(slot)) {
        const QPoint at = list->visualItemRect(item).center();
        MovePointer(list->viewport(), at);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }
}

bool Harness::TabTo(QWidget* control) {
    // The limit of 40 ends the search when Tab never reaches the control; one that already has the
    // focus gets no key at all.
    for (int i = 0; i < 40 && QApplication::focusWidget() != control; ++i) {
        Key(Qt::Key_Tab);
    }
    return QApplication::focusWidget() == control;
}

std::vector<core::HeroRec> Heroes(const std::vector<core::HeroRec>& written) {
    std::vector<core::HeroRec> heroes = written;
    for (std::size_t i = 0; i < heroes.size(); ++i) {
        // Pos follows from the place in the roster, not from what the caller wrote; the other
        // fields stay as given.
        heroes[i].Pos = fixture::PosOf(i);
    }
    return heroes;
}

std::vector<NumberBoxRow> NumberBoxRows() {
    std::vector<NumberBoxRow> rows;
    for (const ui::ControlSpec& row : ui::Controls) {
        // Controls that edit no field are passed over, and the rest keep the table's order.
        if (row.field) {
            rows.push_back(
                {QByteArray(row.name.data(), static_cast<qsizetype>(row.name.size())), *row.field});
        }
    }
    return rows;
}

QByteArray BoxOf(core::FieldId field) {
    for (const NumberBoxRow& row : NumberBoxRows()) {
        if (row.field == field) {
            return row.name;
        }
    }
    // qFatal ends the program, so a field without a box stops the run here and no return is needed
    // after it.
    qFatal("no number box edits field %d", static_cast<int>(field));
}

core::NumberField FieldOfBox(QByteArrayView name) {
    for (const NumberBoxRow& row : NumberBoxRows()) {
        if (row.name == name) {
            return row.field;
        }
    }
    // The view need not end in a zero byte, which %s relies on, so it is copied into a QByteArray
    // first.
    qFatal("%s is no number box", name.toByteArray().constData());
}

} // namespace uitest
