// The texts that Qt supplies itself, the button of every message box and the
// menus Qt opens on the window's controls, read in Simplified Chinese and are
// drawn in the window's own font, which holds all their characters.
#include "tests/ui/harness.h"
#include "tests/ui/message_cases.h"
#include "ui/startup.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using uitest::Harness;
using uitest::Missing;

namespace {

// A text as Qt shows it, less what may stay Latin: the key names after the tab
// of a menu entry ("撤消(&U)\tCtrl+Z") and the underlined access letter.
// Returns the text unchanged where what follows the tab names no keys.
QString WithoutKeysAndAccessLetter(const QString& text) {
    QString shown = text;
    if (const qsizetype tab = shown.indexOf(QLatin1Char('\t')); tab >= 0) {
        const QString keys = shown.mid(tab + 1);
        const QKeySequence sequence(keys, QKeySequence::NativeText);
        if (sequence.isEmpty() || sequence.toString(QKeySequence::NativeText) != keys) {
            return text;
        }
        shown.truncate(tab);
    }
    shown.remove(QRegularExpression(QStringLiteral(R"(\(&[A-Za-z0-9]\))")));
    shown.remove(QRegularExpression(QStringLiteral("&(?=[A-Za-z0-9])")));
    return shown;
}

// The texts of those that hold a Latin letter once the allowed parts are out.
QStringList English(const QStringList& texts) {
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    QStringList english;
    for (const QString& text : texts) {
        if (WithoutKeysAndAccessLetter(text).contains(latin)) {
            english << text;
        }
    }
    return english;
}

bool InWindowFont(const QWidget* widget) {
    return QFontInfo(widget->font()).family() == ui::EmbeddedFamily();
}

// The texts of a menu's entries, those of its submenus included.
QStringList MenuTexts(const QMenu& menu) {
    QStringList texts{menu.title()};
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            continue;
        }
        texts << action->text();
        if (action->menu() != nullptr) {
            texts << MenuTexts(*action->menu());
        }
    }
    texts.removeAll(QString());
    return texts;
}

// One message box as it was on screen.
struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons; // what Qt supplied
    bool inWindowFont;
    qreal deviceWidth; // in the screen's own pixels
};

// The width a frame needs to show a title whole, in the screen's own pixels:
// the system draws the frame at the screen's scale, whatever scale Qt draws
// the box at. Windows 10 and openbox's default theme draw the title in a bold
// face of 12 px at 96 dpi; beside it openbox puts the icon and three buttons,
// 113 px of the frame's width.
int TitleNeeds(const QString& title) {
    QFont font = ui::WindowFont(12);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + 113;
}

} // namespace

class QtTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allowedLatin_data();
    void allowedLatin();
    void messageBoxes_data();
    void messageBoxes();
    void contextMenus_data();
    void contextMenus();
};

// The check itself: what it lets through and what it catches.
void QtTextsTest::allowedLatin_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese with its access letter") << "撤消(&U)" << false;
    QTest::newRow("Chinese with key names") << "撤消(&U)\tCtrl+Z" << false;
    QTest::newRow("Chinese alone") << "确定" << false;
    QTest::newRow("English") << "OK" << true;
    QTest::newRow("English with its access letter") << "&Undo" << true;
    QTest::newRow("English with key names") << "Select All\tCtrl+A" << true;
    QTest::newRow("Chinese with English after a tab") << "全选\tSelect everything" << true;
    QTest::newRow("Chinese and an English word") << "关于 Qt" << true;
}

void QtTextsTest::allowedLatin() {
    QFETCH(QString, text);
    QFETCH(bool, english);
    QCOMPARE(English({text}).isEmpty(), !english);
}

void QtTextsTest::messageBoxes_data() {
    uitest::AddMessageRows();
}

