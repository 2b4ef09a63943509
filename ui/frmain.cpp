#include "ui/frmain.h"

#include "core/backup.h"
#include "core/edit.h"
#include "core/texts.h"
#include "names/names.h"
#include "ui/herolistmodel.h"
#include "ui/savelist.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>

namespace ui {
namespace {

using core::FieldId;

const QString Caption = QStringLiteral("霁川录WIN95版存档修改器");
const QString AppTitle = QStringLiteral("霁川录存档修改器");
const QString AboutText = QStringLiteral("霁川录WIN95版存档修改器\r\n"
                                         "将修改器放到游戏目录下运行!\r\n"
                                         "注意作好存档的备份工作!");
const QString NoSaveHere = QStringLiteral("没有选择的存档文件,请将修改器放到游戏目录下运行!");
const QString NoSaveSelected = QStringLiteral("没有选择的存档文件,请先选择一个存档文件!");
const QString LoadFailed = QStringLiteral("读取存档出错,请换一个存档读取!");
const QString LoadDone = QStringLiteral("截入存档文件完成!");
const QString SaveDone = QStringLiteral("存盘成功完成!");
const QString SaveError = QStringLiteral("在存盘时出现了以下错误:");
const QString RestoreEntry = QStringLiteral("恢复备份");
const QString RestoreDone = QStringLiteral("已从备份恢复存档!");
const QString RestoreError = QStringLiteral("在恢复存档时出现了以下错误:");
const QString OkText = QStringLiteral("确定");
const QString CancelText = QStringLiteral("取消");
const QString NothingLoaded = QStringLiteral("还没有读取存档");
const QString NoFileSelected = QStringLiteral("存档列表中没有选择文件");
const QString NotNumeric = QStringLiteral("只能输入数字,请检查输入!");
const QString OutOfRange = QStringLiteral("数值超出范围,请检查输入!");
const QString NoItemText = QStringLiteral("无");
const QString UnknownItem = QStringLiteral("未知物品");

// The item picker's "无" is the session's.
static_assert(core::NoItemEntry == static_cast<int>(names::ItemCount) - 1);

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A success the player must still hear more of (a file left behind) says so
// on a line of its own below the usual text.
QString WithNotice(const QString& done, const core::Done& outcome) {
    return outcome.notice.empty() ? done : done + "\r\n" + Utf8(outcome.notice);
}

QString CreditsText() {
    return QStringLiteral("作者:") + QStringLiteral(E2S_AUTHOR_HANDLE) + "\r\n" +
           QStringLiteral("有问题请访问:") + "\r\n" + "\r\n" +
           QStringLiteral(E2S_SUPPORT_SITE_NAME) + "\r\n" +
           QStringLiteral(E2S_SUPPORT_SITE_ADDRESS);
}

// A backup's moment as the menu shows it: "2026-12-25 01:45:00".
QString TimeText(const core::backup::LocalTime& t) {
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QChar('0')); };
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(t.year, 4, 10, QChar('0'))
        .arg(two(t.month), two(t.day), two(t.hour), two(t.minute), two(t.second));
}

// The text of an item slot: "无" for an empty slot, the item's name, or for a
// code the name table does not know, "未知物品" and the code.
QString SlotText(int code) {
    if (code == core::NoItem) {
        return NoItemText;
    }
    if (code < static_cast<int>(names::ItemCount)) {
        return Utf8(names::ItemNames()[static_cast<std::size_t>(code)]);
    }
    return UnknownItem + QString::number(code);
}

template <typename Table> void FillPicker(QComboBox& picker, const Table& table) {
    QStringList entries;
    for (std::string_view name : table) {
        entries << Utf8(name);
    }
    const QSignalBlocker quiet(&picker);
    picker.addItems(entries);
    picker.setCurrentIndex(-1);
}

} // namespace

FrMain::FrMain(const QString& saveDir, QWidget* parent)
    : FrMain(core::SaveDirsOf(core::PathOfUtf16(saveDir.toStdU16String())), parent) {}

FrMain::FrMain(core::SaveDirs saveDirs, QWidget* parent) : QDialog(parent) {
    SetUpWindow(*this);
    Load(std::move(saveDirs));
}

FrMain::~FrMain() {
    // The controls are destroyed after this object's members; nothing they
    // report while they go may reach a handler.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
    }
}

void FrMain::SetMessageHandler(MessageHandler handler) {
    messageHandler_ = std::move(handler);
}

