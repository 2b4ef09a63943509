#pragma once

#include "core/format/edit.h"
#include "core/format/record.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProxyStyle>

class QFont;

namespace ui {

// The window's text font: the face embedded in the program, the same on
// every system; characters it lacks come from the system's fonts.
QFont WindowFont(int pixels);

// A text box for one number field of a general. Typing is limited to the
// field's number of characters, and so is pasting, which takes the first
// line of a text cut to the room left; a value shown from the record is shown
// whole (-20000 in a five-character box). It reports a loss of focus only
// when the focus moves to another control of the window, after the box has
// finished its own focus-out work (so that a selection made in response
// stays).
class NumberBox : public QLineEdit {
    Q_OBJECT
public:
    NumberBox(core::NumberField field, int maxChars, QWidget* parent);
    core::NumberField Field() const { return field_; }

Q_SIGNALS:
    void LostFocus(Qt::FocusReason reason);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void FitText();
    core::NumberField field_;
};

// A message box at least as wide as its title needs: the system draws the
// title in its own font beside the frame's icon and buttons, and cuts short a
// title that has too little room. The room is taken in the box's own
// pixels, which at a scale above 1 is more than the frame needs.
class MessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent* event) override;
};

// A list whose rows are picked with the keys or a click. It keeps no current
// row until a key or a click picks one (the focus alone makes none current),
// so that the first Down or Home picks the first row, End the last, and any
// other key the first.
class PickList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};

// A drop-down list. The closed box keeps the size the layout gives it; the
// list it opens is as wide as its widest entry needs, so that a troop name of
// four characters is shown whole under a 61-pixel box.
class DropDown : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override;
};

// The look of frames and drop-down lists, on top of Fusion. A frame's title
// sits on its top line, so that controls placed just below the title clear
// the line. A drop-down list opens below its box with a bounded number of
// rows (so that opening a list of a million generals lays out only the rows
// it shows), and its narrow arrow leaves room for a four-character troop name
// in a 61-pixel box.
class WindowStyle : public QProxyStyle {
public:
    WindowStyle();
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
};

// The look of the context menus: Fusion's, with a disabled entry that the
// keys reach like any other, so that a screen reader reads it too.
class MenuStyle : public QProxyStyle {
public:
    MenuStyle();
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

// A label whose lines stand a little closer than the font's own spacing, so
// that the five lines of the credits fit their box at a legible size. Lines
// break at CR LF or LF and wrap at the box's width.
class CreditsLabel : public QLabel {
public:
    using QLabel::QLabel;
    int LinePitch() const;
    // The number of lines the text takes at the box's width.
    int LineCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Calls visit(line, row) for each line; returns the number of lines.
    template <typename Visit> int ForEachLine(Visit visit) const;
};

} // namespace ui
