#pragma once

#include "core/saves/save_names.h"
#include "ui/widgets.h"

#include <QListWidget>
#include <filesystem>
#include <optional>
#include <vector>

namespace ui {

// FlSave: the save files of the game's directory and of its twin, by name
// (core::ListSaves); each row's tooltip tells the copy's path and time, and
// is what a screen reader reads as the row's description. The list is never rebuilt
// under the pointer, so that a click lands on the row the user aimed at, and
// only the left button picks or opens a save. It starts with no current row,
// so that the first Down or Home picks the first save, and its selection is
// drawn as plainly without the focus as with it: 存盘 writes into that save.
class SaveList : public PickList {
    Q_OBJECT
public:
    explicit SaveList(QWidget* parent);

    // Lists the saves of `dirs` from now on.
    void SetDirectories(core::SaveDirs dirs);
    // The save of that name as listed: the copy loaded and saved, and where
    // a refused save goes.
    core::SaveEntry EntryOf(const QString& name) const;
    // The file of that name, as the core opens it.
    std::filesystem::path PathOf(const QString& name) const;
    // The tooltip of a row: the copy's full path and its last-modified local
    // time ("2026-12-25 01:45"), read when asked for.
    QString ToolTipOf(const QString& name) const;
    std::optional<QString> SelectedName() const;
    // The folders listed.
    const core::SaveDirs& Directories() const { return dirs_; }

    // Shows the saves as they are now: at once, or once the pointer has left
    // the list when a click may be on its way to a row. reason: how the focus
    // came to the list, when that is what asks.
    void CatchUp(Qt::FocusReason reason = Qt::OtherFocusReason);

Q_SIGNALS:
    // A double-click of the left button on a row.
    void DblClick();
    // The context menu of the save `name`: a right click on its row, or the
    // menu key or Shift+F10 on the current row (byKey). On the list's empty
    // part, or by the keys with no current row, `name` is empty: no save is
    // named. `at` is where it opens, on the screen. Nothing is selected by it.
    void MenuAsked(const QString& name, QPoint at, bool byKey);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Refresh();
    void KeepSelectionMarked();
    void AskMenuByKey();

    core::SaveDirs dirs_;
    // The saves shown, row by row.
    std::vector<core::SaveEntry> entries_;
    // A refresh waits for the pointer to leave the list.
    bool refreshPending_ = false;
    // The last key opened the menu: a request of the menu that follows it
    // is the same one.
    bool menuByKey_ = false;
};

} // namespace ui
