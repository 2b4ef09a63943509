#include "ui/widgets.h"

#include "ui/layout.h"
#include "ui/startup.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QFont>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextLayout>
#include <QValidator>
#include <algorithm>
#include <qdrawutil.h>
#include <utility>

namespace ui {
namespace {

constexpr int ArrowWidth = 13;
// A list of up to this many entries is measured whole when it opens. Only the
// hero list of a large roster is longer; its entries grow wider down the list,
// with the number of digits of their index, and it is measured at both ends.
constexpr int MeasuredRows = 1000;
constexpr int TitleIndent = 6;
// Beside a frame's title: the icon and three buttons of the title bar with
// their margins, at 96 dpi a little more than openbox's default theme takes
// and than Windows 10 takes for a message box.
constexpr int TitleBarRoom = 128;

bool IsLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

// Limits what the user types or pastes to the box's number of characters;
// text set by the program is taken as it is. Of a pasted text the box takes
// the first line, as a single-line box of the system does: the box never
// holds a line break, so one can only have come with the text just put in,
// which ends at the cursor, and from that break to the cursor the text goes.
// Of a text put in that is too long, the box takes as much as it has room
// for, as a length-limited box of the system does: the end of what was put
// in goes. A key with no room left changes nothing.
class LengthLimit : public QValidator {
public:
    LengthLimit(QLineEdit& box, int maxChars) : QValidator(&box), box_(box), maxChars_(maxChars) {
        connect(&box, &QLineEdit::textChanged, this,
                [this](const QString& text) { shown_ = text; });
    }
    State validate(QString& input, int& cursor) const override {
        const auto lineBreak = std::find_if(input.cbegin(), input.cend(), IsLineBreak);
        bool cut = lineBreak != input.cend();
        if (cut) {
            const auto first = static_cast<int>(lineBreak - input.cbegin());
            input = input.left(first) + (cursor > first ? input.mid(cursor) : QString());
            cursor = first;
        }
        if (input.size() > maxChars_) {
            // Only the user's edit is cut, and only when the text before it
            // fitted: then all the excess lies in what was just put in.
            if (!box_.isUndoAvailable() || shown_.size() > maxChars_) {
                return Invalid;
            }
            const auto excess = static_cast<int>(input.size()) - maxChars_;
            input.remove(cursor - excess, excess);
            cursor -= excess;
            if (input == shown_) {
                return Invalid;
            }
            cut = true;
        }
        trimmed_ = trimmed_ || cut;
        return Acceptable;
    }
    // Whether a text put in was cut since the last call. The line edit then
    // starts its record of edits afresh and forgets that the user changed
    // the text.
    bool TakeTrimmed() { return std::exchange(trimmed_, false); }

private:
    const QLineEdit& box_;
    int maxChars_;
    // The box's text before the edit being validated.
    QString shown_;
    mutable bool trimmed_ = false;
};

} // namespace

QFont WindowFont(int pixels) {
    // One family: given a list, every new size of the font would also ask for
    // the faces that fill in missing characters straight away; given one, that
    // waits until a character is missing (a file name in another script, a
    // system error text), and the program's own texts miss none.
    QFont font;
    font.setFamilies({EmbeddedFamily()});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

NumberBox::NumberBox(core::NumberField field, int maxChars, QWidget* parent)
    : QLineEdit(parent), field_(field) {
    auto* limit = new LengthLimit(*this, maxChars);
    setValidator(limit);
    setAlignment(Qt::AlignCenter);
    // The line edit's own two-pixel inner margin would cost "255" its room.
    setTextMargins(-2, 0, -2, 0);
    connect(this, &QLineEdit::textChanged, this, &NumberBox::FitText);
    // A paste cut to its first line or to the box's length is the user's
    // edit like any other.
    connect(this, &QLineEdit::textEdited, this, [this, limit] {
        if (limit->TakeTrimmed()) {
            setModified(true);
        }
    });
    FitText();
}

// A value as long as -32768 is shown smaller rather than cut: a pixel smaller
// where glyphs keep their fractional widths, two where the font engine rounds
// each digit up to whole pixels (FreeType's full hinting, as on Windows).
void NumberBox::FitText() {
    // The frame, a pixel of bearing on each side (the inner margins are
    // cancelled), and the pixel the line edit adds to every text's width.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int room = width() - 2 * frame - 3;
    constexpr int smallest = CompactPixels - 3;
    QFont font = WindowFont(CompactPixels);
    while (font.pixelSize() > smallest && QFontMetrics(font).horizontalAdvance(text()) > room) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    setFont(font);
}

void NumberBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // The window losing activation, or a popup of the box itself, is no move
    // to another control.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        Q_EMIT LostFocus(reason);
    }
}

