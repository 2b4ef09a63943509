#pragma once

#include "ui/restore_offer.h"

#include <QDialog>
#include <vector>

class QListWidget;
class QPushButton;

namespace ui {

// The restore window: the backups of a save, newest first, each with how it
// stands against the save on disk now, and the differences of the one
// current. 恢复 (also Enter) closes it with that backup chosen, 取消 (also
// Escape) with none. Opened for the saves whose file is gone, it lists those
// saves first, then the backups of the one current.
class RestoreWindow : public QDialog {
    Q_OBJECT
public:
    // The backups of the save `name`.
    RestoreWindow(const QString& name, std::vector<BackupRow> backups, QWidget* parent);
    // The saves whose file is gone, and theirs.
    RestoreWindow(std::vector<GoneSave> gone, QWidget* parent);

    // The backup 恢复 chose; none before, or when the window was cancelled.
    const BackupRow* Chosen() const;

private:
    void Build(bool listsSaves);
    void ShowBackups();
    void ShowDifferences();
    const BackupRow* Shown() const;
    const BackupRow* Current() const;

    // The saves whose backups the window offers: the one it was opened for,
    // or the gone ones.
    std::vector<GoneSave> saves_;
    QListWidget* savesList_ = nullptr;
    QListWidget* backupsList_ = nullptr;
    QListWidget* differencesList_ = nullptr;
    QPushButton* restore_ = nullptr;
};

} // namespace ui
