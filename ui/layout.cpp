#include "ui/layout.h"

#include "core/format/edit.h"
#include "ui/accessible.h"
#include "ui/savelist.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <type_traits>

// Resources of a static library are registered by hand; outside any namespace.
static void RegisterResources() {
    Q_INIT_RESOURCE(e2sedit);
}

namespace ui {
namespace {

// Each control the handlers use goes into a member of its own type.
constexpr bool SlotFitsKind(const ControlSpec& row) {
    switch (row.kind) {
    case Kind::Frame:
    case Kind::Label:
        return std::holds_alternative<std::monostate>(row.slot);
    case Kind::FileList:
        return std::holds_alternative<Slot<SaveList>>(row.slot);
    case Kind::Button:
        return std::holds_alternative<Slot<QPushButton>>(row.slot);
    case Kind::DropDown:
        return std::holds_alternative<Slot<QComboBox>>(row.slot);
    case Kind::CheckBox:
        return std::holds_alternative<Slot<QCheckBox>>(row.slot);
    case Kind::TextBox:
        return std::holds_alternative<Slot<NumberBox>>(row.slot);
    case Kind::ItemList:
        return std::holds_alternative<Slot<QListWidget>>(row.slot);
    case Kind::Credits:
        return std::holds_alternative<Slot<QLabel>>(row.slot);
    }
    return false;
}
static_assert(std::ranges::all_of(Controls, SlotFitsKind));

// No two controls go into one member.
constexpr bool EachSlotOnce() {
    for (std::size_t i = 0; i < std::size(Controls); ++i) {
        for (std::size_t j = i + 1; j < std::size(Controls); ++j) {
            if (Controls[i].slot.index() != 0 && Controls[i].slot == Controls[j].slot) {
                return false;
            }
        }
    }
    return true;
}
static_assert(EachSlotOnce());

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Keeps the control's left edge and vertical centre from the table and gives
// it the height its text needs, at least the table's.
void FitHeight(QWidget& control, const QRect& cell, int width) {
    const int height = std::max(cell.height(), control.sizeHint().height());
    control.setGeometry(cell.left(), cell.top() + (cell.height() - height) / 2, width, height);
}

void SetUpList(QListWidget& list) {
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setUniformItemSizes(true);
}

void SetUpItemList(QListWidget& list, const QRect& cell) {
    SetUpList(list);
    list.setViewMode(QListView::ListMode);
    list.setFlow(QListView::TopToBottom);
    list.setWrapping(true);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int frame = list.frameWidth();
    list.setGridSize(
        {(cell.width() - 2 * frame) / ItemColumns, (cell.height() - 2 * frame) / ItemRows});
}

void SetUpDropDown(QComboBox& box, QStyle& style) {
    box.setStyle(&style);
    box.setEditable(false);
    box.setFont(WindowFont(CompactPixels));
    // Sized by the table; never measure every entry of a long list.
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Rows of one height, so that opening a list of a million generals
    // measures only the rows it shows. Given a style and a font, the box has
    // already built its own popup list, a QListView; a second list would only
    // add to the start-up.
    auto* rows = qobject_cast<QListView*>(box.view());
    if (rows == nullptr) {
        rows = new QListView(&box);
        box.setView(rows);
    }
    rows->setUniformItemSizes(true);
}

QWidget* Make(const ControlSpec& row, QWidget& parent, QStyle& style) {
    const QString caption = Text(row.caption);
    switch (row.kind) {
    case Kind::Frame: {
        // Styled before it is titled, so the title is measured once.
        auto* frame = new QGroupBox(&parent);
        frame->setStyle(&style);
        frame->setTitle(caption);
        // Named outright: a frame without a name is called by the title of
        // the frame around it.
        frame->setAccessibleName(caption);
        return frame;
    }
    case Kind::FileList: {
        auto* list = new SaveList(&parent);
        SetUpList(*list);
        return list;
    }
    case Kind::Button:
        return new QPushButton(caption, &parent);
    case Kind::Label:
        return new QLabel(caption, &parent);
    case Kind::DropDown: {
        auto* box = new DropDown(&parent);
        SetUpDropDown(*box, style);
        return box;
    }
    case Kind::CheckBox:
        return new QCheckBox(caption, &parent);
    case Kind::TextBox: {
        return new NumberBox(*row.field, core::RuleOf(*row.field).maxChars, &parent);
    }
    case Kind::ItemList: {
        auto* list = new PickList(&parent);
        SetUpItemList(*list, row.geometry);
        return list;
    }
    case Kind::Credits: {
        auto* label = new CreditsLabel(&parent);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setFont(WindowFont(CreditsPixels));
        return label;
    }
    }
    return nullptr;
}

void Place(QWidget& control, const ControlSpec& row) {
    switch (row.kind) {
    case Kind::Label:
        FitHeight(control, row.geometry, control.sizeHint().width());
        break;
    case Kind::CheckBox:
        FitHeight(control, row.geometry, row.geometry.width());
        break;
    default:
        control.setGeometry(row.geometry);
        break;
    }
}

void Keep(WindowControls& controls, const ControlSlot& slot, QWidget* control) {
    std::visit(
        [&](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                using Control = std::remove_reference_t<decltype(*(controls.*member))>;
                controls.*member = static_cast<Control*>(control);
            }
        },
        slot);
}

} // namespace

