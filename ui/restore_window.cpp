/*
 * Lets the user pick one backup, either of a single save or of several whose files are gone. Both
 * constructors fill saves_ and end in Build, which makes the lists and connects them so that
 * control runs downwards: a new row in the saves list refills the backups list, and a new backup
 * row refills the differences and sets whether the restore button works. The choice is stored
 * nowhere; it is worked out from the lists' current rows and saves_ each time it is needed.
 */
#include "ui/restore_window.h"

#include "ui/accessible.h"
#include "ui/texts.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace ui {
namespace {

using namespace texts;

// A list with the caption above it, which also names it for a screen reader.
QListWidget* AddList(QVBoxLayout& column, const QString& caption, const char* name) {
    auto* label = new QLabel(caption);
    auto* list = new PickList(nullptr);
    list->setObjectName(QLatin1String(name));
    list->setAccessibleName(caption);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    label->setBuddy(list);
    column.addWidget(label);
    column.addWidget(list);
    return list;
}

} // namespace

RestoreWindow::RestoreWindow(const QString& name, std::vector<BackupRow> backups, QWidget* parent)
    : QDialog(parent) {
    // The braces are evaluated from left to right, so the first backup's save is copied out before
    // the vector is moved from. Without backups the entry stays a default one.
    saves_.push_back(
        {backups.empty() ? core::SaveEntry{} : backups.front().save, name, std::move(backups)});
    setWindowTitle(RestoreTitle(name));
    Build(false);
}

RestoreWindow::RestoreWindow(std::vector<GoneSave> gone, QWidget* parent)
    : QDialog(parent), saves_(std::move(gone)) {
    setWindowTitle(GoneEntry);
    Build(true);
}

void RestoreWindow::Build(bool listsSaves) {
    setObjectName(QStringLiteral("RestoreWindow"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    if (listsSaves) {
        savesList_ = AddList(*column, GoneSavesCaption, "LstGoneSaves");
        for (const GoneSave& save : saves_) {
            savesList_->addItem(save.name);
        }
        // About four rows show and the rest scroll: a row hint of 20 gives 20 * 4 + 8 = 88 pixels.
        savesList_->setMaximumHeight(savesList_->sizeHintForRow(0) * 4 + 8);
    }
    backupsList_ = AddList(*column, BackupsCaption, "LstBackups");
    differencesList_ = AddList(*column, DifferencesCaption, "LstDifferences");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    restore_ = new QPushButton(RestoreButton);
    restore_->setObjectName(QStringLiteral("CmdRestore"));
    restore_->setDefault(true);
    auto* cancel = new QPushButton(CancelText);
    cancel->setObjectName(QStringLiteral("CmdCancel"));
    // A dialog's buttons are auto-default unless told otherwise, and this one would then take over
    // Enter while it has the focus.
    cancel->setAutoDefault(false);
    buttons->addWidget(restore_);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    // As large as reads well, within the screen it opens on at any scale.
    const QRect screen =
        (parentWidget() ? parentWidget()->screen() : this->screen())->availableGeometry();
    // On a screen 600 wide the width is min(560, 540) = 540.
    resize(std::min(560, screen.width() * 9 / 10),
           std::min(listsSaves ? 460 : 400, screen.height() * 9 / 10));

    connect(restore_, &QPushButton::clicked, this, [this] {
        if (Current()) {
            accept();
        }
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(backupsList_, &QListWidget::currentRowChanged, this, &RestoreWindow::ShowDifferences);
    // A list that gets the focus tells its current row, as the editor's do.
    MakeAccessible(*this);
    if (savesList_) {
        connect(savesList_, &QListWidget::currentRowChanged, this, &RestoreWindow::ShowBackups);
        // Must follow the connection above: this change of row is what first fills the backups
        // list.
        savesList_->setCurrentRow(0);
        savesList_->setFocus();
    } else {
        ShowBackups();
        backupsList_->setFocus();
    }
}

// The backups of the save current; the newest is current, its differences shown.
void RestoreWindow::ShowBackups() {
    backupsList_->clear();
    const int save = savesList_ ? savesList_->currentRow() : 0;
    if (save < 0 || static_cast<std::size_t>(save) >= saves_.size()) {
        ShowDifferences();
        return;
    }
    const std::vector<BackupRow>& rows = saves_[static_cast<std::size_t>(save)].backups;
    for (const BackupRow& row : rows) {
        backupsList_->addItem(row.Text());
    }
    if (rows.empty()) {
        // This row stands for no backup: its index 0 is not below the size of the empty vector, so
        // Shown returns null and restoring stays disabled.
        backupsList_->addItem(NoBackups);
    }
    backupsList_->setCurrentRow(0);
    ShowDifferences();
}

void RestoreWindow::ShowDifferences() {
    differencesList_->clear();
    if (const BackupRow* shown = Shown()) {
        differencesList_->addItems(DifferenceLines(*shown));
    }
    // A listed row that is not choosable still gets its difference lines, but cannot be restored.
    restore_->setEnabled(Current() != nullptr);
}

// The backup of the current row, if the row is one.
const BackupRow* RestoreWindow::Shown() const {
    const int save = savesList_ ? savesList_->currentRow() : 0;
    const int row = backupsList_->currentRow();
    if (save < 0 || static_cast<std::size_t>(save) >= saves_.size() || row < 0) {
        return nullptr;
    }
    const std::vector<BackupRow>& rows = saves_[static_cast<std::size_t>(save)].backups;
    // Points into saves_, so it holds only while the window lives.
    return static_cast<std::size_t>(row) < rows.size() ? &rows[static_cast<std::size_t>(row)]
                                                       : nullptr;
}

// That backup, when it can be restored.
const BackupRow* RestoreWindow::Current() const {
    const BackupRow* shown = Shown();
    return shown && shown->choosable ? shown : nullptr;
}

// The result becomes Accepted only through accept(), so a row that is merely current does not
// count as chosen. Read it before the window is destroyed.
const BackupRow* RestoreWindow::Chosen() const {
    return result() == QDialog::Accepted ? Current() : nullptr;
}

} // namespace ui
