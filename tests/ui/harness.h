#pragma once

// The editor window over a temporary directory of synthetic saves, driven
// the way a user drives it: mouse clicks and key presses on the real controls,
// found by their names. Messages are recorded instead of blocking in a modal
// box, unless a test asks for the real boxes.
#include "core/format/edit.h"
#include "tests/support/save_fixture.h"
#include "ui/frmain.h"
#include "ui/texts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRawFont>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uitest {

struct Shown {
    QString text;
    QMessageBox::Icon icon;
    bool operator==(const Shown&) const = default;
};

// The program's messages, from the window's catalog; texts_test.cpp pins
// their wording.
namespace text {
using namespace ui::texts;
// The line a failed save's or restore's cause follows.
inline const QString SaveErrorHead = SaveError + "\r\n";
inline const QString RestoreErrorHead = RestoreError + "\r\n";
} // namespace text

// A general's item slots, one row of LstItem each.
inline constexpr int ItemSlots = static_cast<int>(core::ItemSlots);

// One of the window's number boxes, as its control table lists it: the box's
// name and the field it edits, whose rule gives its maximum and width.
struct NumberBoxRow {
    QByteArray name;
    core::NumberField field;
    // Whether the field is one byte in the record (else a signed word).
    bool OneByte() const { return core::SpecOf(field).Width() == 1; }
};

// Every number box of the window, in the order of its control table.
std::vector<NumberBoxRow> NumberBoxRows();
// The number box that edits `field`.
QByteArray BoxOf(core::FieldId field);
// The field the number box `name` edits.
core::NumberField FieldOfBox(QByteArrayView name);

// The texts and the item data of a drop-down's entries, in order.
QStringList Entries(const QComboBox* box);
QList<int> EntryData(const QComboBox* box);
// The texts of a list's rows, in order.
QStringList Rows(const QListWidget* list);
// The text of a single-selection list's selected row; empty with none.
QString SelectedRow(const QListWidget* list);
// A text of the name tables, which are UTF-8.
QString Utf8(std::string_view text);

// The font the program carries, read straight from its resources, so that no
// installed font can stand in for a missing glyph. Invalid where it is absent.
QRawFont EmbeddedRawFont();
// The characters of the texts that the embedded font lacks, each once; line
// ends are not drawn.
QString Missing(const QStringList& texts);

class Harness {
public:
    Harness();
    ~Harness();

    // name is UTF-8 on every system.
    std::filesystem::path Path(const std::string& name) const {
        return dir_.path() / std::u8string(name.begin(), name.end());
    }
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> Read(const std::string& name) const;

    // Creates the window over the directory, shows it and waits until it is
    // active. False when it never became active. With `twin`, that folder is
    // the directory's VirtualStore twin, whatever the system.
    bool Open(std::optional<std::filesystem::path> twin = std::nullopt);
    ui::FrMain& Window() const { return *window_; }
    template <typename T = QWidget> T* Find(const char* name) const {
        return window_->findChild<T*>(QLatin1String(name));
    }

    // Every message shown since the last call.
    std::vector<Shown> TakeMessages();
    // Every question asked since the last call; they are answered `ok`.
    std::vector<QString> TakeQuestions();
    // Every question of two answers asked since the last call; they are
    // answered `ok` too (true for the first button).
    std::vector<ui::FrMain::Question> TakeAsked();
    void Answer(bool ok) { answer_ = ok; }
    // From now on messages are also shown in the real modal box, which is
    // closed with Enter as soon as it is up.
    void UseModalBoxes();

    // User actions. Every click first moves the pointer to where it lands.
    void Click(QWidget* control);
    void ClickFile(const QString& name, Qt::KeyboardModifiers modifiers = {});
    void DoubleClickFile(const QString& name, Qt::MouseButton button = Qt::LeftButton);
    // The middle of the name's row as the save list shows it now, in its
    // viewport; the clicks below land on such a point whatever it shows then.
    QPoint FileRow(const QString& name) const;
    void ClickFileAt(QPoint at, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = {});
    // Press, release, the event loop's turn between the clicks, then the
    // second press, which the toolkit reports as a double-click, and release.
    void DoubleClickFileAt(QPoint at, Qt::MouseButton button = Qt::LeftButton);
    void MovePointer(QWidget* widget, QPoint at = {});
    // The user turns to another program: the window loses the activation and
    // the pointer goes off the controls, onto the credits. The system then
    // gives the activation back, as it does when a click or the keyboard
    // brings the window back.
    void SwitchAway();
    void ComeBack();
    // Selects the file and clicks "读取"; the messages of the load are left.
    void Load(const QString& name);
    // Opens the drop-down with the mouse and picks the entry with the keys.
    void Choose(QComboBox* box, int row);
    void ChooseLast(QComboBox* box);
    // Clicks into the box, selects its text and types over it; characters
    // beyond ASCII come as an input method commits them.
    void Type(QLineEdit* box, const QString& text);
    void Key(int key, Qt::KeyboardModifiers modifiers = {});
    void ClickSlot(int slot);
    // Moves the focus with Tab until it reaches the control.
    bool TabTo(QWidget* control);

    // Gives the activation back to the window after a drop-down's list closed.
    void SettleAfterPopup();

private:
    fixture::TempDir dir_;
    // The user's own data folder, where backups go when the directory
    // refuses them: the test's, outside the directory.
    fixture::TempDir userData_;
    fixture::UserDataAt userDataAt_{userData_.path()};
    std::unique_ptr<ui::FrMain> window_;
    std::vector<Shown> messages_;
    std::vector<QString> questions_;
    std::vector<ui::FrMain::Question> asked_;
    bool answer_ = true;
};

// The roster of a file as an independent decoding sees it.
std::vector<core::HeroRec> Heroes(const std::vector<core::HeroRec>& written);

} // namespace uitest
