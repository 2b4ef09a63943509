// The built program in a real X server: started from another working
// directory, it lists the saves beside it, not those of the working directory,
// shows a 428 x 313 client area in a frame (a window manager's) centred on
// the screen, loads, edits and saves with the mouse and keys, and ends
// cleanly when "退出" is clicked.
#include "tests/support/save_fixture.h"
#include "ui/texts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;
const QString& Caption = ui::texts::Caption;

// An X server of our own on a display number the server picks itself and
// tells on its output once it takes connections, so that runs side by side
// never share one; ended with the object.
class XServer {
public:
    XServer() {
        process_.start(QStringLiteral("Xvfb"),
                       {"-displayfd", "1", "-screen", "0",
                        QStringLiteral("%1x%2x24").arg(ScreenWidth).arg(ScreenHeight), "-nolisten",
                        "tcp"});
        QDeadlineTimer deadline(30000);
        QByteArray told;
        while (!told.endsWith('\n') && !deadline.hasExpired() &&
               process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            told += process_.readAllStandardOutput();
        }
        bool number = false;
        const int display = told.trimmed().toInt(&number);
        if (told.endsWith('\n') && number) {
            name_ = QStringLiteral(":%1").arg(display);
        } else {
            Stop();
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { Stop(); }
    const QString& Display() const { return name_; }

private:
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
    }
    QProcess process_;
    QString name_;
};

QString Run(const QString& program, const QStringList& arguments, const QString& display) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// The editor's windows on the screen by id: the main window, and a message
// box or an open drop-down list above it. Found by class, whatever the locale.
QStringList WindowsShown(const QString& display) {
    return Run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--classname", "^e2sedit$"},
               display)
        .split('\n', Qt::SkipEmptyParts);
}

// Waits until the editor shows a window that is not one of `before` and, for
// a message box, until it has the keyboard focus (keys pressed before then
// would go to the main window); its id, or none.
QString AwaitNewWindow(const QStringList& before, const QString& display, bool focused,
                       int milliseconds = 30000) {
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        for (const QString& id : WindowsShown(display)) {
            if (before.contains(id)) {
                continue;
            }
            const QString focus =
                Run(QStringLiteral("xdotool"), {"getwindowfocus"}, display).trimmed();
            if (!focused || focus == id) {
                return id;
            }
        }
        if (deadline.hasExpired()) {
            return {};
        }
        QTest::qWait(50);
    }
}

