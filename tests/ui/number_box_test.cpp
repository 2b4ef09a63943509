// A number box as the user feeds it from elsewhere: a line pasted with its
// line break, and the box's own menu opened over a value it would refuse.
#include "names/names.h"
#include "tests/ui/harness.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QTimer>

using core::FieldId;
using uitest::Harness;
namespace text = uitest::text;

namespace {

constexpr int Chosen = 2; // the general the tests edit: the third of the list

} // namespace

class NumberBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void pasteTakesFirstLine_data();
    void pasteTakesFirstLine();

private:
    const core::HeroRec& Edited() const { return h_->Window().LoadedRoster()->Heroes[Chosen]; }
    std::unique_ptr<Harness> h_;
};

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

void NumberBoxTest::pasteTakesFirstLine_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("caret"); // -1: the whole text selected
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    const int atk = static_cast<int>(FieldId::Atk);
    const int hp = static_cast<int>(FieldId::Hp);
    const core::HeroRec rec = fixture::SampleHero(Chosen);
    const QString atkShown = QString::number(rec.Atk);
    const QString hpShown = QString::number(rec.Hp);
    QTest::newRow("line feed") << "TxtAtk" << atk << -1 << "99\n"
                               << "99" << 99;
    QTest::newRow("CR LF") << "TxtAtk" << atk << -1 << "99\r\n"
                           << "99" << 99;
    QTest::newRow("first of several lines") << "TxtHp" << hp << -1 << "-500\r\n12\r\n"
                                            << "-500" << -500;
    QTest::newRow("a full line") << "TxtAtk" << atk << -1 << "255\r\n"
                                 << "255" << 255;
    // Pasted at the caret: what stood after it stays, and the value is
    // checked as typed (402 is clamped).
    QTest::newRow("inside the number") << "TxtAtk" << atk << 1 << "0\r\n"
                                       << atkShown.left(1) + "0" + atkShown.mid(1) << 255;
    // Longer than the box takes, even without the break: nothing changes.
    QTest::newRow("line too long") << "TxtAtk" << atk << -1 << "1234\n" << atkShown << int(rec.Atk);
    QTest::newRow("line too long for stamina") << "TxtHp" << hp << -1 << "123456\r\n"
                                               << hpShown << int(rec.Hp);
}

// A line copied with its line break, pasted with Ctrl+V, is the line alone:
// the box shows it, leaving the box stores it without a refusal.
void NumberBoxTest::pasteTakesFirstLine() {
    QFETCH(QString, box);
    QFETCH(int, field);
    QFETCH(int, caret);
    QFETCH(QString, clipboard);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    auto* edit = h_->Find<QLineEdit>(box.toLatin1().constData());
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

QTEST_MAIN(NumberBoxTest)
#include "number_box_test.moc"
