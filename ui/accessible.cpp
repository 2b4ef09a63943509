#include "ui/accessible.h"

#include "ui/texts.h"
#include "ui/widgets.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QListWidget>
#include <utility>

namespace ui {
namespace {

AccessibleEventSink eventSink = nullptr;

void Tell(QAccessibleEvent& event) {
    if (eventSink) {
        eventSink(&event);
    } else {
        QAccessible::updateAccessibility(&event);
    }
}

// A control whose text is one line and also its value.
class ShownTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    ShownTextAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override {
        return type == QAccessible::Value ? Shown() : QAccessibleWidget::text(type);
    }

    QString text(int startOffset, int endOffset) const override {
        if (startOffset < 0 || endOffset < startOffset) {
            return {};
        }
        return Shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Shown().size()); }
    // The text has no attributes: it is one run. A run of no characters
    // would make a screen reader stop reading at that offset.
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

protected:
    virtual QString Shown() const = 0;
};

// A drop-down that takes no typing. It is named by its label, like any input
// control; its current entry is its value and the text it shows, whole and
// selected while it has the focus, as the box draws it. The list it opens
// stays its one child, as Qt exposes it.
class DropDownAccessible : public ShownTextAccessible {
public:
    explicit DropDownAccessible(QComboBox* box) : ShownTextAccessible(box, QAccessible::ComboBox) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = Box()->view()->isVisible();
        return state;
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == Box()->view() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
        } else if (Box()->view()->isVisible()) {
            Box()->hidePopup();
        } else {
            Box()->showPopup();
        }
    }

    int selectionCount() const override {
        return Box()->hasFocus() && characterCount() > 0 ? 1 : 0;
    }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = selectionIndex == 0 && selectionCount() == 1 ? characterCount() : 0;
    }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}

private:
    QString Shown() const override { return Box()->currentText(); }
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