// Waits until the window `id` is gone.
bool AwaitGone(const QString& id, const QString& display, int milliseconds = 30000) {
    QDeadlineTimer deadline(milliseconds);
    while (WindowsShown(display).contains(id)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

int Field(const QString& info, const QString& label) {
    const QRegularExpression pattern(label + QStringLiteral(":\\s+(-?\\d+)"));
    const QRegularExpressionMatch match = pattern.match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The window's frame as the window manager draws it round the client area
// `client`: its borders and title bar, as the manager tells them
// (_NET_FRAME_EXTENTS: left, right, top, bottom). Empty until it has told them.
QRect FrameOf(const QString& id, const QRect& client, const QString& display) {
    const QString told = Run(QStringLiteral("xprop"), {"-id", id, "_NET_FRAME_EXTENTS"}, display);
    const QRegularExpressionMatch extents =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(told);
    if (!extents.hasMatch()) {
        return {};
    }
    return client.adjusted(-extents.captured(1).toInt(), -extents.captured(3).toInt(),
                           extents.captured(2).toInt(), extents.captured(4).toInt());
}

// A window manager of its own for the server, as a player's desktop frames
// the window with a title bar; ended with the object.
class WindowManager {
public:
    explicit WindowManager(const QString& display) : display_(display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral("openbox"), {});
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    // Once it manages the screen, as it says on the root window: a window
    // shown before then would stay unframed.
    bool Running() {
        QDeadlineTimer deadline(30000);
        while (process_.waitForStarted() && process_.state() == QProcess::Running &&
               !deadline.hasExpired()) {
            if (Run(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}, display_)
                    .contains(QStringLiteral("window id"))) {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

private:
    QString display_;
    QProcess process_;
};

} // namespace

class RealWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsEditsSavesAndCloses();
};

void RealWindowTest::startsEditsSavesAndCloses() {
    for (const char* tool : {"Xvfb", "openbox", "xwininfo", "xprop", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP(qPrintable(
                QStringLiteral("%1 is not installed (scripts/deps lists it)").arg(tool)));
        }
    }
    XServer server;
    QVERIFY2(!server.Display().isEmpty(), "no X server could be started");
    WindowManager manager(server.Display());
    QVERIFY2(manager.Running(), "the window manager did not start");

    fixture::TempDir game;
    fixture::TempDir elsewhere;
    auto save = fixture::MakeSampleSave(20);
    fixture::WriteBytes(game / "SAVE1.E2S", save);
    // A save in the working directory would come first in the list.
    const auto stray = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(elsewhere / "SAVE0.E2S", stray);
    const QString program = QString::fromStdString((game / "e2sedit").string());
    QVERIFY(QFile::copy(QStringLiteral(E2SEDIT_PATH), program));

    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.Display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    editor.setProcessEnvironment(env);
    editor.setWorkingDirectory(QString::fromStdString(elsewhere.path().string()));
    editor.start(program, {});
    QVERIFY(editor.waitForStarted());

    // Generous: a sanitizer build on a busy two-core machine starts slowly.
    QString info;
    QDeadlineTimer deadline(60000);
    while (info.isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(50);
        info = Run(QStringLiteral("xwininfo"), {"-name", Caption}, server.Display());
    }
    QVERIFY2(!info.isEmpty(),
             qPrintable(QStringLiteral("the window never appeared; the program said: ") +
                        QString::fromLocal8Bit(editor.readAllStandardError())));
    QCOMPARE(Field(info, "Width"), 428);
    QCOMPARE(Field(info, "Height"), 313);
    const QString& display = server.Display();
    const QString mainId = WindowsShown(display).value(0);
    // The whole frame, title bar and all, stands in the middle of the
    // screen (to the pixel the halving rounds to), its title bar on it.
    const QRect screen(0, 0, ScreenWidth, ScreenHeight);
    QRect client;
    QRect frame;
    for (deadline.setRemainingTime(30000); !deadline.hasExpired(); QTest::qWait(50)) {
        info = Run(QStringLiteral("xwininfo"), {"-id", mainId}, display);
        const QRect shown(Field(info, "Absolute upper-left X"),
                          Field(info, "Absolute upper-left Y"), Field(info, "Width"),
                          Field(info, "Height"));
        if (const QRect framed = FrameOf(mainId, shown, display); !framed.isEmpty()) {
            client = shown;
            frame = framed;
        }
        if (!frame.isEmpty() && std::abs(frame.center().y() - screen.center().y()) <= 1) {
            break;
        }
    }
    QVERIFY2(!frame.isEmpty(), "the window manager never framed the window");
    QVERIFY2(frame.top() < client.top(), "the frame has no title bar");
    const QString where = QStringLiteral("frame %1,%2 %3x%4 on a %5x%6 screen")
                              .arg(frame.left())
                              .arg(frame.top())
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(ScreenWidth)
                              .arg(ScreenHeight);
    QVERIFY2(std::abs(frame.center().x() - screen.center().x()) <= 1, qPrintable(where));
    QVERIFY2(std::abs(frame.center().y() - screen.center().y()) <= 1, qPrintable(where));
    QVERIFY2(screen.contains(frame), qPrintable(where));
    const int left = client.left();
    const int top = client.top();
    // Clicks at a point of the client area; keys go where the focus is.
    const auto click = [&](int x, int y, const QString& count = QStringLiteral("1")) {
        Run(QStringLiteral("xdotool"),
            {"mousemove", QString::number(left + x), QString::number(top + y), "click", "--repeat",
             count, "--delay", "80", "1"},
            display);
    };
    const auto keys = [&](const QStringList& names) {
        Run(QStringLiteral("xdotool"), QStringList{"key"} + names, display);
    };

    // Each step acts on the window it is for: keys for a message box are pressed
    // once it has the focus, and the step ends when that window is gone.
    const QStringList main = WindowsShown(display);
    QCOMPARE(main.size(), 1);
    const auto answer = [&](const QString& box, const QStringList& names) {
        keys(names);
        return AwaitGone(box, display);
    };

    // Double-click the first save of the list and close the load's message.
    // A program's first start on a machine may still be setting up its fonts
    // when the window is mapped, and a click then is lost: until the message
    // comes, the double-click is repeated.
    QString box;
    for (int attempt = 0; attempt < 6 && box.isEmpty(); ++attempt) {
        click(42, 33, QStringLiteral("2"));
        box = AwaitNewWindow(main, display, true, 5000);
    }
    QVERIFY2(!box.isEmpty(), "no message with the focus after the double-click");
    QVERIFY2(answer(box, {"Return"}), "the load's message stayed open");
    // The second general of the hero list, then 123 into his "武力".
    click(278, 54);
    const QString dropDown = AwaitNewWindow(main, display, false);
    QVERIFY2(!dropDown.isEmpty(), "the general list did not drop down");
    QVERIFY2(answer(dropDown, {"Home", "Down", "Return"}), "the general list stayed open");
    click(284, 125);
    keys({"ctrl+a", "1", "2", "3"});
    // "存盘": the click commits the box, then saves.
    click(242, 26);
    box = AwaitNewWindow(main, display, true);
    QVERIFY2(!box.isEmpty(), "no message with the focus after 存盘");
    QVERIFY2(answer(box, {"Return"}), "the save's message stayed open");
    QCOMPARE(WindowsShown(display), main);
    save[fixture::RecordByte(1, 1)] = 123;
    QCOMPARE(fixture::ReadBytes(game / "SAVE1.E2S"), save);
    QCOMPARE(fixture::ReadBytes(elsewhere / "SAVE0.E2S"), stray);

    // The middle of "退出".
    click(386, 26);
    QVERIFY2(editor.waitForFinished(30000), "the program did not end after 退出");
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 0);
    QCOMPARE(fixture::ReadBytes(game / "SAVE1.E2S"), save);
}

QTEST_GUILESS_MAIN(RealWindowTest)
#include "real_window_test.moc"
