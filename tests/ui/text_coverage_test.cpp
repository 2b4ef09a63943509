// Every text the program can show has its glyphs in the font the program
// carries, so that the window looks the same on any system: the captions and
// labels, every message, both name tables and the entries the lists are made
// of.
#include "names/names.h"
#include "tests/ui/harness.h"
#include "tests/ui/message_cases.h"
#include "ui/layout.h"
#include "ui/startup.h"
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>

using uitest::Entries;
using uitest::Harness;
using uitest::Missing;
using uitest::Rows;
using uitest::Utf8;
namespace text = uitest::text;

namespace {

// The glyphs of a line laid out in the window's font, run by run.
QList<QGlyphRun> GlyphRuns(const QString& line) {
    QTextLayout layout(line, ui::WindowFont(ui::CaptionPixels));
    layout.beginLayout();
    layout.createLine().setLineWidth(10000);
    layout.endLayout();
    return layout.glyphRuns();
}

// The lines of the texts that the window would draw, in part, from a font
// other than the embedded one.
QStringList DrawnElsewhere(const QStringList& texts) {
    static const QRegularExpression lineEnds(QStringLiteral("[\r\n]+"));
    QStringList elsewhere;
    for (const QString& text : texts) {
        for (const QString& line : text.split(lineEnds, Qt::SkipEmptyParts)) {
            for (const QGlyphRun& run : GlyphRuns(line)) {
                if (run.rawFont().familyName() != ui::EmbeddedFamily()) {
                    elsewhere << line;
                    break;
                }
            }
        }
    }
    return elsewhere;
}

// The captions of the window and its controls as they stand after start-up.
QStringList Captions(const QWidget& window) {
    QStringList texts{window.windowTitle()};
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        texts << label->text();
    }
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        texts << button->text();
    }
    for (const QGroupBox* frame : window.findChildren<QGroupBox*>()) {
        texts << frame->title();
    }
    return texts;
}

template <typename Table> QStringList TableTexts(const Table& table) {
    QStringList texts;
    for (std::string_view name : table) {
        texts << Utf8(name);
    }
    return texts;
}

// A roster whose lists need every digit and every kind of made entry: sides of
// one and of two digits, generals numbered past ten, and slots holding the
// empty code, named items and codes the name table does not know.
std::vector<std::uint8_t> MadeEntriesSave() {
    std::vector<core::HeroRec> heroes;
    for (std::int32_t i = 0; i < 14; ++i) {
        heroes.push_back(fixture::SampleHero(i));
        heroes.back().Side = i == 12 ? std::uint8_t{12} : static_cast<std::uint8_t>(i % 10);
    }
    heroes[12].Items = {core::NoItem, 0, 225, 230, 226, 254, 33, 34, 99, 167, 189, 200, 46, 7, 8};
    return fixture::MakeSave(heroes);
}

} // namespace

class TextCoverageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowDrawsInEmbeddedFont();
    void covered_data();
    void covered();
    void messagesCovered_data();
    void messagesCovered();
    void otherScriptsFallBack_data();
    void otherScriptsFallBack();
};

void TextCoverageTest::initTestCase() {
    Harness h;
    QVERIFY(h.Open());
    const QRawFont font = uitest::EmbeddedRawFont();
    QVERIFY(font.isValid());
    QCOMPARE(font.familyName(), ui::EmbeddedFamily());
}

// The embedded family is the one the window and the application resolve to,
// whatever the system has installed.
void TextCoverageTest::windowDrawsInEmbeddedFont() {
    Harness h;
    QVERIFY(h.Open());
    QVERIFY(!ui::EmbeddedFamily().isEmpty());
    QCOMPARE(QFontInfo(QApplication::font()).family(), ui::EmbeddedFamily());
    QList<QWidget*> controls = h.Window().findChildren<QWidget*>();
    controls << &h.Window();
    for (const QWidget* control : controls) {
        QVERIFY2(QFontInfo(control->font()).family() == ui::EmbeddedFamily(),
                 qPrintable(control->objectName()));
    }
}

void TextCoverageTest::covered_data() {
    QTest::addColumn<QString>("group");
    for (const char* group : {"captions", "credits", "troop names", "item names", "pickers",
                              "side entries", "hero entries", "item slots", "ASCII"}) {
        QTest::newRow(group) << group;
    }
}