// Every message in its real modal box, closed with Enter once it is up; the
// box is wide enough for its title at every scale. CTest runs it at the
// scales 1, 1.5 and 2.
void QtTextsTest::messageBoxes() {
    QFETCH(int, index);
    const uitest::MessageCase c = uitest::MessageCases()[static_cast<std::size_t>(index)];
    Harness h;
    c.prepare(h);
    QVERIFY(h.Open());
    std::vector<Box> shown;
    h.Window().SetMessageHandler([&](const QString& text, QMessageBox::Icon icon) {
        // Runs inside the box's own event loop.
        QTimer::singleShot(0, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            Box seen{box->windowTitle(), box->text(),
                     box->icon(),        {},
                     InWindowFont(box),  box->frameGeometry().width() * box->devicePixelRatioF()};
            for (const QAbstractButton* button : box->buttons()) {
                seen.buttons << button->text();
                seen.inWindowFont = seen.inWindowFont && InWindowFont(button);
            }
            shown.push_back(seen);
            QTest::keyClick(box, Qt::Key_Enter);
        });
        h.Window().ShowMessageBox(text, icon);
        // A window manager gives the window back its activation.
        h.Window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.Window()));
    });
    c.act(h);

    QVERIFY(!shown.empty());
    QCOMPARE(shown.back().text, c.message);
    for (const Box& box : shown) {
        QCOMPARE(box.title, uitest::text::AppTitle);
        QCOMPARE(box.buttons.size(), 1);
        QCOMPARE(WithoutKeysAndAccessLetter(box.buttons.first()), QStringLiteral("确定"));
        QCOMPARE(English(box.buttons), QStringList());
        QVERIFY(box.inWindowFont);
        QCOMPARE(Missing(box.buttons), QString());
        QVERIFY2(box.deviceWidth >= TitleNeeds(box.title),
                 qPrintable(QStringLiteral("%1 px wide, the title needs %2")
                                .arg(box.deviceWidth)
                                .arg(TitleNeeds(box.title))));
    }
}

void QtTextsTest::contextMenus_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<QString>("entry");
    QTest::newRow("number box, mouse") << "TxtAtk" << false << "全选";
    QTest::newRow("number box, menu key") << "TxtHp" << true << "复制(&C)";
    QTest::newRow("save list's scroll bar") << "FlSave" << false << "滚动至此";
}

// The menu Qt opens on a control, read while it is open and then closed.
void QtTextsTest::contextMenus() {
    QFETCH(QString, control);
    QFETCH(bool, byKeyboard);
    QFETCH(QString, entry);
    Harness h;
    // Enough saves that the list scrolls.
    for (int i = 0; i < 40; ++i) {
        h.Write("SAVE" + std::to_string(i) + ".E2S", fixture::MakeSampleSave(4));
    }
    QVERIFY(h.Open());
    h.Load("SAVE0.E2S");
    h.TakeMessages();

    QWidget* target = h.Find(control.toLatin1());
    if (auto* list = qobject_cast<QListWidget*>(target)) {
        target = list->verticalScrollBar();
        QVERIFY(target->isVisible());
    }
    QStringList texts;
    bool inWindowFont = false;
    // Read as soon as it is open; a menu that runs its own loop is read inside it.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            reader.stop();
            texts = MenuTexts(*menu);
            inWindowFont = InWindowFont(menu);
            menu->close();
        }
    });
    reader.start(10);
    if (byKeyboard) {
        // The system reports the menu key as a request for the focused
        // control's menu; the offscreen platform has no keyboard to do so.
        target->setFocus();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, target->rect().center(),
                                  target->mapToGlobal(target->rect().center()));
        QApplication::sendEvent(QApplication::focusWidget(), &request);
    } else {
        // Through the window, which turns the right click into the request.
        QTest::mouseClick(h.Window().windowHandle(), Qt::RightButton, {},
                          target->mapTo(&h.Window(), target->rect().center()));
    }
    QTRY_VERIFY(!texts.isEmpty());

    QStringList labels;
    for (const QString& text : texts) {
        labels << text.section(QLatin1Char('\t'), 0, 0);
    }
    QVERIFY2(labels.contains(entry), qPrintable(texts.join(" | ")));
    QCOMPARE(English(texts), QStringList());
    QVERIFY(inWindowFont);
    QCOMPARE(Missing(texts), QString());
}

QTEST_MAIN(QtTextsTest)
#include "qt_texts_test.moc"
