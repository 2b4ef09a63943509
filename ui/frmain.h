#pragma once

#include "core/format/sides.h"
#include "core/session/session.h"
#include "ui/clickguard.h"
#include "ui/layout.h"

#include <QDialog>
#include <QMessageBox>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

class QAction;
class QListWidgetItem;
class QMenu;
class QStringListModel;

namespace ui {

class HeroListModel;
class RestoreWindow;

// The editor's one window: the save list, the open and save commands, and the
// editing of one general at a time. Its handlers turn the user's actions into
// the session's loads, saves and edits and show what they did.
class FrMain : public QDialog {
    Q_OBJECT
public:
    // saveDir: the directory whose save files the window lists and edits.
    explicit FrMain(const QString& saveDir, QWidget* parent = nullptr);
    // The directory and the twin as given, in place of the system's.
    explicit FrMain(core::SaveDirs saveDirs, QWidget* parent = nullptr);
    ~FrMain() override;

    // Every message of the program goes through Message(). Without a handler
    // it is the modal box of ShowMessageBox(); with one, the handler gets the
    // text and icon instead.
    using MessageHandler = std::function<void(const QString& text, QMessageBox::Icon icon)>;
    void SetMessageHandler(MessageHandler handler);
    // Title "霁川录存档修改器", one OK button, modal: returns when it is closed.
    void ShowMessageBox(const QString& text, QMessageBox::Icon icon);

    // Every question of the program goes through Confirm(): without a handler
    // it is a modal box with 确定 and 取消; with one, the handler gets the text
    // and answers (true for 确定).
    using ConfirmHandler = std::function<bool(const QString& text)>;
    void SetConfirmHandler(ConfirmHandler handler);

    // Every question of two answers goes through Ask(): without a handler it
    // is the modal box of ShowQuestionBox(); with one, the handler gets the
    // question and answers (true for its first button).
    struct Question {
        QString text;
        QMessageBox::Icon icon;
        QString accept;  // the first button
        QString decline; // the second, the default
        bool operator==(const Question&) const = default;
    };
    using AskHandler = std::function<bool(const Question& question)>;
    void SetAskHandler(AskHandler handler);
    // Title "霁川录存档修改器", the two buttons, modal: true when the first is
    // pressed; the default button, Escape and closing the box decline.
    bool ShowQuestionBox(const Question& question);

    // Every context menu goes through RunMenu(): without a runner it opens at
    // the point and returns the action chosen; with one, the runner gets the
    // menu and the point and returns the action to take (nullptr for none).
    using MenuRunner = std::function<QAction*(QMenu& menu, QPoint at)>;
    void SetMenuRunner(MenuRunner runner);

    // Every restore window goes through RunRestoreWindow(): without a runner
    // it is modal and true when 恢复 closed it; with one, the runner gets the
    // window, shown or not, and answers the same.
    using RestoreRunner = std::function<bool(RestoreWindow& window)>;
    void SetRestoreRunner(RestoreRunner runner);

    // The roster of the save loaded last; nothing before the first load.
    const core::Roster* LoadedRoster() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Load(core::SaveDirs saveDirs);
    void ConnectHandlers();

    // The handlers, one per control and event.
    void LoadSave();  // Click of CmdOpen, DblClick of FlSave
    void WriteSave(); // Click of CmdSave, and Enter anywhere but on another button
    void CmdAboutClick();
    void FlSaveMenu(const QString& name, QPoint at,
                    bool byKey); // Right click or menu key on FlSave
    void ShowHero();             // Click of CbHero
    void CbSideClick(int row);
    void CbTypeClick(int position);
    void CkSideClick(bool checked);
    void BoxLostFocus(NumberBox& box, Qt::FocusReason reason);
    void LstItemClick();
    void CmdItemClick();

    // The steps they share.
    void Message(const QString& text, QMessageBox::Icon icon = QMessageBox::Information);
    bool Confirm(const QString& text);
    bool Ask(const Question& question);
    QAction* RunMenu(QMenu& menu, QPoint at);
    bool RunRestoreWindow(RestoreWindow& window);
    bool LoadNamed(const QString& name);
    void LoadAgain(const QString& name);
    void ShowRoster();
    void RereadWithEdits();
    void ChooseHero(std::optional<std::int32_t> hero);
    bool HoldsTypedValue() const;
    void RestoreBackup(const QString& name, const std::filesystem::path& save,
                       const std::filesystem::path& backup, const QString& when);
    void RestoreGone(const core::SaveEntry& save, const std::filesystem::path& backup,
                     const QString& when);
    void SaveFailed(const QString& cause);
    void Failed(const QString& heading, const QString& cause);
    bool CommitField(NumberBox& box);
    void RefuseInput(NumberBox& box, const QString& message);
    std::optional<std::int32_t> SelectedHero() const;
    void FillSideList(const std::vector<std::string>& sides);
    void FillHeroList(std::vector<core::HeroEntry> heroes);
    void ClearItemSlots();
    QListWidgetItem* SelectedSlot() const;

    core::Session session_;
    MessageHandler messageHandler_;
    ConfirmHandler confirmHandler_;
    AskHandler askHandler_;
    MenuRunner menuRunner_;
    RestoreRunner restoreRunner_;
    ClickGuard clickGuard_;
    // The user chose the item picker's entry himself since a slot set it.
    bool itemPicked_ = false;
    // The window has been placed on the screen, as it is shown first.
    bool placed_ = false;
    // The frame's size it was placed by, until the system tells a frame of
    // another size, and where its client area then stood.
    std::optional<QSize> placedFrame_;
    QPoint placedClient_;

    HeroListModel* heroModel_ = nullptr;
    QStringListModel* sideModel_ = nullptr;
    WindowControls ui_;
};

} // namespace ui
