#include "ui/frmain.h"

#include "core/backups/backup.h"
#include "core/files/system.h"
#include "core/format/edit.h"
#include "core/texts/texts.h"
#include "names/names.h"
#include "ui/herolistmodel.h"
#include "ui/item_text.h"
#include "ui/restore_window.h"
#include "ui/savelist.h"
#include "ui/texts.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace ui {
namespace {

using core::FieldId;

// Every text the window shows a player is its catalog's.
using namespace texts;

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A file name as the save list shows it.
QString PathText(const std::filesystem::path& path) {
    return QString::fromStdU16String(core::sys::Utf16Of(path));
}

// A success the player must still hear more of (a file left behind) says so
// on a line of its own below the usual text.
QString WithNotice(const QString& done, const core::Done& outcome) {
    return outcome.notice.empty() ? done : done + "\r\n" + Utf8(core::NoticeText(outcome.notice));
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
    : FrMain(core::SaveDirsOf(core::sys::PathOfUtf16(saveDir.toStdU16String())), parent) {}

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
    MessageBox box(icon, AppTitle, text, QMessageBox::Ok, this);
    box.exec();
}

void FrMain::SetConfirmHandler(ConfirmHandler handler) {
    confirmHandler_ = std::move(handler);
}

void FrMain::SetAskHandler(AskHandler handler) {
    askHandler_ = std::move(handler);
}

bool FrMain::ShowQuestionBox(const Question& question) {
    MessageBox box(question.icon, AppTitle, question.text, QMessageBox::NoButton, this);
    QPushButton* accept = box.addButton(question.accept, QMessageBox::AcceptRole);
    QPushButton* decline = box.addButton(question.decline, QMessageBox::RejectRole);
    box.setDefaultButton(decline);
    box.setEscapeButton(decline);
    box.exec();
    return box.clickedButton() == accept;
}

void FrMain::SetMenuRunner(MenuRunner runner) {
    menuRunner_ = std::move(runner);
}

void FrMain::SetRestoreRunner(RestoreRunner runner) {
    restoreRunner_ = std::move(runner);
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
    for (NumberBox* box : NumberBoxes(ui_)) {
        box->setText(QStringLiteral("0"));
    }
    ui_.FlSave->SetDirectories(std::move(saveDirs));
    FillPicker(*ui_.CbType, names::TroopNames());
    FillPicker(*ui_.CbItem, names::ItemNames());
    ui_.LbMSG->setText(Credits());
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
    for (NumberBox* box : NumberBoxes(ui_)) {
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

void FrMain::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!std::exchange(placed_, true)) {
        PlaceCentred(*this);
        placedFrame_ = frameGeometry().size();
        placedClient_ = geometry().topLeft();
    }
}

// An X window manager tells the size of its frame only once it has framed
// the window, after it is shown: the window is centred again then, title bar
// and all, unless the user has already moved it.
bool FrMain::event(QEvent* event) {
    const QEvent::Type type = event->type();
    if (placedFrame_ && (type == QEvent::Paint || type == QEvent::Move) &&
        frameGeometry().size() != *placedFrame_) {
        placedFrame_.reset();
        if (geometry().topLeft() == placedClient_) {
            QMetaObject::invokeMethod(
                this, [this] { PlaceCentred(*this); }, Qt::QueuedConnection);
        }
    }
    return QDialog::event(event);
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
    MessageBox box(QMessageBox::Question, AppTitle, text, QMessageBox::Ok | QMessageBox::Cancel,
                   this);
    box.button(QMessageBox::Ok)->setText(OkText);
    box.button(QMessageBox::Cancel)->setText(CancelText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

bool FrMain::Ask(const Question& question) {
    return askHandler_ ? askHandler_(question) : ShowQuestionBox(question);
}

QAction* FrMain::RunMenu(QMenu& menu, QPoint at) {
    return menuRunner_ ? menuRunner_(menu, at) : menu.exec(at);
}

bool FrMain::RunRestoreWindow(RestoreWindow& window) {
    return restoreRunner_ ? restoreRunner_(window) : window.exec() == QDialog::Accepted;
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

bool FrMain::LoadNamed(const QString& name) {
    // Everything is read before anything in the window changes, so a failed
    // load leaves the roster and the lists as they were.
    if (!session_.LoadListed(ui_.FlSave->EntryOf(name))) {
        Message(LoadFailed, QMessageBox::Warning);
        return false;
    }
    ShowRoster();
    Message(LoadDone);
    return true;
}

// The side and hero lists of the roster as a load builds them, nothing chosen.
void FrMain::ShowRoster() {
    const core::Roster& roster = *session_.Loaded();
    FillSideList(core::BuildSideList(roster));
    std::vector<core::HeroEntry> heroes = core::BuildHeroList(roster);
    if (ui_.CkSide->isChecked()) {
        heroes = core::FilterOwnSide(roster, heroes);
    }
    FillHeroList(std::move(heroes));
    ClearItemSlots();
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
        if (session_.OffersReread(saved.error())) {
            RereadWithEdits();
        } else {
            SaveFailed(Utf8(core::SaveErrorText(saved.error())));
        }
        return;
    }
    ui_.FlSave->CatchUp();
    Message(WithNotice(SaveDone, saved.value()));
}

// The game saved while the window held edits: with the player's word the save
// is read again and his edits put on it. Nothing is written until he saves.
void FrMain::RereadWithEdits() {
    if (!Ask({ChangedAsk, QMessageBox::Warning, RereadText, CancelText})) {
        return;
    }
    const std::optional<std::int32_t> hero = SelectedHero();
    const core::Result<core::CarryCounts> carried = session_.Reread();
    if (!carried) {
        Message(LoadFailed, QMessageBox::Warning);
        return;
    }
    ShowRoster();
    ChooseHero(hero);
    const core::CarryCounts& counts = carried.value();
    Message(CarriedText(counts.carried, counts.alsoChanged, counts.lost));
}

void FrMain::CmdAboutClick() {
    Message(About);
}

// The menu of one save, by name, and of the saves whose files are gone but
// whose backups stay: each entry opens the restore window, for that save as
// the list named it when the menu opened, or for the gone saves. On the
// list's empty part (no name) there is only the gone saves' entry; with no
// gone save either, no menu opens. It changes no selection and loads
// nothing. Opened by a key, its first entry is active, as a keyboard user
// expects.
void FrMain::FlSaveMenu(const QString& name, QPoint at, bool byKey) {
    const bool anyGone = !core::Session::GoneSaves(ui_.FlSave->Directories()).empty();
    if (name.isEmpty() && !anyGone) {
        return;
    }
    MenuStyle look;
    QMenu menu(this);
    menu.setStyle(&look);
    menu.setAccessibleName(name.isEmpty() ? GoneEntry : name);
    const QAction* restore = name.isEmpty() ? nullptr : menu.addAction(RestoreMenuEntry);
    const QAction* gone = anyGone ? menu.addAction(GoneMenuEntry) : nullptr;
    if (byKey) {
        // Once the menu is up, as the first Down makes it.
        connect(&menu, &QMenu::aboutToShow, &menu, [&menu] {
            QTimer::singleShot(0, &menu, [&menu] {
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                QCoreApplication::sendEvent(&menu, &down);
            });
        });
    }
    const QAction* chosen = RunMenu(menu, at);
    if (chosen && chosen == restore) {
        RestoreWindow window(name, BackupsToRestore(ui_.FlSave->EntryOf(name)), this);
        if (RunRestoreWindow(window) && window.Chosen()) {
            const BackupRow& row = *window.Chosen();
            RestoreBackup(name, row.save.path, row.backup, row.when);
        }
    } else if (chosen && chosen == gone) {
        RestoreWindow window(GoneSavesToRestore(ui_.FlSave->Directories()), this);
        if (RunRestoreWindow(window) && window.Chosen()) {
            const BackupRow& row = *window.Chosen();
            RestoreGone(row.save, row.backup, row.when);
        }
    }
}

// A save whose file is gone is made anew from the backup chosen: there is
// nothing to back up first, and no file another program could have left in
// its place is replaced.
void FrMain::RestoreGone(const core::SaveEntry& save, const std::filesystem::path& backup,
                         const QString& when) {
    if (!Confirm(RestoreGoneQuestion(when, PathText(save.name)))) {
        return;
    }
    const core::Status made = session_.RestoreAnew(save, backup);
    if (!made) {
        Failed(RestoreError, Utf8(core::RestoreErrorText(made.error())));
        return;
    }
    ui_.FlSave->CatchUp();
    Message(WithNotice(RestoreDone, made.value()));
}

// Restoring the loaded save loads it again, dropping the window's edits: the
// question says so when there are any.
void FrMain::RestoreBackup(const QString& name, const std::filesystem::path& save,
                           const std::filesystem::path& backup, const QString& when) {
    const core::RestoreEffect effect = session_.EffectOfRestore(save, HoldsTypedValue());
    const QString question = RestoreQuestion(when, name);
    if (!Confirm(effect.dropsEdits ? question + "\r\n" + EditsLost : question)) {
        return;
    }
    const core::Status restored = session_.Restore(ui_.FlSave->EntryOf(name), backup);
    if (!restored) {
        Failed(RestoreError, Utf8(core::RestoreErrorText(restored.error())));
        return;
    }
    ui_.FlSave->CatchUp();
    Message(WithNotice(RestoreDone, restored.value()));
    if (effect.reloads) {
        LoadAgain(name);
    }
}

// The general chosen stays chosen.
void FrMain::LoadAgain(const QString& name) {
    const std::optional<std::int32_t> hero = SelectedHero();
    if (LoadNamed(name)) {
        ChooseHero(hero);
    }
}

// A value typed into a box and not yet entered into the roster.
bool FrMain::HoldsTypedValue() const {
    return std::ranges::any_of(NumberBoxes(ui_), &NumberBox::isModified);
}

// Chooses the general of that roster index when the hero list shows it.
void FrMain::ChooseHero(std::optional<std::int32_t> hero) {
    const std::vector<core::HeroEntry>& entries = heroModel_->Entries();
    const auto shown = std::find_if(entries.begin(), entries.end(),
                                    [hero](const core::HeroEntry& e) { return e.index == hero; });
    if (hero && shown != entries.end()) {
        ui_.CbHero->setCurrentIndex(static_cast<int>(shown - entries.begin()));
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
    for (NumberBox* box : NumberBoxes(ui_)) {
        box->setText(QString::number(core::GetField(rec, box->Field())));
    }
    // A code the troop table does not know shows no selection and is kept.
    const std::optional<std::size_t> troop = core::TroopEntryOf(rec.Type, names::TroopCount);
    ui_.CbType->setCurrentIndex(troop ? static_cast<int>(*troop) : -1);
    ClearItemSlots();
    for (std::uint8_t code : rec.Items) {
        auto* slot = new QListWidgetItem(ItemText(code));
        slot->setData(Qt::UserRole, code);
        ui_.LstItem->addItem(slot);
    }
}

void FrMain::CbSideClick(int row) {
    if (row < 0) {
        return;
    }
    // An entry without a side number changes nothing.
    if (const auto side = core::SideOfEntry(ui_.CbSide->itemText(row).toStdString())) {
        session_.SetSide(SelectedHero(), *side);
    }
}

// A position of the type picker is the troop type's code.
void FrMain::CbTypeClick(int position) {
    if (position >= 0) {
        session_.SetType(SelectedHero(), static_cast<std::uint8_t>(position));
    }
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
    const auto code = static_cast<std::uint8_t>(slot->data(Qt::UserRole).toUInt());
    const std::optional<std::size_t> entry = core::PickerEntryOf(code, names::ItemCount);
    ui_.CbItem->setCurrentIndex(entry ? static_cast<int>(*entry) : -1);
    itemPicked_ = false;
}

void FrMain::CmdItemClick() {
    QListWidgetItem* slot = SelectedSlot();
    if (!slot) {
        return;
    }
    const std::optional<std::uint8_t> code =
        core::CodeOfPickerEntry(ui_.CbItem->currentIndex(), itemPicked_, names::ItemCount);
    if (code && session_.ApplyItem(SelectedHero(), static_cast<std::size_t>(ui_.LstItem->row(slot)),
                                   *code)) {
        slot->setText(ItemText(*code));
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
