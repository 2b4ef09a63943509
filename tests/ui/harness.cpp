#include "harness.h"

#include "startup.h"

#include <QAbstractItemView>
#include <QApplication>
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
        data << box->itemData(i).toInt();
    }
    return data;
}

Harness::Harness() = default;
Harness::~Harness() = default;

void Harness::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fixture::WriteBytes(Path(name), bytes);
}

std::vector<std::uint8_t> Harness::Read(const std::string& name) const {
    return fixture::ReadBytes(Path(name));
}

bool Harness::Open() {
    ui::SetUpApplication();
    window_ = std::make_unique<ui::FrMain>(QString::fromStdString(dir_.path().string()));
    window_->SetMessageHandler([this](const QString& text, QMessageBox::Icon icon) {
        messages_.push_back({text, icon});
    });
    window_->show();
    // Without a window manager nobody else gives the new window the focus.
    window_->activateWindow();
    return QTest::qWaitForWindowActive(window_.get());
}

std::vector<Shown> Harness::TakeMessages() {
    return std::exchange(messages_, {});
}

void Harness::UseModalBoxes() {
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
    QTest::mouseClick(control, Qt::LeftButton);
}

void Harness::ClickFile(const QString& name, Qt::KeyboardModifiers modifiers) {
    auto* list = Find<QListWidget>("FlSave");
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty()) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(found.first()).center());
    }
}

void Harness::DoubleClickFile(const QString& name) {
    auto* list = Find<QListWidget>("FlSave");
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty()) {
        const QPoint at = list->visualItemRect(found.first()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
}

void Harness::Load(const QString& name) {
    ClickFile(name);
    Click(Find("CmdOpen"));
}

void Harness::Choose(QComboBox* box, int row) {
    Click(box);
    QAbstractItemView* view = box->view();
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < row; ++i) {
        QTest::keyClick(view, Qt::Key_Down);
    }
    QTest::keyClick(view, Qt::Key_Return);
}

void Harness::ChooseLast(QComboBox* box) {
    Click(box);
    QTest::keyClick(box->view(), Qt::Key_End);
    QTest::keyClick(box->view(), Qt::Key_Return);
}

void Harness::Type(QLineEdit* box, const QString& text) {
    Click(box);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(box, text);
    }
}

void Harness::Key(int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
}

void Harness::ClickSlot(int slot) {
    auto* list = Find<QListWidget>("LstItem");
    if (QListWidgetItem* item = list->item(slot)) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
    }
}

bool Harness::TabTo(QWidget* control) {
    for (int i = 0; i < 40 && QApplication::focusWidget() != control; ++i) {
        Key(Qt::Key_Tab);
    }
    return QApplication::focusWidget() == control;
}

std::vector<core::HeroRec> Heroes(const std::vector<core::HeroRec>& written) {
    std::vector<core::HeroRec> heroes = written;
    for (std::size_t i = 0; i < heroes.size(); ++i) {
        heroes[i].Pos = static_cast<std::int32_t>(6740 + 26 * i);
    }
    return heroes;
}

} // namespace uitest