void FrMain::ShowMessageBox(const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, AppTitle, text, QMessageBox::Ok, this);
    box.exec();
}

void FrMain::SetConfirmHandler(ConfirmHandler handler) {
    confirmHandler_ = std::move(handler);
}

void FrMain::SetMenuRunner(MenuRunner runner) {
    menuRunner_ = std::move(runner);
}

const core::Roster* FrMain::LoadedRoster() const {
    return session_.Loaded();
}

// Start-up: name tables, caption, zeroed boxes, the save list of the
// program's directory, the two pickers, the credits.
void FrMain::Load(core::SaveDirs saveDirs) {
    names::InitNames();
    ui_ = BuildControls(*this);
    heroModel_ = new HeroListModel(this);
    ui_.CbHero->setModel(heroModel_);
    sideModel_ = new QStringListModel(this);
    ui_.CbSide->setModel(sideModel_);
    ui_.CmdSave->setDefault(true);
    ConnectHandlers();
    setWindowTitle(Caption);
    for (NumberBox* box : ui_.Boxes()) {
        box->setText(QStringLiteral("0"));
    }
    ui_.FlSave->SetDirectories(std::move(saveDirs));
    FillPicker(*ui_.CbType, names::TroopNames());
    FillPicker(*ui_.CbItem, names::ItemNames());
    ui_.LbMSG->setText(CreditsText());
    ui_.FlSave->setFocus();
}

void FrMain::ConnectHandlers() {
    connect(ui_.FlSave, &SaveList::DblClick, this, &FrMain::LoadSave);
    connect(ui_.FlSave, &SaveList::MenuAsked, this, &FrMain::FlSaveMenu);
    connect(ui_.CmdOpen, &QPushButton::clicked, this, &FrMain::LoadSave);
    connect(ui_.CmdSave, &QPushButton::clicked, this, &FrMain::WriteSave);
    connect(ui_.CmdAbout, &QPushButton::clicked, this, &FrMain::CmdAboutClick);
    connect(ui_.CmdExit, &QPushButton::clicked, this, &FrMain::close);
    connect(ui_.CbHero, &QComboBox::currentIndexChanged, this, &FrMain::ShowHero);
    connect(ui_.CbSide, &QComboBox::currentIndexChanged, this, &FrMain::CbSideClick);
    connect(ui_.CbType, &QComboBox::currentIndexChanged, this, &FrMain::CbTypeClick);
    connect(ui_.CkSide, &QCheckBox::toggled, this, &FrMain::CkSideClick);
    for (NumberBox* box : ui_.Boxes()) {
        connect(box, &NumberBox::LostFocus, this,
                [this, box](Qt::FocusReason reason) { BoxLostFocus(*box, reason); });
    }
    connect(ui_.LstItem, &QListWidget::itemSelectionChanged, this, &FrMain::LstItemClick);
    connect(ui_.LstItem, &QListWidget::itemClicked, this, &FrMain::LstItemClick);
    connect(ui_.CbItem, &QComboBox::activated, this, [this] { itemPicked_ = true; });
    connect(ui_.CmdItem, &QPushButton::clicked, this, &FrMain::CmdItemClick);
}

void FrMain::keyPressEvent(QKeyEvent* event) {
    // Escape would close the window and drop every unsaved edit; it does nothing.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrMain::Message(const QString& text, QMessageBox::Icon icon) {
    if (messageHandler_) {
        messageHandler_(text, icon);
    } else {
        ShowMessageBox(text, icon);
    }
}