// The box sets its own size as it is shown and whenever its layout changes;
// it is widened after that.
bool MessageBox::event(QEvent* event) {
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) {
        QFont title = WindowFont(CaptionPixels);
        title.setBold(true);
        const int needed = QFontMetrics(title).horizontalAdvance(windowTitle()) + TitleBarRoom;
        if (width() < needed) {
            setFixedWidth(needed);
        }
    }
    return handled;
}

// The focus asks for the first row to make current when there is none.
QModelIndex PickList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (!currentIndex().isValid()) {
        if (action == MoveNext || count() == 0) {
            return {};
        }
        if (action == MoveEnd) {
            return indexFromItem(item(count() - 1));
        }
    }
    return QListWidget::moveCursor(action, modifiers);
}

void DropDown::showPopup() {
    QAbstractItemView* rows = view();
    int widest = 0;
    const auto measure = [&](int first, int last) {
        for (int row = first; row < last; ++row) {
            const QModelIndex entry = model()->index(row, modelColumn(), rootModelIndex());
            widest = std::max(widest, rows->sizeHintForIndex(entry).width());
        }
    };
    const int entries = count();
    if (entries <= MeasuredRows) {
        measure(0, entries);
    } else {
        measure(0, MeasuredRows / 2);
        measure(entries - MeasuredRows / 2, entries);
    }
    const int scrollBar =
        entries > maxVisibleItems() ? rows->verticalScrollBar()->sizeHint().width() : 0;
    rows->setMinimumWidth(widest + 2 * rows->frameWidth() + scrollBar);
    QComboBox::showPopup();
}

WindowStyle::WindowStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int WindowStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    if (hint == SH_ComboBox_Popup) {
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect WindowStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl sub, const QWidget* widget) const {
    const QRect box = option->rect;
    if (control == CC_ComboBox) {
        if (sub == SC_ComboBoxArrow) {
            return {box.right() - ArrowWidth + 1, box.top(), ArrowWidth, box.height()};
        }
        if (sub == SC_ComboBoxEditField) {
            return {box.left() + 1, box.top() + 2, box.width() - ArrowWidth - 2, box.height() - 4};
        }
    }
    if (control == CC_GroupBox) {
        const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        const QFontMetrics& metrics = option->fontMetrics;
        const QRect title(box.left() + TitleIndent, box.top(),
                          metrics.horizontalAdvance(group ? group->text : QString()) + 2,
                          metrics.height());
        if (sub == SC_GroupBoxLabel) {
            return title;
        }
        if (sub == SC_GroupBoxFrame) {
            return box.adjusted(0, title.height() / 2, 0, 0);
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

void WindowStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !group) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // An etched line round the frame, broken where the title stands.
    const QRect title = subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
    const QRect frame = subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget);
    painter->save();
    painter->setClipRegion(QRegion(option->rect) - QRegion(title));
    qDrawShadeRect(painter, frame, group->palette, true, 1, 0);
    painter->restore();
    drawItemText(painter, title, Qt::AlignCenter | Qt::TextHideMnemonic, group->palette,
                 (group->state & State_Enabled) != 0, group->text, QPalette::WindowText);
}

MenuStyle::MenuStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int MenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
    if (hint == SH_Menu_AllowActiveAndDisabled) {
        return 1;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int CreditsLabel::LinePitch() const {
    return fontInfo().pixelSize() + 3;
}

template <typename Visit> int CreditsLabel::ForEachLine(Visit visit) const {
    QString all = text();
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    int row = 0;
    for (const QString& paragraph : all.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(contentsRect().width());
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            visit(layout.lineAt(i), row++);
        }
        // An empty paragraph still takes its line.
        row += layout.lineCount() == 0 ? 1 : 0;
    }
    return row;
}

int CreditsLabel::LineCount() const {
    return ForEachLine([](const QTextLine&, int) {});
}

void CreditsLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    const int pitch = LinePitch();
    ForEachLine([&](const QTextLine& line, int row) {
        // Each line's glyphs centred in its share of the height.
        const qreal top = area.top() + row * pitch - (line.height() - pitch) / 2;
        line.draw(&painter, QPointF(area.left(), top - line.y()));
    });
}

} // namespace ui