void TextCoverageTest::covered() {
    QFETCH(QString, group);
    Harness h;
    h.Write("SAVE1.E2S", MadeEntriesSave());
    QVERIFY(h.Open());
    QStringList texts;
    if (group == "captions") {
        texts = Captions(h.Window());
        QVERIFY(texts.contains(text::Caption));
        QVERIFY(texts.contains(QStringLiteral("物品修改")));
    } else if (group == "credits") {
        texts << h.Find<QLabel>("LbMSG")->text();
        QVERIFY(texts.first().startsWith(QStringLiteral("作者:")));
    } else if (group == "troop names") {
        texts = TableTexts(names::TroopNames());
        QCOMPARE(texts.size(), 41);
    } else if (group == "item names") {
        texts = TableTexts(names::ItemNames());
        QCOMPARE(texts.size(), 226);
    } else if (group == "pickers") {
        texts = Entries(h.Find<QComboBox>("CbType")) + Entries(h.Find<QComboBox>("CbItem"));
        QCOMPARE(texts.size(), 41 + 226);
    } else if (group == "ASCII") {
        // Numbers, file names of the save list and whatever a user types.
        for (char32_t c = 0x20; c < 0x7F; ++c) {
            texts << QString::fromUcs4(&c, 1);
        }
    } else {
        h.Load("SAVE1.E2S");
        if (group == "side entries") {
            texts = Entries(h.Find<QComboBox>("CbSide"));
            QVERIFY(texts.contains(QStringLiteral("12-敌方")));
            QVERIFY(texts.contains(QStringLiteral("3-敌方")));
            QCOMPARE(texts.first(), QStringLiteral("0-我方"));
        } else if (group == "hero entries") {
            texts = Entries(h.Find<QComboBox>("CbHero"));
            QVERIFY(texts.contains(QStringLiteral("敌方将领12")));
            QVERIFY(texts.contains(QStringLiteral("我方将领10")));
        } else if (group == "item slots") {
            h.Choose(h.Find<QComboBox>("CbHero"), 12);
            texts = Rows(h.Find<QListWidget>("LstItem"));
            QVERIFY(texts.contains(text::UnknownItem + "230"));
            QVERIFY(texts.contains(text::UnknownItem + "254"));
            QVERIFY(texts.contains(text::NoItemText));
        }
    }
    QVERIFY(!texts.isEmpty());
    QCOMPARE(Missing(texts), QString());
    QCOMPARE(DrawnElsewhere(texts), QStringList());
}

void TextCoverageTest::messagesCovered_data() {
    uitest::AddMessageRows();
}

// Each message as the window shows it; an error text of the system's that
// follows a message is left to the system's fonts.
void TextCoverageTest::messagesCovered() {
    QFETCH(int, index);
    const uitest::MessageCase c = uitest::MessageCases()[static_cast<std::size_t>(index)];
    Harness h;
    c.prepare(h);
    QVERIFY(h.Open());
    c.act(h);
    const std::vector<uitest::Shown> shown = h.TakeMessages();
    QVERIFY(!shown.empty());
    QStringList texts{text::AppTitle}; // every box's title
    for (const uitest::Shown& message : shown) {
        texts << message.text;
    }
    QCOMPARE(texts.last(), c.message);
    QCOMPARE(Missing(texts), QString());
    QCOMPARE(DrawnElsewhere(texts), QStringList());
}

void TextCoverageTest::otherScriptsFallBack_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("writingSystem");
    QTest::newRow("Korean file name") << "SAVE세이브.E2S" << int(QFontDatabase::Korean);
    QTest::newRow("traditional characters") << "存檔.E2S" << int(QFontDatabase::TraditionalChinese);
    QTest::newRow("kana") << "セーブ1.E2S" << int(QFontDatabase::Japanese);
    QTest::newRow("Cyrillic error text") << "Нет такого файла" << int(QFontDatabase::Cyrillic);
}

// What the embedded font lacks, a file name in another script or a system
// error text, comes from the system's fonts rather than as empty boxes.
void TextCoverageTest::otherScriptsFallBack() {
    QFETCH(QString, text);
    QFETCH(int, writingSystem);
    Harness h;
    QVERIFY(h.Open());
    QStringList others =
        QFontDatabase::families(static_cast<QFontDatabase::WritingSystem>(writingSystem));
    others.removeAll(ui::EmbeddedFamily());
    if (others.isEmpty()) {
        QSKIP("the system has no font for this script");
    }
    QStringList families;
    for (const QGlyphRun& run : GlyphRuns(text)) {
        families << run.rawFont().familyName();
        for (const quint32 glyph : run.glyphIndexes()) {
            QVERIFY2(glyph != 0, qPrintable(run.rawFont().familyName()));
        }
    }
    QVERIFY2(families.size() > 1 || !families.contains(ui::EmbeddedFamily()),
             qPrintable(families.join(", ")));
}

QTEST_MAIN(TextCoverageTest)
#include "text_coverage_test.moc"
