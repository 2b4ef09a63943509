// A number box as the user sees and feeds it: the widest values it shows
// measured with the glyph widths a Windows user gets, a line pasted with its
// line break, and the box's own menu opened over a value it would refuse.
#include "names/names.h"
#include "tests/ui/harness.h"
#include "ui/layout.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <fstream>

using core::FieldId;
using uitest::Harness;
namespace text = uitest::text;

namespace {

constexpr int Chosen = 2; // the general the tests edit: the third of the list

// Whether the text stands whole inside the box's frame in the box's font: the
// cursor at either end, centred text showing both its ends (a box paints
// before it knows its scrolling).
bool ShownWhole(QLineEdit& box) {
    const auto cursorAt = [&box](int position) {
        box.setCursorPosition(position);
        box.repaint();
        return box.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int first = cursorAt(0);
    const int last = cursorAt(static_cast<int>(box.text().size()));
    return first >= 1 && last <= box.width() - 2 &&
           last - first == box.fontMetrics().horizontalAdvance(box.text());
}

} // namespace

class NumberBoxTest : public QObject {
    Q_OBJECT

public:
    static void initMain();

private Q_SLOTS:
    void init();
    void cleanup();
    void widestValuesFit_data();
    void widestValuesFit();
    void pasteTakesFirstLine_data();
    void pasteTakesFirstLine();
    void menuOverRefusedText_data();
    void menuOverRefusedText();

private:
    const core::HeroRec& Edited() const { return h_->Window().LoadedRoster()->Heroes[Chosen]; }
    std::unique_ptr<Harness> h_;
};

// FreeType rounds every glyph to whole pixels under full hinting, as Windows
// draws the window's text; the system's own setting (slight hinting on
// Debian) keeps fractional widths, under which a text a pixel too wide for
// its box still seems to fit. The setting is the fonts' configuration, read
// when the application starts.
void NumberBoxTest::initMain() {
#ifndef Q_OS_WIN
    static const fixture::TempDir dir;
    const std::filesystem::path file = dir / "fonts.conf";
    std::ofstream(file) << R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="font">
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintfull</const></edit>
  </match>
</fontconfig>
)";
    qputenv("FONTCONFIG_FILE", QByteArray::fromStdString(file.string()));
#endif
}

void NumberBoxTest::init() {
    names::InitNames();
    h_ = std::make_unique<Harness>();
    h_->Write("SAVE1.E2S", fixture::MakeSampleSave(4));
    QVERIFY(h_->Open());
    h_->Load("SAVE1.E2S");
    h_->Choose(h_->Find<QComboBox>("CbHero"), Chosen);
    h_->TakeMessages();
}

void NumberBoxTest::cleanup() {
    h_.reset();
}

void NumberBoxTest::widestValuesFit_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("fits");
    const QStringList byteValues{"255", "188", "-5"};
    const QStringList wordValues{"-32768", "32767", "-1000", "10000", "-4E4"};
    for (const uitest::NumberBoxRow& box : uitest::NumberBoxRows()) {
        for (const QString& value : box.OneByte() ? byteValues : wordValues) {
            QTest::newRow(box.name + " " + value.toLatin1()) << QString(box.name) << value << true;
        }
    }
    // Wider than any size the box goes down to: shown at the smallest.
    QTest::newRow("TxtHp 2147483647") << "TxtHp"
                                      << "2147483647" << false;
}

// A value the box shows (the record's, or what the user typed) stands whole
// in it, at the largest size that fits: a pixel larger would cut it.
void NumberBoxTest::widestValuesFit() {
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(bool, fits);
    auto* edit = h_->Find<QLineEdit>(box.toLatin1().constData());
    edit->setText(value);
    QCOMPARE(edit->text(), value);
#ifndef Q_OS_WIN
    // Full hinting is in force: a digit is a whole number of pixels wide.
    const qreal digit = QFontMetricsF(edit->font()).horizontalAdvance(QLatin1Char('0'));
    QCOMPARE(digit, std::round(digit));
#endif
    const int pixels = edit->fontInfo().pixelSize();
    const int smallest = ui::CompactPixels - 3;
    if (!fits) {
        QCOMPARE(pixels, smallest);
        return;
    }
    QVERIFY(pixels >= smallest && pixels <= ui::CompactPixels);
    QVERIFY2(ShownWhole(*edit), qPrintable(QStringLiteral("%1 px").arg(pixels)));
    if (pixels < ui::CompactPixels) {
        edit->setFont(ui::WindowFont(pixels + 1));
        QVERIFY2(!ShownWhole(*edit), qPrintable(QStringLiteral("fits at %1 px").arg(pixels + 1)));
    }
}

