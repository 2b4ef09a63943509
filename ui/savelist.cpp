#include "ui/savelist.h"

#include "core/files/system.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QToolTip>
#include <algorithm>
#include <utility>

namespace ui {
namespace {

QString TextOf(const std::filesystem::path& path) {
    return QString::fromStdU16String(core::sys::Utf16Of(path));
}

bool IsMouseButtonEvent(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick;
}

// A row whose description for a screen reader is its tooltip.
class SaveRow : public QListWidgetItem {
public:
    SaveRow(const QString& name, const SaveList& list) : QListWidgetItem(name), list_(list) {}
    QVariant data(int role) const override {
        if (role == Qt::AccessibleDescriptionRole) {
            return list_.ToolTipOf(text());
        }
        return QListWidgetItem::data(role);
    }

private:
    const SaveList& list_;
};

} // namespace

SaveList::SaveList(QWidget* parent) : PickList(parent) {
    connect(this, &QListWidget::doubleClicked, this, &SaveList::DblClick);
    KeepSelectionMarked();
}

void SaveList::SetDirectories(core::SaveDirs dirs) {
    dirs_ = std::move(dirs);
    entries_.clear();
    Refresh();
}

core::SaveEntry SaveList::EntryOf(const QString& name) const {
    const auto listed = std::find_if(entries_.begin(), entries_.end(), [&name](const auto& entry) {
        return TextOf(entry.name) == name;
    });
    if (listed != entries_.end()) {
        return *listed;
    }
    return core::LocateSave(dirs_, {}, core::sys::PathOfUtf16(name.toStdU16String()));
}

std::filesystem::path SaveList::PathOf(const QString& name) const {
    return EntryOf(name).path;
}

// Read when the tooltip is asked for, never at a refresh: a folder of many
// saves lists without a look at each file.
QString SaveList::ToolTipOf(const QString& name) const {
    const QString path = TextOf(EntryOf(name).path);
    QString tip = QDir::toNativeSeparators(path);
    const QFileInfo file(path);
    if (file.exists()) {
        tip += '\n' + file.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    return tip;
}

std::optional<QString> SaveList::SelectedName() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return selected.first()->text();
}

// A click or double-click acts on the name that was under the pointer when the
// button went down, so the rows never move while the pointer is over the list:
// it is there before any press on it, between the clicks of a double-click,
// and when a click brings the window back. The refresh waits until the
// pointer leaves. The focus that Tab brings has no click on its way.
void SaveList::CatchUp(Qt::FocusReason reason) {
    const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    if (!byKeyboard && (underMouse() || reason == Qt::MouseFocusReason)) {
        refreshPending_ = true;
    } else {
        Refresh();
    }
}

bool SaveList::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        // Coming back to the window, the user sees the saves as they are now.
        CatchUp();
        break;
    case QEvent::FocusIn: {
        // The focus a window gets as it is shown or activated follows its
        // activation, which has just listed the saves.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (isActiveWindow() && reason != Qt::ActiveWindowFocusReason) {
            CatchUp(reason);
        }
        break;
    }
    case QEvent::Leave:
        if (refreshPending_) {
            Refresh();
        }
        break;
    default:
        break;
    }
    return PickList::event(event);
}

bool SaveList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QListWidgetItem* row = itemAt(help->pos());
        if (!row) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), ToolTipOf(row->text()), viewport(),
                           visualItemRect(row));
        return true;
    }
    // Only the left button picks or opens a save, and only on a row: a press
    // below the rows keeps the save picked, which 存盘 writes into.
    if (IsMouseButtonEvent(event->type())) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool onNoRow = event->type() != QEvent::MouseButtonRelease &&
                             itemAt(mouse->position().toPoint()) == nullptr;
        if (mouse->button() != Qt::LeftButton || onNoRow) {
            return true;
        }
    }
    return PickList::viewportEvent(event);
}

// A right click asks for its row's menu, the keys for the current row's;
// either asks for the menu of no save where there is no such row.
// Windows reports the menu key and Shift+F10 as a request of the menu only;
// other systems report them as keys (keyPressEvent), some also as a request
// after the key, which then opens no second menu.
void SaveList::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QListWidgetItem* row = itemAt(event->pos());
        Q_EMIT MenuAsked(row ? row->text() : QString(), event->globalPos(), false);
    } else if (!std::exchange(menuByKey_, false)) {
        AskMenuByKey();
    }
}

// On the current row, or without one at the top of the list.
void SaveList::AskMenuByKey() {
    const QListWidgetItem* row = currentItem();
    const QPoint at = row ? visualItemRect(row).center() : viewport()->rect().topLeft();
    Q_EMIT MenuAsked(row ? row->text() : QString(), viewport()->mapToGlobal(at), true);
}

// A key is no click that could land on a moved row: once the key has done its
// work on the rows as they were shown, the list shows the saves as they are.
void SaveList::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    menuByKey_ = menuKey;
    if (menuKey) {
        event->accept();
        AskMenuByKey();
        return;
    }
    PickList::keyPressEvent(event);
    if (event->isAccepted()) {
        Refresh();
    }
}

void SaveList::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        KeepSelectionMarked();
    }
    PickList::changeEvent(event);
}

// Some systems (Windows among them) give an unfocused selection a grey close
// to the background; this list takes the focused highlight for both.
void SaveList::KeepSelectionMarked() {
    QPalette colours = palette();
    bool changed = false;
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        const QColor active = colours.color(QPalette::Active, role);
        if (colours.color(QPalette::Inactive, role) != active) {
            colours.setColor(QPalette::Inactive, role, active);
            changed = true;
        }
    }
    if (changed) {
        setPalette(colours);
    }
}

// Lists the saves of the directory and its twin again when they changed. A
// refresh never changes which save is selected: a selected save whose file
// has gone stays listed as it was, and the command aimed at it reports the
// failure; one the twin now holds under another spelling of its name is
// shown as the twin spells it, and stays selected.
void SaveList::Refresh() {
    refreshPending_ = false;
    std::vector<core::SaveEntry> entries = core::ListSaves(dirs_);
    const std::optional<QString> selected = SelectedName();
    std::optional<std::size_t> keep;
    if (selected) {
        keep = core::KeepListed(entries, EntryOf(*selected));
    }
    QStringList names;
    for (const core::SaveEntry& entry : entries) {
        names << TextOf(entry.name);
    }
    entries_ = std::move(entries);
    QStringList shown;
    for (int i = 0; i < count(); ++i) {
        shown << item(i)->text();
    }
    if (names == shown) {
        return;
    }
    clear();
    for (const QString& name : names) {
        addItem(new SaveRow(name, *this));
    }
    if (keep) {
        setCurrentRow(static_cast<int>(*keep));
    }
}

} // namespace ui