bool FrMain::Confirm(const QString& text) {
    if (confirmHandler_) {
        return confirmHandler_(text);
    }
    QMessageBox box(QMessageBox::Question, AppTitle, text, QMessageBox::Ok | QMessageBox::Cancel,
                    this);
    box.button(QMessageBox::Ok)->setText(OkText);
    box.button(QMessageBox::Cancel)->setText(CancelText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

QAction* FrMain::RunMenu(QMenu& menu, QPoint at) {
    return menuRunner_ ? menuRunner_(menu, at) : menu.exec(at);
}

void FrMain::SaveFailed(const QString& cause) {
    Failed(SaveError, cause);
}

void FrMain::Failed(const QString& heading, const QString& cause) {
    Message(heading + "\r\n" + cause, QMessageBox::Warning);
}

void FrMain::LoadSave() {
    if (ui_.FlSave->count() == 0) {
        Message(NoSaveHere);
        return;
    }
    const std::optional<QString> name = ui_.FlSave->SelectedName();
    if (!name) {
        Message(NoSaveSelected);
        return;
    }
    LoadNamed(*name);
}

void FrMain::LoadNamed(const QString& name) {
    // Everything is read before anything in the window changes, so a failed
    // load leaves the roster and the lists as they were.
    if (!session_.Load(ui_.FlSave->PathOf(name))) {
        Message(LoadFailed, QMessageBox::Warning);
        return;
    }
    const core::Roster& roster = *session_.Loaded();
    FillSideList(core::BuildSideList(roster));
    std::vector<core::HeroEntry> heroes = core::BuildHeroList(roster);
    if (ui_.CkSide->isChecked()) {
        heroes = core::FilterOwnSide(roster, heroes);
    }
    FillHeroList(std::move(heroes));
    ClearItemSlots();
    Message(LoadDone);
}

void FrMain::WriteSave() {
    // Enter reaches Save while a box may still hold a typed value: it goes in
    // first, or nothing is saved.
    if (auto* box = qobject_cast<NumberBox*>(focusWidget()); box && !CommitField(*box)) {
        return;
    }
    if (!session_.Loaded()) {
        SaveFailed(NothingLoaded);
        return;
    }
    const std::optional<QString> name = ui_.FlSave->SelectedName();
    if (!name) {
        SaveFailed(NoFileSelected);
        return;
    }
    const core::Status saved = session_.Save(ui_.FlSave->EntryOf(*name));
    if (!saved) {
        SaveFailed(Utf8(core::SaveErrorText(saved.error())));
        return;
    }
    ui_.FlSave->CatchUp();
    Message(WithNotice(SaveDone, saved.value()));
}

void FrMain::CmdAboutClick() {
    Message(AboutText);
}

// The menu of one save, by name: the list may show other rows by the time an
// entry is chosen. It changes no selection and loads nothing.
void FrMain::FlSaveMenu(const QString& name, QPoint at) {
    const std::filesystem::path save = ui_.FlSave->PathOf(name);
    const std::vector<core::backup::Backup> backups = core::Session::BackupsOf(save);
    QMenu menu(this);
    QMenu* restore = menu.addMenu(RestoreEntry);
    restore->menuAction()->setEnabled(!backups.empty());
    for (const core::backup::Backup& b : backups) {
        restore->addAction(TimeText(b.stamp.time));
    }
    // The submenu's entries stand in the order of the backups.
    QAction* chosen = RunMenu(menu, at);
    if (const qsizetype entry = restore->actions().indexOf(chosen); entry >= 0) {
        RestoreBackup(name, save, backups[static_cast<std::size_t>(entry)].path, chosen->text());
    }
}

void FrMain::RestoreBackup(const QString& name, const std::filesystem::path& save,
                           const std::filesystem::path& backup, const QString& when) {
    if (!Confirm(
            QStringLiteral("用 %1 的备份替换 %2?替换之前会先备份现在的存档。").arg(when, name))) {
        return;
    }
    const core::Status restored = session_.Restore(save, backup);
    if (!restored) {
        Failed(RestoreError, Utf8(core::SaveErrorText(restored.error())));
        return;
    }
    ui_.FlSave->CatchUp();
    Message(WithNotice(RestoreDone, restored.value()));
    if (session_.IsLoadedFrom(save)) {
        LoadNamed(name);
    }
}

void FrMain::ShowHero() {
    const std::optional<std::int32_t> hero = SelectedHero();
    if (!hero) {
        return;
    }
    // A copy: selecting the side and troop type below stores them back.
    const core::HeroRec rec = session_.Loaded()->Heroes[static_cast<std::size_t>(*hero)];
    for (int row = 0; row < ui_.CbSide->count(); ++row) {
        if (core::SideOfEntry(ui_.CbSide->itemText(row).toStdString()) == rec.Side) {
            ui_.CbSide->setCurrentIndex(row);
            break;
        }
    }
    const auto show = [&rec](NumberBox* box) {
        box->setText(QString::number(core::GetField(rec, box->Field())));
    };
    show(ui_.TxtHp);
    show(ui_.TxtMp);
    // A code the troop table does not know shows no selection and is kept.
    ui_.CbType->setCurrentIndex(rec.Type < names::TroopCount ? rec.Type : -1);
    for (NumberBox* box : {ui_.TxtAtk, ui_.TxtLead, ui_.TxtInte, ui_.TxtLV, ui_.TxtExp}) {
        show(box);
    }
    ClearItemSlots();
    for (std::uint8_t code : rec.Items) {
        auto* slot = new QListWidgetItem(SlotText(code));
        slot->setData(Qt::UserRole, code);
        ui_.LstItem->addItem(slot);
    }
}

void FrMain::CbSideClick(int row) {
    if (row >= 0) {
        session_.SetSide(SelectedHero(), ui_.CbSide->itemText(row).toStdString());
    }
}

void FrMain::CbTypeClick(int position) {
    session_.SetType(SelectedHero(), position);
}

void FrMain::CkSideClick(bool checked) {
    ClearItemSlots();
    const core::Roster* roster = session_.Loaded();
    if (!roster) {
        return;
    }
    if (checked) {
        FillHeroList(core::FilterOwnSide(*roster, heroModel_->Entries()));
    } else {
        FillHeroList(core::BuildHeroList(*roster));
    }
}

void FrMain::BoxLostFocus(NumberBox& box, Qt::FocusReason reason) {
    // A refused value keeps the focus in the box; the click that tried to move
    // it away must not reach its control once the message is closed.
    if (!CommitField(box) && reason == Qt::MouseFocusReason) {
        clickGuard_.DropPendingClick();
    }
}

// Checks, clamps and stores what the user typed; a text shown by ShowHero and
// left alone is the record's own value and is not touched. False when refused.
bool FrMain::CommitField(NumberBox& box) {
    if (!box.isModified()) {
        return true;
    }
    const core::CheckOutcome outcome =
        session_.EnterField(SelectedHero(), box.Field(), box.text().toStdString());
    switch (outcome.status) {
    case core::CheckStatus::NotNumeric:
        RefuseInput(box, NotNumeric);
        return false;
    case core::CheckStatus::OutOfRange:
        RefuseInput(box, OutOfRange);
        return false;
    case core::CheckStatus::Accepted:
        break;
    }
    if (outcome.clamped) {
        box.setText(QString::number(core::RuleOf(box.Field()).maximum));
    }
    box.setModified(false);
    return true;
}

void FrMain::RefuseInput(NumberBox& box, const QString& message) {
    Message(message);
    box.setSelection(0, static_cast<int>(box.text().size()));
    box.setFocus(Qt::OtherFocusReason);
}

void FrMain::LstItemClick() {
    const QListWidgetItem* slot = SelectedSlot();
    if (!slot) {
        return;
    }
    // An empty slot, or a code without a name, has nothing to pick.
    const int code = slot->data(Qt::UserRole).toInt();
    ui_.CbItem->setCurrentIndex(code < static_cast<int>(names::ItemCount) ? code : -1);
    itemPicked_ = false;
}

void FrMain::CmdItemClick() {
    QListWidgetItem* slot = SelectedSlot();
    if (!slot) {
        return;
    }
    const std::optional<std::uint8_t> code =
        session_.ApplyItem(SelectedHero(), static_cast<std::size_t>(ui_.LstItem->row(slot)),
                           ui_.CbItem->currentIndex(), itemPicked_);
    if (code) {
        slot->setText(SlotText(*code));
        slot->setData(Qt::UserRole, *code);
    }
}

std::optional<std::int32_t> FrMain::SelectedHero() const {
    const int row = ui_.CbHero->currentIndex();
    if (!session_.Loaded() || row < 0) {
        return std::nullopt;
    }
    return heroModel_->Entries()[static_cast<std::size_t>(row)].index;
}

// The lists are refilled with nothing selected and no handler run.
void FrMain::FillSideList(const std::vector<std::string>& sides) {
    QStringList entries;
    for (const std::string& side : sides) {
        entries << QString::fromStdString(side);
    }
    const QSignalBlocker quiet(ui_.CbSide);
    sideModel_->setStringList(entries);
    ui_.CbSide->setCurrentIndex(-1);
}

void FrMain::FillHeroList(std::vector<core::HeroEntry> heroes) {
    const QSignalBlocker quiet(ui_.CbHero);
    heroModel_->SetEntries(std::move(heroes));
    ui_.CbHero->setCurrentIndex(-1);
}

void FrMain::ClearItemSlots() {
    ui_.LstItem->clear();
    ui_.CbItem->setCurrentIndex(-1);
    itemPicked_ = false;
}

QListWidgetItem* FrMain::SelectedSlot() const {
    const QList<QListWidgetItem*> selected = ui_.LstItem->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

} // namespace ui
