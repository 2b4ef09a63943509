#include "ui/frmain.h"

#include "core/edit.h"
#include "core/sides.h"
#include "names/names.h"
#include "ui/herolistmodel.h"
#include "ui/layout.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>
#include <algorithm>
#include <filesystem>

// Resources of a static library are registered by hand; outside any namespace.
static void RegisterResources() {
    Q_INIT_RESOURCE(e2sedit);
}

namespace ui {
namespace {

using core::FieldId;

const QString Caption = QStringLiteral("霁川录WIN95版存档修改器");
const QString AppTitle = QStringLiteral("霁川录存档修改器");
const QString SavePattern = QStringLiteral("SAVE*.E2S");
const QString AboutText = QStringLiteral("霁川录WIN95版存档修改器\r\n"
                                         "将修改器放到游戏目录下运行!\r\n"
                                         "注意作好存档的备份工作!");
const QString NoSaveHere = QStringLiteral("没有选择的存档文件,请将修改器放到游戏目录下运行!");
const QString NoSaveSelected = QStringLiteral("没有选择的存档文件,请先选择一个存档文件!");
const QString LoadFailed = QStringLiteral("读取存档出错,请换一个存档读取!");
const QString LoadDone = QStringLiteral("截入存档文件完成!");
const QString SaveDone = QStringLiteral("存盘成功完成!");
const QString SaveError = QStringLiteral("在存盘时出现了以下错误:");
const QString NothingLoaded = QStringLiteral("还没有读取存档");
const QString NoFileSelected = QStringLiteral("存档列表中没有选择文件");
const QString NotNumeric = QStringLiteral("只能输入数字,请检查输入!");
const QString OutOfRange = QStringLiteral("数值超出范围,请检查输入!");
const QString NoItemText = QStringLiteral("无");
const QString UnknownItem = QStringLiteral("未知物品");

// Position of "无" in the item picker.
constexpr int NoItemPosition = static_cast<int>(names::ItemCount) - 1;

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString CreditsText() {
    return QStringLiteral("作者:") + QStringLiteral(E2S_AUTHOR_HANDLE) + "\r\n" +
           QStringLiteral("有问题请访问:") + "\r\n" + "\r\n" +
           QStringLiteral(E2S_SUPPORT_SITE_NAME) + "\r\n" +
           QStringLiteral(E2S_SUPPORT_SITE_ADDRESS);
}

std::filesystem::path ToPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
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

FrMain::FrMain(const QString& saveDir, QWidget* parent) : QDialog(parent) {
    RegisterResources();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(ClientSize);
    // Read as PNG outright: a reader left to guess the format first loads
    // every image plug-in of the system to ask it.
    QIcon icon;
    for (const QString& file :
         {QStringLiteral(":/e2sedit/icon-16.png"), QStringLiteral(":/e2sedit/icon-32.png")}) {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    setWindowIcon(icon);
    Load(saveDir);
}

FrMain::~FrMain() {
    droppingClick_ = droppingRelease_ = false;
    StopDroppingClick();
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

const core::Roster* FrMain::LoadedRoster() const {
    return roster_ ? &*roster_ : nullptr;
}

// Start-up: name tables, caption, zeroed boxes, the save list of the
// program's directory, the two pickers, the credits.
void FrMain::Load(const QString& saveDir) {
    names::InitNames();
    BuildControls(*this);
    FindControls();
    ConnectHandlers();
    setWindowTitle(Caption);
    for (NumberBox* box : boxes_) {
        box->setText(QStringLiteral("0"));
    }
    saveDir_ = saveDir;
    RefreshFileList();
    FillPicker(*CbType, names::TroopNames());
    FillPicker(*CbItem, names::ItemNames());
    LbMSG->setText(CreditsText());
    FlSave->setFocus();
}

void FrMain::FindControls() {
    const auto find = [this](auto*& control, const char* name) {
        control = findChild<std::remove_reference_t<decltype(*control)>*>(QLatin1String(name));
    };
    find(FlSave, "FlSave");
    find(CmdOpen, "CmdOpen");
    find(CmdSave, "CmdSave");
    find(CmdAbout, "CmdAbout");
    find(CmdExit, "CmdExit");
    find(CbHero, "CbHero");
    find(CkSide, "CkSide");
    find(CbSide, "CbSide");
    find(CbType, "CbType");
    find(LstItem, "LstItem");
    find(CbItem, "CbItem");
    find(CmdItem, "CmdItem");
    find(LbMSG, "LbMSG");
    for (NumberBox* box : findChildren<NumberBox*>()) {
        for (std::size_t i = 0; i < core::EditRules.size(); ++i) {
            if (core::EditRules[i].field == box->Field()) {
                boxes_[i] = box;
            }
        }
    }

    heroModel_ = new HeroListModel(this);
    CbHero->setModel(heroModel_);
    sideModel_ = new QStringListModel(this);
    CbSide->setModel(sideModel_);
    CmdSave->setDefault(true);
}

void FrMain::ConnectHandlers() {
    connect(FlSave, &QListWidget::doubleClicked, this, &FrMain::LoadSave);
    FlSave->installEventFilter(this);
    FlSave->viewport()->installEventFilter(this);
    connect(CmdOpen, &QPushButton::clicked, this, &FrMain::LoadSave);
    connect(CmdSave, &QPushButton::clicked, this, &FrMain::WriteSave);
    connect(CmdAbout, &QPushButton::clicked, this, &FrMain::CmdAboutClick);
    connect(CmdExit, &QPushButton::clicked, this, &FrMain::close);
    connect(CbHero, &QComboBox::currentIndexChanged, this, &FrMain::ShowHero);
    connect(CbSide, &QComboBox::currentIndexChanged, this, &FrMain::CbSideClick);
    connect(CbType, &QComboBox::currentIndexChanged, this, &FrMain::CbTypeClick);
    connect(CkSide, &QCheckBox::toggled, this, &FrMain::CkSideClick);
    for (NumberBox* box : boxes_) {
        connect(box, &NumberBox::LostFocus, this,
                [this, box](Qt::FocusReason reason) { BoxLostFocus(*box, reason); });
    }
    connect(LstItem, &QListWidget::itemSelectionChanged, this, &FrMain::LstItemClick);
    connect(LstItem, &QListWidget::itemClicked, this, &FrMain::LstItemClick);
    connect(CbItem, &QComboBox::activated, this, [this] { itemPicked_ = true; });
    connect(CmdItem, &QPushButton::clicked, this, &FrMain::CmdItemClick);
}

bool FrMain::event(QEvent* event) {
    // Coming back to the window, the user sees the saves as they are now.
    if (event->type() == QEvent::WindowActivate) {
        CatchUpFileList();
    }
    return QDialog::event(event);
}

bool FrMain::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (droppingClick_) {
            // The release that ends the press goes too: a list would take it
            // for the end of a click on the row pressed before.
            droppingClick_ = false;
            droppingRelease_ = event->type() != QEvent::Wheel;
            StopDroppingClick();
            return true;
        }
        if (droppingRelease_) {
            // A new press: the release of the dropped one went elsewhere.
            droppingRelease_ = false;
            StopDroppingClick();
        }
        [[fallthrough]];
    case QEvent::MouseButtonRelease:
        if (event->type() == QEvent::MouseButtonRelease && droppingRelease_) {
            droppingRelease_ = false;
            StopDroppingClick();
            return true;
        }
        // Only the left button picks or opens a save.
        if (watched == FlSave->viewport() && event->type() != QEvent::Wheel &&
            static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
            return true;
        }
        break;
    case QEvent::FocusIn:
        if (watched == FlSave) {
            CatchUpFileList(static_cast<QFocusEvent*>(event)->reason());
        }
        break;
    case QEvent::Leave:
        if (watched == FlSave && refreshPending_) {
            RefreshFileList();
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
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

void FrMain::SaveFailed(const QString& cause) {
    Message(SaveError + "\r\n" + cause, QMessageBox::Warning);
}

void FrMain::LoadSave() {
    if (FlSave->count() == 0) {
        Message(NoSaveHere);
        return;
    }
    const std::optional<QString> name = SelectedSaveName();
    if (!name) {
        Message(NoSaveSelected);
        return;
    }
    // Everything is read before anything in the window changes, so a failed
    // load leaves the roster and the lists as they were.
    core::Result<core::Roster> read = core::LoadRoster(SavePath(*name));
    if (!read) {
        Message(LoadFailed, QMessageBox::Warning);
        return;
    }
    roster_ = std::move(read.value());
    loadedSave_ = *name;
    FillSideList(core::BuildSideList(*roster_));
    std::vector<core::HeroEntry> heroes = core::BuildHeroList(*roster_);
    if (CkSide->isChecked()) {
        heroes = core::FilterOwnSide(*roster_, heroes);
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
    if (!roster_) {
        SaveFailed(NothingLoaded);
        return;
    }
    const std::optional<QString> name = SelectedSaveName();
    if (!name) {
        SaveFailed(NoFileSelected);
        return;
    }
    // Only the save the roster came from must still hold what was read.
    const core::SaveTarget target =
        *name == loadedSave_ ? core::SaveTarget::LoadedSave : core::SaveTarget::OtherSave;
    const core::Status saved = core::SaveRoster(SavePath(*name), *roster_, target);
    if (!saved) {
        SaveFailed(QString::fromStdString(saved.error().detail));
        return;
    }
    CatchUpFileList();
    Message(SaveDone);
}

void FrMain::CmdAboutClick() {
    Message(AboutText);
}

void FrMain::ShowHero() {
    const std::optional<std::int32_t> hero = SelectedHero();
    if (!hero) {
        return;
    }
    // A copy: selecting the side and troop type below stores them back.
    const core::HeroRec rec = roster_->Heroes[static_cast<std::size_t>(*hero)];
    for (int row = 0; row < CbSide->count(); ++row) {
        if (core::SideOfEntry(CbSide->itemText(row).toStdString()) == rec.Side) {
            CbSide->setCurrentIndex(row);
            break;
        }
    }
    const auto show = [this, &rec](FieldId field) {
        Box(field).setText(QString::number(core::GetField(rec, field)));
    };
    show(FieldId::Hp);
    show(FieldId::Mp);
    // A code the troop table does not know shows no selection and is kept.
    CbType->setCurrentIndex(rec.Type < names::TroopCount ? rec.Type : -1);
    show(FieldId::Atk);
    show(FieldId::Lead);
    show(FieldId::Inte);
    show(FieldId::LV);
    show(FieldId::Exp);
    ClearItemSlots();
    for (std::uint8_t code : rec.Items) {
        auto* slot = new QListWidgetItem(SlotText(code));
        slot->setData(Qt::UserRole, code);
        LstItem->addItem(slot);
    }
}

void FrMain::CbSideClick(int row) {
    core::HeroRec* rec = SelectedRecord();
    if (row < 0 || !rec) {
        return;
    }
    if (const auto side = core::SideOfEntry(CbSide->itemText(row).toStdString())) {
        rec->Side = *side;
    }
}

void FrMain::CbTypeClick(int position) {
    core::HeroRec* rec = SelectedRecord();
    if (position < 0 || !rec) {
        return;
    }
    rec->Type = static_cast<std::uint8_t>(position);
}

void FrMain::CkSideClick(bool checked) {
    ClearItemSlots();
    if (!roster_) {
        return;
    }
    if (checked) {
        FillHeroList(core::FilterOwnSide(*roster_, heroModel_->Entries()));
    } else {
        FillHeroList(core::BuildHeroList(*roster_));
    }
}

void FrMain::BoxLostFocus(NumberBox& box, Qt::FocusReason reason) {
    // A refused value keeps the focus in the box; the click that tried to move
    // it away must not reach its control once the message is closed.
    if (!CommitField(box) && reason == Qt::MouseFocusReason) {
        DropPendingClick();
    }
}

// Checks, clamps and stores what the user typed; a text shown by ShowHero and
// left alone is the record's own value and is not touched. False when refused.
bool FrMain::CommitField(NumberBox& box) {
    if (!box.isModified()) {
        return true;
    }
    const std::optional<std::int32_t> value = CheckInput(box);
    if (!value) {
        return false;
    }
    box.setModified(false);
    if (core::HeroRec* rec = SelectedRecord()) {
        core::SetField(*rec, box.Field(), *value);
    }
    return true;
}

std::optional<std::int32_t> FrMain::CheckInput(NumberBox& box) {
    const core::EditRule& rule = core::RuleOf(box.Field());
    const core::CheckOutcome outcome = core::CheckValue(box.text().toStdString(), rule);
    switch (outcome.status) {
    case core::CheckStatus::NotNumeric:
        RefuseInput(box, NotNumeric);
        return std::nullopt;
    case core::CheckStatus::OutOfRange:
        RefuseInput(box, OutOfRange);
        return std::nullopt;
    case core::CheckStatus::Accepted:
        break;
    }
    if (outcome.clamped) {
        box.setText(QString::number(rule.maximum));
    }
    return outcome.value;
}

void FrMain::RefuseInput(NumberBox& box, const QString& message) {
    Message(message);
    box.setSelection(0, static_cast<int>(box.text().size()));
    box.setFocus(Qt::OtherFocusReason);
}

// The mouse press that moved the focus is still on its way to its control;
// it is dropped there, before it can press a button or open a list.
void FrMain::DropPendingClick() {
    droppingClick_ = true;
    qApp->installEventFilter(this);
    QMetaObject::invokeMethod(
        this,
        [this] {
            droppingClick_ = false;
            StopDroppingClick();
        },
        Qt::QueuedConnection);
}

// Ends the dropping once neither the press nor its release is to come.
void FrMain::StopDroppingClick() {
    if (!droppingClick_ && !droppingRelease_) {
        qApp->removeEventFilter(this);
    }
}

void FrMain::LstItemClick() {
    const QListWidgetItem* slot = SelectedSlot();
    if (!slot) {
        return;
    }
    // An empty slot, or a code without a name, has nothing to pick.
    const int code = slot->data(Qt::UserRole).toInt();
    CbItem->setCurrentIndex(code < static_cast<int>(names::ItemCount) ? code : -1);
    itemPicked_ = false;
}

void FrMain::CmdItemClick() {
    const int picked = CbItem->currentIndex();
    QListWidgetItem* slot = SelectedSlot();
    core::HeroRec* rec = SelectedRecord();
    if (picked < 0 || !slot || !rec) {
        return;
    }
    // Picking "无" empties the slot. The picker as the slot set it gives the
    // slot's own code back: a file's 225 also shows as "无" and stays 225.
    const int code = picked == NoItemPosition && itemPicked_ ? core::NoItem : picked;
    slot->setText(SlotText(code));
    slot->setData(Qt::UserRole, code);
    for (int i = 0; i < LstItem->count(); ++i) {
        core::SetField(*rec, FieldId::Items, LstItem->item(i)->data(Qt::UserRole).toInt(),
                       static_cast<std::size_t>(i));
    }
}

// A click or double-click acts on the name that was under the pointer when the
// button went down, so the rows never move while the pointer is over the list:
// it is there before any press on it, between the clicks of a double-click,
// and when a click brings the window back. The refresh waits until the
// pointer leaves. The focus that Tab brings has no click on its way.
void FrMain::CatchUpFileList(Qt::FocusReason reason) {
    const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    if (!byKeyboard && (FlSave->underMouse() || reason == Qt::MouseFocusReason)) {
        refreshPending_ = true;
    } else {
        RefreshFileList();
    }
}

// Lists the saves of the directory again when they changed. A refresh never
// changes which save is selected: a selected name whose file has gone stays
// listed, and the command aimed at it reports the failure.
void FrMain::RefreshFileList() {
    refreshPending_ = false;
    QStringList names =
        QDir(saveDir_).entryList({SavePattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    const std::optional<QString> selected = SelectedSaveName();
    if (selected && !names.contains(*selected)) {
        const auto before = [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        };
        names.insert(std::lower_bound(names.begin(), names.end(), *selected, before), *selected);
    }
    QStringList shown;
    for (int i = 0; i < FlSave->count(); ++i) {
        shown << FlSave->item(i)->text();
    }
    if (names == shown) {
        return;
    }
    FlSave->clear();
    FlSave->addItems(names);
    if (selected) {
        FlSave->setCurrentItem(FlSave->findItems(*selected, Qt::MatchExactly).first());
    }
}

std::filesystem::path FrMain::SavePath(const QString& name) const {
    return ToPath(QDir(saveDir_).filePath(name));
}

std::optional<QString> FrMain::SelectedSaveName() const {
    const QList<QListWidgetItem*> selected = FlSave->selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return selected.first()->text();
}

std::optional<std::int32_t> FrMain::SelectedHero() const {
    const int row = CbHero->currentIndex();
    if (!roster_ || row < 0) {
        return std::nullopt;
    }
    return heroModel_->Entries()[static_cast<std::size_t>(row)].index;
}

core::HeroRec* FrMain::SelectedRecord() {
    const std::optional<std::int32_t> hero = SelectedHero();
    return hero ? &roster_->Heroes[static_cast<std::size_t>(*hero)] : nullptr;
}

// The lists are refilled with nothing selected and no handler run.
void FrMain::FillSideList(const std::vector<std::string>& sides) {
    QStringList entries;
    for (const std::string& side : sides) {
        entries << QString::fromStdString(side);
    }
    const QSignalBlocker quiet(CbSide);
    sideModel_->setStringList(entries);
    CbSide->setCurrentIndex(-1);
}

void FrMain::FillHeroList(std::vector<core::HeroEntry> heroes) {
    const QSignalBlocker quiet(CbHero);
    heroModel_->SetEntries(std::move(heroes));
    CbHero->setCurrentIndex(-1);
}

void FrMain::ClearItemSlots() {
    LstItem->clear();
    CbItem->setCurrentIndex(-1);
    itemPicked_ = false;
}

QListWidgetItem* FrMain::SelectedSlot() const {
    const QList<QListWidgetItem*> selected = LstItem->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

NumberBox& FrMain::Box(FieldId field) const {
    for (std::size_t i = 0; i < core::EditRules.size(); ++i) {
        if (core::EditRules[i].field == field) {
            return *boxes_[i];
        }
    }
    return *boxes_[0];
}

} // namespace ui
