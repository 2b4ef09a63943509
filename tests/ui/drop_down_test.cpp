// The lists the drop-downs open: each shows its entries whole, however narrow
// its closed box is. CTest runs this suite at the scales 1, 1.5 and 2.
#include "names/names.h"
#include "tests/ui/harness.h"
#include "ui/layout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

using uitest::Harness;

namespace {

// Sides of one, two and three digits, so that "255-敌方" is listed; or with
// `sides`, that many sides of three digits, taken by the generals in turn.
std::vector<core::HeroRec> Roster(std::int32_t count, int sides) {
    std::vector<core::HeroRec> heroes;
    const std::array<std::uint8_t, 4> mixed{0, 7, 42, 255};
    for (std::int32_t i = 0; i < count; ++i) {
        heroes.push_back(fixture::SampleHero(i));
        heroes.back().Side = sides > 0 ? static_cast<std::uint8_t>(100 + i % sides)
                                       : mixed[static_cast<std::size_t>(i) % mixed.size()];
    }
    return heroes;
}

// The rows a drop-down list shows before it scrolls.
int ListRows() {
    return QComboBox().maxVisibleItems();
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
    QTest::addColumn<int>("sides"); // 0: sides of one, two and three digits
    QTest::newRow("troop types") << "CbType" << 5 << 0;
    QTest::newRow("sides") << "CbSide" << 5 << 0;
    QTest::newRow("item names") << "CbItem" << 5 << 0;
    QTest::newRow("generals") << "CbHero" << 5 << 0;
    // More generals than the list measures one by one.
    QTest::newRow("a large roster") << "CbHero" << 20000 << 0;
    // Just as many sides as the list shows, and one more, which scrolls.
    // The save's last record is not counted: one general more than sides.
    QTest::newRow("sides that just fit the list") << "CbSide" << ListRows() + 1 << ListRows();
    QTest::newRow("a side more than the list shows")
        << "CbSide" << ListRows() + 2 << ListRows() + 1;
}

// Opened, the list is at least as wide as its widest entry: every row has
// the room its text needs, so no name is cut to "连...兵". The closed box
// keeps the size and place the layout gives it.
void DropDownTest::listShowsEntriesWhole() {
    QFETCH(QString, control);
    QFETCH(int, generals);
    QFETCH(int, sides);
    Harness h;
    h.Write("SAVE1.E2S", fixture::MakeSave(Roster(generals, sides)));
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
    // No wider than the box or than its rows need, with a scroll bar only
    // where the list scrolls.
    const QWidget* popup = view->window();
    const bool scrolls = box->count() > box->maxVisibleItems();
    QCOMPARE(view->verticalScrollBar()->isVisible(), scrolls);
    int needed = 0;
    for (int row = 0; row < box->count(); ++row) {
        needed = std::max(
            needed, view->sizeHintForIndex(view->model()->index(row, box->modelColumn())).width());
    }
    // The list's frame and scroll bar, and the frame of the popup round it.
    needed += 2 * view->frameWidth() + (scrolls ? view->verticalScrollBar()->width() : 0) +
              popup->width() - view->width();
    QCOMPARE(popup->width(), std::max(closed.width(), needed));
    // It opens under the box, from its left edge, inside the screen.
    QCOMPARE(popup->geometry().left(), box->mapToGlobal(QPoint(0, 0)).x());
    QVERIFY(box->screen()->geometry().contains(popup->geometry()));

    QTest::keyClick(view, Qt::Key_Escape);
    h.SettleAfterPopup();
    QVERIFY(!view->isVisible());
    QCOMPARE(box->geometry(), closed);
}

QTEST_MAIN(DropDownTest)
#include "drop_down_test.moc"
