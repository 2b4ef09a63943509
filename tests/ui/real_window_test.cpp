// The built program in a real X server: started from elsewhere in a directory
// of saves, it shows a 428 x 313 client area near the screen's centre and ends
// cleanly when "退出" is clicked, leaving the saves as they were.
#include "save_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;
const QString Caption = QStringLiteral("霁川录WIN95版存档修改器");

// An X server of our own on the first free display number; ended with the object.
class XServer {
public:
    XServer() {
        for (int display = 91; display < 160 && name_.isEmpty(); ++display) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
            if (QFile::exists(socket) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))) {
                continue;
            }
            process_.start(QStringLiteral("Xvfb"),
                           {QStringLiteral(":%1").arg(display), "-screen", "0",
                            QStringLiteral("%1x%2x24").arg(ScreenWidth).arg(ScreenHeight),
                            "-nolisten", "tcp"});
            process_.waitForStarted();
            for (int i = 0; i < 100 && process_.state() == QProcess::Running; ++i) {
                if (QFile::exists(socket)) {
                    name_ = QStringLiteral(":%1").arg(display);
                    break;
                }
                QTest::qWait(50);
            }
            if (name_.isEmpty()) {
                Stop();
            }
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

int Field(const QString& info, const QString& label) {
    const QRegularExpression pattern(label + QStringLiteral(":\\s+(-?\\d+)"));
    const QRegularExpressionMatch match = pattern.match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

class RealWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsShowsAndCloses();
};

void RealWindowTest::startsShowsAndCloses() {
    for (const char* tool : {"Xvfb", "xwininfo", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP(qPrintable(
                QStringLiteral("%1 is not installed (scripts/deps lists it)").arg(tool)));
        }
    }
    XServer server;
    QVERIFY2(!server.Display().isEmpty(), "no X server could be started");

    fixture::TempDir game;
    fixture::TempDir elsewhere;
    const auto save = fixture::MakeSampleSave(20);
    fixture::WriteBytes(game / "SAVE1.E2S", save);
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
    // Centred, allowing for the title bar and border the program expects a
    // window manager to add.
    const int left = Field(info, "Absolute upper-left X");
    const int top = Field(info, "Absolute upper-left Y");
    QVERIFY(std::abs(left + 214 - ScreenWidth / 2) <= 16);
    QVERIFY(std::abs(top + 156 - ScreenHeight / 2) <= 40);

    // The middle of "退出".
    Run(QStringLiteral("xdotool"),
        {"mousemove", QString::number(left + 386), QString::number(top + 26), "click", "1"},
        server.Display());
    QVERIFY2(editor.waitForFinished(30000), "the program did not end after 退出");
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 0);
    QCOMPARE(fixture::ReadBytes(game / "SAVE1.E2S"), save);
}

QTEST_GUILESS_MAIN(RealWindowTest)
#include "real_window_test.moc"
