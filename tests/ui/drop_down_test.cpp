// The lists the drop-downs open: each shows its entries whole, however narrow
// its closed box is. CTest runs this suite at the scales 1, 1.5 and 2.
#include "names/names.h"
#include "tests/ui/harness.h"
#include "ui/layout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <algorithm>

using uitest::Harness;

namespace {

// Sides of one, two and three digits, so that "255-敌方" is listed.
std::vector<core::HeroRec> Roster(std::int32_t count) {
    std::vector<core::HeroRec> heroes;
    const std::array<std::uint8_t, 4> sides{0, 7, 42, 255};
    for (std::int32_t i = 0; i < count; ++i) {
        heroes.push_back(fixture::SampleHero(i));
        heroes.back().Side = sides[static_cast<std::size_t>(i) % sides.size()];
    }
    return heroes;
}

QRect TableGeometry(const QString& name) {
    for (const ui::ControlSpec& row : ui::Controls) {
        if (QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size())) == name) {
            return row.geometry;
        }
    }
    return {};
}

} // namespace

class DropDownTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { names::InitNames(); }
    void listShowsEntriesWhole_data();
    void listShowsEntriesWhole();
};

void DropDownTest::listShowsEntriesWhole_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("generals");
    QTest::newRow("troop types") << "CbType" << 5;
    QTest::newRow("sides") << "CbSide" << 5;
    QTest::newRow("item names") << "CbItem" << 5;
    QTest::newRow("generals") << "CbHero" << 5;
    // More generals than the list measures one by one.
    QTest::newRow("a large roster") << "CbHero" << 20000;
}

// Opened, the list is at least as wide as its widest entry: every row has
// the room its text needs, so no name is cut to "连...兵". The closed box
// keeps the size and place the layout gives it.
void DropDownTest::listShowsEntriesWhole() {
    QFETCH(QString, control);
    QFETCH(int, generals);
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSave(Roster(generals)));
    QVERIFY(h.Open());
    h.Load("SAVE1.E2S");
    h.TakeMessages();
    h.Choose(h.Find<QComboBox>("CbHero"), 1);
    auto* box = h.Find<QComboBox>(control.toLatin1().constData());
    QVERIFY(box->count() > 1);
    const QRect closed = TableGeometry(control);
    QCOMPARE(box->geometry(), closed);

    h.Click(box);
    QAbstractItemView* view = box->view();
    QTRY_VERIFY(view->isVisible());
    if (const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR"); !scale.isEmpty()) {
        QCOMPARE(view->devicePixelRatioF(), scale.toDouble());
    }
    const QFontMetrics metrics(view->font());
    QString widest;
    for (const QString& entry : uitest::Entries(box)) {
        if (metrics.horizontalAdvance(entry) > metrics.horizontalAdvance(widest)) {
            widest = entry;
        }
    }
    const int room = view->viewport()->width();
    QVERIFY2(metrics.horizontalAdvance(widest) < room,
             qPrintable(QStringLiteral("%1: %2 px in %3 px")
                            .arg(widest)
                            .arg(metrics.horizontalAdvance(widest))
                            .arg(room)));
    // The room the list's own rows ask for, text and margins, row by row.
    for (int row = 0; row < box->count(); ++row) {
        const QModelIndex index = view->model()->index(row, box->modelColumn());
        const int wanted = view->sizeHintForIndex(index).width();
        if (wanted > room) {
            QFAIL(qPrintable(QStringLiteral("%1 wants %2 px, has %3 px")
                                 .arg(box->itemText(row))
                                 .arg(wanted)
                                 .arg(room)));
        }
    }
    // It opens under the box, from its left edge, inside the screen.
    const QWidget* popup = view->window();
    QCOMPARE(popup->geometry().left(), box->mapToGlobal(QPoint(0, 0)).x());
    QVERIFY(box->screen()->geometry().contains(popup->geometry()));

    QTest::keyClick(view, Qt::Key_Escape);
    h.SettleAfterPopup();
    QVERIFY(!view->isVisible());
    QCOMPARE(box->geometry(), closed);
}

QTEST_MAIN(DropDownTest)
#include "drop_down_test.moc"