void NumberBoxTest::pasteTakesFirstLine_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("caret"); // -1: the whole text selected
    // The text the program shows in the box first; empty for the record's own.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    const int atk = static_cast<int>(FieldId::Atk);
    const int hp = static_cast<int>(FieldId::Hp);
    const core::HeroRec rec = fixture::SampleHero(Chosen);
    const QString atkShown = QString::number(rec.Atk);
    const QString hpShown = QString::number(rec.Hp);
    QTest::newRow("line feed") << "TxtAtk" << atk << -1 << ""
                               << "99\n"
                               << "99" << 99;
    QTest::newRow("CR LF") << "TxtAtk" << atk << -1 << ""
                           << "99\r\n"
                           << "99" << 99;
    QTest::newRow("first of several lines") << "TxtHp" << hp << -1 << ""
                                            << "-500\r\n12\r\n"
                                            << "-500" << -500;
    QTest::newRow("a full line") << "TxtAtk" << atk << -1 << ""
                                 << "255\r\n"
                                 << "255" << 255;
    // Pasted at the caret: what stood after it stays, and the value is
    // checked as typed (402 is clamped).
    QTest::newRow("inside the number") << "TxtAtk" << atk << 1 << ""
                                       << "0\r\n"
                                       << atkShown.left(1) + "0" + atkShown.mid(1) << 255;
    // Longer than the box takes: the paste is cut to the box's length, as a
    // length-limited box takes it, and checked and clamped as typed.
    QTest::newRow("line too long") << "TxtAtk" << atk << -1 << ""
                                   << "1234\n"
                                   << "123" << 123;
    QTest::newRow("line too long for stamina") << "TxtHp" << hp << -1 << ""
                                               << "123456\r\n"
                                               << "12345" << 1000;
    QTest::newRow("too long without a break") << "TxtHp" << hp << -1 << ""
                                              << "1000000"
                                              << "10000" << 1000;
    // At the caret, only as much of the paste as the box has room for.
    // A value shown longer than the box takes (-20000 in five characters)
    // gives way to a paste of just the box's length.
    QTest::newRow("the box's length over a longer value shown") << "TxtHp" << hp << -1 << "-20000"
                                                                << "-1000"
                                                                << "-1000" << -1000;
    // Over a value shown at just the box's length: the paste is cut as over
    // any other.
    QTest::newRow("too long over a value of the box's length") << "TxtAtk" << atk << -1 << "255"
                                                               << "1234"
                                                               << "123" << 123;
    QTest::newRow("too long inside the number")
        << "TxtAtk" << atk << 1 << ""
        << "99" << atkShown.left(1) + "9" + atkShown.mid(1) << 255;
}

// A line copied with its line break, pasted with Ctrl+V, is the line alone:
// the box shows it, leaving the box stores it without a refusal.
void NumberBoxTest::pasteTakesFirstLine() {
    QFETCH(QString, box);
    QFETCH(int, field);
    QFETCH(int, caret);
    QFETCH(QString, before);
    QFETCH(QString, clipboard);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    auto* edit = h_->Find<QLineEdit>(box.toLatin1().constData());
    if (!before.isEmpty()) {
        edit->setText(before);
    }
    h_->Click(edit);
    if (caret < 0) {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    } else {
        edit->setCursorPosition(caret);
    }
    QApplication::clipboard()->setText(clipboard);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), shown);
    h_->Key(Qt::Key_Tab);
    QVERIFY(h_->TakeMessages().empty());
    QVERIFY(QApplication::focusWidget() != edit);
    QCOMPARE(core::GetField(Edited(), static_cast<FieldId>(field)), stored);
}

void NumberBoxTest::menuOverRefusedText_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("right click") << false;
    QTest::newRow("menu key") << true;
}

// The box's own menu, opened while it holds a text it would refuse, opens
// and shows no refusal: the focus goes to the menu, not to another control.
// The text is checked when the user leaves the box.
void NumberBoxTest::menuOverRefusedText() {
    QFETCH(bool, byKeyboard);
    auto* edit = h_->Find<QLineEdit>("TxtAtk");
    h_->Type(edit, QStringLiteral("abc"));
    bool opened = false;
    std::vector<uitest::Shown> whileOpen;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            reader.stop();
            opened = !menu->actions().isEmpty();
            whileOpen = h_->TakeMessages();
            menu->close();
        }
    });
    reader.start(10);
    if (byKeyboard) {
        QContextMenuEvent request(QContextMenuEvent::Keyboard, edit->rect().center(),
                                  edit->mapToGlobal(edit->rect().center()));
        QApplication::sendEvent(edit, &request);
    } else {
        QTest::mouseClick(h_->Window().windowHandle(), Qt::RightButton, {},
                          edit->mapTo(&h_->Window(), edit->rect().center()));
    }
    QTRY_VERIFY(opened);
    QVERIFY(whileOpen.empty());
    h_->SettleAfterPopup();
    QVERIFY(h_->TakeMessages().empty());
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->text(), QStringLiteral("abc"));

    h_->Key(Qt::Key_Tab);
    QCOMPARE(h_->TakeMessages(),
             (std::vector<uitest::Shown>{{text::NotNumeric, QMessageBox::Information}}));
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(core::GetField(Edited(), FieldId::Atk), fixture::SampleHero(Chosen).Atk);
}

QTEST_MAIN(NumberBoxTest)
#include "number_box_test.moc"
