// One start of the program's window, of a bare dialog of the same size, or of
// that dialog holding one label of Chinese text, for the start-up benchmark;
// or one load of a save into the window, reporting the process's peak memory.
// Runs until the window is on screen, then exits.
#include "core/format/roster.h"
#include "ui/frmain.h"
#include "ui/startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <cstdio>
#include <cstring>

namespace {

// The peak resident size of this process image alone: unlike getrusage's
// figure, VmHWM does not carry over the peak of the process that started it.
long PeakKilobytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long peak = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) {
            break;
        }
    }
    std::fclose(status);
    return peak;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: startup_probe bare | label | editor DIR | load DIR | coreload FILE\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        return Usage();
    }
    const char* mode = argv[1];
    if (std::strcmp(mode, "coreload") == 0 && argc == 3) {
        const auto roster = core::LoadRoster(argv[2]);
        std::printf("%ld\n", PeakKilobytes());
        return roster ? 0 : 1;
    }
    QApplication app(argc, argv);
    if (std::strcmp(mode, "bare") == 0) {
        QDialog bare;
        bare.setFixedSize(428, 313);
        bare.show();
        return QTest::qWaitForWindowExposed(&bare) ? 0 : 1;
    }
    if (std::strcmp(mode, "label") == 0) {
        // Text makes the dialog set up fonts and find a face for Chinese.
        QDialog labelled;
        labelled.setFixedSize(428, 313);
        QLabel label(QStringLiteral("存档列表"), &labelled);
        label.move(8, 8);
        labelled.show();
        return QTest::qWaitForWindowExposed(&labelled) ? 0 : 1;
    }
    if (argc != 3) {
        return Usage();
    }
    ui::SetUpApplication();
    ui::FrMain window(QString::fromLocal8Bit(argv[2]));
    window.SetMessageHandler([](const QString&, QMessageBox::Icon) {});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    if (std::strcmp(mode, "load") == 0) {
        auto* files = window.findChild<QListWidget*>(QStringLiteral("FlSave"));
        files->item(0)->setSelected(true);
        window.findChild<QAbstractButton*>(QStringLiteral("CmdOpen"))->click();
        std::printf("%ld\n", window.LoadedRoster() ? PeakKilobytes() : -1L);
    }
    return 0;
}
