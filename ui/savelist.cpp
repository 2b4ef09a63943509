#include "ui/savelist.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <algorithm>

namespace ui {
namespace {

const QString SavePattern = QStringLiteral("SAVE*.E2S");

bool IsMouseButtonEvent(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick;
}

} // namespace

SaveList::SaveList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    connect(this, &QListWidget::doubleClicked, this, &SaveList::DblClick);
}

void SaveList::SetDirectory(const QString& dir) {
    dir_ = dir;
    Refresh();
}

std::filesystem::path SaveList::PathOf(const QString& name) const {
    const QString path = QDir(dir_).filePath(name);
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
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
    case QEvent::FocusIn:
        CatchUp(static_cast<QFocusEvent*>(event)->reason());
        break;
    case QEvent::Leave:
        if (refreshPending_) {
            Refresh();
        }
        break;
    default:
        break;
    }
    return QListWidget::event(event);
}

bool SaveList::viewportEvent(QEvent* event) {
    // Only the left button picks or opens a save.
    if (IsMouseButtonEvent(event->type()) &&
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
        return true;
    }
    return QListWidget::viewportEvent(event);
}

// Lists the saves of the directory again when they changed. A refresh never
// changes which save is selected: a selected name whose file has gone stays
// listed, and the command aimed at it reports the failure.
void SaveList::Refresh() {
    refreshPending_ = false;
    QStringList names =
        QDir(dir_).entryList({SavePattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    const std::optional<QString> selected = SelectedName();
    if (selected && !names.contains(*selected)) {
        const auto before = [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        };
        names.insert(std::lower_bound(names.begin(), names.end(), *selected, before), *selected);
    }
    QStringList shown;
    for (int i = 0; i < count(); ++i) {
        shown << item(i)->text();
    }
    if (names == shown) {
        return;
    }
    clear();
    addItems(names);
    if (selected) {
        setCurrentItem(findItems(*selected, Qt::MatchExactly).first());
    }
}

} // namespace ui
