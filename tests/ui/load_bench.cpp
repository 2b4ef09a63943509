// Times the window's commands on a save of many generals (default 1 000 000):
//   QT_QPA_PLATFORM=offscreen ui_load_bench [COUNT]
// Each line is one user action, measured from the event to the end of its
// handler. Not a test: it asserts nothing and is not run by ctest.
#include "harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <functional>

namespace {

void Time(const char* action, const std::function<void()>& run) {
    QElapsedTimer timer;
    timer.start();
    run();
    std::printf("%-40s %8.1f ms\n", action, static_cast<double>(timer.nsecsElapsed()) / 1e6);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    uitest::Harness h;
    // One byte more, so that the last record is counted too.
    h.Write("SAVE1.E2S", fixture::MakeSampleSave(count, 1));
    if (!h.Open()) {
        std::fprintf(stderr, "the window did not open\n");
        return 1;
    }
    std::printf("%d generals\n", count);
    h.ClickFile("SAVE1.E2S");
    auto* heroes = h.Find<QComboBox>("CbHero");
    Time("读取 (load and list)", [&] { h.Click(h.Find("CmdOpen")); });
    Time("open the hero list", [&] { h.Click(heroes); });
    Time("pick the last general", [&] {
        QTest::keyClick(heroes->view(), Qt::Key_End);
        QTest::keyClick(heroes->view(), Qt::Key_Return);
    });
    Time("显示我方 on (filter)", [&] { h.Click(h.Find("CkSide")); });
    Time("显示我方 off (full list again)", [&] { h.Click(h.Find("CkSide")); });
    Time("存盘 (save)", [&] { h.Click(h.Find("CmdSave")); });
    std::printf("%s\n", heroes->count() == count ? "all generals listed" : "LIST INCOMPLETE");
    return heroes->count() == count ? 0 : 1;
}
