#pragma once

#include "core/sides.h"

#include <QDialog>
#include <QMessageBox>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStringListModel;

namespace ui {

class HeroListModel;
class NumberBox;

// The editor's one window: the save list, the open and save commands, and the
// editing of one general at a time. It owns the roster of the save loaded last.
class FrMain : public QDialog {
    Q_OBJECT
public:
    // saveDir: the directory whose save files the window lists and edits.
    explicit FrMain(const QString& saveDir, QWidget* parent = nullptr);
    ~FrMain() override;

    // Every message of the program goes through Message(). Without a handler
    // it is the modal box of ShowMessageBox(); with one, the handler gets the
    // text and icon instead.
    using MessageHandler = std::function<void(const QString& text, QMessageBox::Icon icon)>;
    void SetMessageHandler(MessageHandler handler);
    // Title "霁川录存档修改器", one OK button, modal: returns when it is closed.
    void ShowMessageBox(const QString& text, QMessageBox::Icon icon);

    // The roster of the save loaded last; nothing before the first load.
    const core::Roster* LoadedRoster() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Load(const QString& saveDir);
    void FindControls();
    void ConnectHandlers();

    // The handlers, one per control and event.
    void LoadSave();  // Click of CmdOpen, DblClick of FlSave
    void WriteSave(); // Click of CmdSave, and Enter anywhere but on another button
    void CmdAboutClick();
    void ShowHero(); // Click of CbHero
    void CbSideClick(int row);
    void CbTypeClick(int position);
    void CkSideClick(bool checked);
    void BoxLostFocus(NumberBox& box, Qt::FocusReason reason);
    void LstItemClick();
    void CmdItemClick();

    // The steps they share.
    void Message(const QString& text, QMessageBox::Icon icon = QMessageBox::Information);
    void SaveFailed(const QString& cause);
    bool CommitField(NumberBox& box);
    std::optional<std::int32_t> CheckInput(NumberBox& box);
    void RefuseInput(NumberBox& box, const QString& message);
    void DropPendingClick();
    void StopDroppingClick();
    // reason: how the focus came to the list, when that is what asks.
    void CatchUpFileList(Qt::FocusReason reason = Qt::OtherFocusReason);
    void RefreshFileList();
    std::optional<QString> SelectedSaveName() const;
    // The file of that name in the save directory, as the core opens it.
    std::filesystem::path SavePath(const QString& name) const;
    std::optional<std::int32_t> SelectedHero() const;
    core::HeroRec* SelectedRecord();
    void FillSideList(const std::vector<std::string>& sides);
    void FillHeroList(std::vector<core::HeroEntry> heroes);
    void ClearItemSlots();
    QListWidgetItem* SelectedSlot() const;
    NumberBox& Box(core::FieldId field) const;

    QString saveDir_;
    std::optional<core::Roster> roster_;
    // The save the roster was read from.
    QString loadedSave_;
    MessageHandler messageHandler_;
    bool droppingClick_ = false;
    // The save list has a refresh waiting for the pointer to leave it.
    bool refreshPending_ = false;
    // The user chose the item picker's entry himself since a slot set it.
    bool itemPicked_ = false;
    // The release of a dropped press is dropped with it.
    bool droppingRelease_ = false;

    HeroListModel* heroModel_ = nullptr;
    QStringListModel* sideModel_ = nullptr;

    QListWidget* FlSave = nullptr;
    QPushButton* CmdOpen = nullptr;
    QPushButton* CmdSave = nullptr;
    QPushButton* CmdAbout = nullptr;
    QPushButton* CmdExit = nullptr;
    QComboBox* CbHero = nullptr;
    QCheckBox* CkSide = nullptr;
    QComboBox* CbSide = nullptr;
    QComboBox* CbType = nullptr;
    QListWidget* LstItem = nullptr;
    QComboBox* CbItem = nullptr;
    QPushButton* CmdItem = nullptr;
    QLabel* LbMSG = nullptr;
    // The seven number boxes, in the order of core's edit rules.
    std::array<NumberBox*, 7> boxes_{};
};

} // namespace ui
