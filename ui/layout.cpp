#include "ui/layout.h"

#include "core/edit.h"
#include "ui/accessible.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>

namespace ui {
namespace {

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
        auto* list = new QListWidget(&parent);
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
        auto* list = new QListWidget(&parent);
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

} // namespace

void BuildControls(QWidget& window) {
    InstallAccessibleInterfaces();
    auto* windowStyle = new WindowStyle;
    windowStyle->setParent(&window);
    window.setFont(WindowFont(CaptionPixels));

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
}

} // namespace ui