std::array<NumberBox*, BoxCount> NumberBoxes(const WindowControls& controls) {
    std::array<NumberBox*, BoxCount> boxes{};
    auto box = boxes.begin();
    for (const ControlSpec& row : Controls) {
        if (row.kind == Kind::TextBox) {
            *box++ = controls.*std::get<Slot<NumberBox>>(row.slot);
        }
    }
    return boxes;
}

void SetUpWindow(QWidget& window) {
    RegisterResources();
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    window.setFixedSize(ClientSize);
    // Read as PNG outright: a reader left to guess the format first loads
    // every image plug-in of the system to ask it.
    QIcon icon;
    for (const QString& file :
         {QStringLiteral(":/e2sedit/icon-16.png"), QStringLiteral(":/e2sedit/icon-32.png")}) {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    window.setWindowIcon(icon);
}

void PlaceCentred(QWidget& window) {
    const QRect area = window.screen()->availableGeometry();
    // The frame's size is known once the system has made the window.
    const QSize frame = window.frameGeometry().size();
    const auto start = [](int first, int length, int outer) {
        return first + std::max(0, (length - outer) / 2);
    };
    window.move(start(area.left(), area.width(), frame.width()),
                start(area.top(), area.height(), frame.height()));
}

WindowControls BuildControls(QWidget& window) {
    InstallAccessibleInterfaces();
    auto* windowStyle = new WindowStyle;
    windowStyle->setParent(&window);
    window.setFont(WindowFont(CaptionPixels));

    WindowControls controls;
    QHash<QString, QWidget*> built;
    for (const ControlSpec& row : Controls) {
        QWidget* parent = row.container.empty() ? &window : built.value(Text(row.container));
        QWidget* control = Make(row, *parent, *windowStyle);
        control->setObjectName(Text(row.name));
        if (!row.accessibleName.empty()) {
            control->setAccessibleName(Text(row.accessibleName));
        }
        Place(*control, row);
        built.insert(control->objectName(), control);
        Keep(controls, row.slot, control);
    }

    // Each label names the control that a screen reader announces by its caption.
    for (const ControlSpec& row : Controls) {
        if (row.kind != Kind::Label) {
            continue;
        }
        for (const ControlSpec& target : Controls) {
            if (target.accessibleName == row.caption) {
                static_cast<QLabel*>(built.value(Text(row.name)))
                    ->setBuddy(built.value(Text(target.name)));
            }
        }
    }

    for (std::size_t i = 1; i < FocusOrder.size(); ++i) {
        QWidget::setTabOrder(built.value(Text(FocusOrder[i - 1])),
                             built.value(Text(FocusOrder[i])));
    }
    MakeAccessible(window);
    return controls;
}

} // namespace ui