// A number box: its number is its value and its text, selection and caret as
// the line edit has them.
class NumberBoxAccessible : public ShownTextAccessible, public QAccessibleEditableTextInterface {
public:
    explicit NumberBoxAccessible(NumberBox* box)
        : ShownTextAccessible(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return ShownTextAccessible::interface_cast(type);
    }
    // A value set by a screen reader (AT-SPI's setTextContents) or a
    // voice-control tool (UI Automation's SetValue) is an edit like the others.
    void setText(QAccessible::Text type, const QString& text) override {
        if (type == QAccessible::Value) {
            replaceText(0, characterCount(), text);
        } else {
            QAccessibleWidget::setText(type, text);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.selectableText = true;
        state.readOnly = Box()->isReadOnly();
        return state;
    }

    int selectionCount() const override { return Box()->hasSelectedText() ? 1 : 0; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && Box()->hasSelectedText()) {
            *startOffset = Box()->selectionStart();
            *endOffset = Box()->selectionEnd();
        }
    }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) {
            Box()->deselect();
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0) {
            Box()->setSelection(startOffset, endOffset - startOffset);
        }
    }
    int cursorPosition() const override { return Box()->cursorPosition(); }
    void setCursorPosition(int position) override { Box()->setCursorPosition(position); }
    // The text stands centred in the box.
    QRect characterRect(int offset) const override {
        const QString all = Box()->text();
        if (offset < 0 || offset >= all.size()) {
            return {};
        }
        const QFontMetrics metrics(Box()->font());
        const QRect area = Box()->contentsRect();
        const int left = area.left() + (area.width() - metrics.horizontalAdvance(all)) / 2 +
                         metrics.horizontalAdvance(all.left(offset));
        const QRect glyph(left, area.top() + (area.height() - metrics.height()) / 2,
                          metrics.horizontalAdvance(all.at(offset)), metrics.height());
        return {Box()->mapToGlobal(glyph.topLeft()), glyph.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Box()->cursorPositionAt(Box()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int) override { Box()->setCursorPosition(startIndex); }

    void deleteText(int startOffset, int endOffset) override {
        replaceText(startOffset, endOffset, {});
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    // An edit through an assistive tool is the user's, made as typing over the
    // range would make it: the box's own check refuses what typing could not
    // enter, and the box is left modified, so that leaving it or Enter checks,
    // clamps and stores the value. The box takes the focus first, as a click
    // into it would; an edit is dropped when the box cannot have it (the box
    // left before holds a value it refuses).
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        NumberBox* box = Box();
        if (startOffset < 0 || endOffset < startOffset || endOffset > box->text().size()) {
            return;
        }
        if (box->window()->focusWidget() != box) {
            box->setFocus(Qt::OtherFocusReason);
            if (box->window()->focusWidget() != box) {
                return;
            }
        }
        box->setSelection(startOffset, endOffset - startOffset);
        box->insert(text);
    }

private:
    QString Shown() const override { return Box()->text(); }
    NumberBox* Box() const { return static_cast<NumberBox*>(widget()); }
};

// Qt's factory of accessible interfaces: the window's own for its drop-downs
// and number boxes, nothing (Qt's own) for every other object.
QAccessibleInterface* InterfaceOfControl(const QString& className, QObject* object) {
    if (!object || className != QLatin1String(object->metaObject()->className())) {
        return nullptr;
    }
    if (auto* box = qobject_cast<QComboBox*>(object); box && !box->isEditable()) {
        return new DropDownAccessible(box);
    }
    if (auto* box = qobject_cast<NumberBox*>(object)) {
        return new NumberBoxAccessible(box);
    }
    return nullptr;
}

// A change of entry is told as a change of the box's text. The new entry
// goes in first: it is the selected text of the focused box, so a screen
// reader speaks it, and the entry it replaces then leaves after it. The
// lists are refilled without signals; the entry a screen reader last read is
// taken afresh whenever the box gets the focus.
class EntryTeller : public QObject {
public:
    explicit EntryTeller(QComboBox& box) : QObject(&box), box_(box), shown_(box.currentText()) {
        box.installEventFilter(this);
        connect(&box, &QComboBox::currentIndexChanged, this, &EntryTeller::TellEntry);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            shown_ = box_.currentText();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void TellEntry() {
        const QString now = box_.currentText();
        const QString before = std::exchange(shown_, now);
        if (now == before) {
            return;
        }
        if (!now.isEmpty()) {
            QAccessibleTextInsertEvent inserted(&box_, 0, now);
            Tell(inserted);
        }
        if (!before.isEmpty()) {
            QAccessibleTextRemoveEvent removed(&box_, static_cast<int>(now.size()), before);
            Tell(removed);
        }
    }

    QComboBox& box_;
    QString shown_;
};

// Names each slot by its number and item, "物品 3: 中药", whenever a slot is
// added or its text replaced.
void NameSlots(QListWidget& list) {
    const auto name = [&list](int first, int last) {
        for (int row = first; row <= last; ++row) {
            QListWidgetItem* slot = list.item(row);
            if (!slot) {
                continue;
            }
            const QString wanted = texts::SlotName(row + 1, slot->text());
            if (slot->data(Qt::AccessibleTextRole).toString() != wanted) {
                slot->setData(Qt::AccessibleTextRole, wanted);
            }
        }
    };
    QAbstractItemModel* model = list.model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &list,
                     [name](const QModelIndex&, int first, int last) { name(first, last); });
    QObject::connect(model, &QAbstractItemModel::dataChanged, &list,
                     [name](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QList<int>& roles) {
                         if (roles.isEmpty() || roles.contains(Qt::DisplayRole)) {
                             name(topLeft.row(), bottomRight.row());
                         }
                     });
}

// When a list gets the focus, a screen reader hears the list and then its
// current row, as it does when the user moves through the rows. The row is
// told after the focus has settled on the list.
class CurrentRowTeller : public QObject {
public:
    explicit CurrentRowTeller(QListWidget& list) : QObject(&list), list_(list) {
        list.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && !pending_) {
            pending_ = true;
            QMetaObject::invokeMethod(this, &CurrentRowTeller::TellCurrentRow,
                                      Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void TellCurrentRow() {
        pending_ = false;
        const QModelIndex current = list_.currentIndex();
        if (!list_.hasFocus() || !current.isValid()) {
            return;
        }
        QAccessibleEvent focus(&list_, QAccessible::Focus);
        focus.setChild(current.row());
        Tell(focus);
    }

    QListWidget& list_;
    bool pending_ = false;
};

} // namespace

void SetAccessibleEventSink(AccessibleEventSink sink) {
    eventSink = sink;
}

void InstallAccessibleInterfaces() {
    QAccessible::installFactory(InterfaceOfControl);
}

void MakeAccessible(QWidget& window) {
    for (QComboBox* box : window.findChildren<QComboBox*>()) {
        new EntryTeller(*box);
    }
    for (QListWidget* list : window.findChildren<QListWidget*>()) {
        new CurrentRowTeller(*list);
    }
    if (auto* itemList = window.findChild<QListWidget*>(QStringLiteral("LstItem"))) {
        NameSlots(*itemList);
    }
}

} // namespace ui
