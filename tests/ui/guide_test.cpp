// The player's guide, 使用说明.txt, explains every message the program can
// show: each text of a message, as the window shows it, stands in the guide.
#include "core/files/rewrite.h"
#include "core/texts/texts.h"
#include "tests/ui/harness.h"
#include "tests/ui/message_cases.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <string>
#include <string_view>

namespace {

// The lines of a message: a heading and its cause stand on lines of their own.
QStringList Lines(const QString& message) {
    return message.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// A line as the guide writes it: a count of edits ("3 处") stands there as
// the letter the guide explains it by (N, M or K).
QRegularExpression AsInGuide(const QString& line) {
    static const QRegularExpression count(QStringLiteral("\\d+(?= 处)"));
    QStringList parts;
    for (const QString& part : line.split(count)) {
        parts << QRegularExpression::escape(part);
    }
    return QRegularExpression(parts.join(QStringLiteral("[NMK]")));
}

// The columns a line takes in a plain editor with a Chinese font: a
// character from U+1100 on (Chinese, full-width forms, and the quotation
// marks and dashes such a font draws as wide) takes two, one before it one.
int Columns(const QString& line) {
    int columns = 0;
    for (const char32_t c : line.toUcs4()) {
        columns += c >= 0x1100 ? 2 : 1;
    }
    return columns;
}

QString Guide() {
    QFile file(QStringLiteral(E2S_GUIDE_PATH));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class GuideTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowMessages_data();
    void windowMessages();
    void causes_data();
    void causes();
    void linesFitAPlainEditor();
};

// Each message of the window's cases but the About box, the program's own
// credits with nothing to act on.
void GuideTest::windowMessages_data() {
    QTest::addColumn<QString>("message");
    for (const uitest::MessageCase& c : uitest::MessageCases()) {
        if (QByteArray(c.name) != "about") {
            QTest::newRow(c.name) << c.message;
        }
    }
}

void GuideTest::windowMessages() {
    QFETCH(QString, message);
    const QString guide = Guide();
    QVERIFY(!guide.isEmpty());
    for (const QString& line : Lines(message)) {
        QVERIFY2(guide.contains(AsInGuide(line)), qPrintable(line));
    }
}

void GuideTest::causes_data() {
    QTest::addColumn<QString>("text");
    const auto add = [](const std::string& text) {
        const QString shown = uitest::Utf8(text);
        QTest::newRow(qPrintable(shown)) << shown;
    };
    // The cause of a failed save or restore, for each kind of failure.
    for (const core::ErrorKind kind :
         {core::ErrorKind::NotFound, core::ErrorKind::NotAFile, core::ErrorKind::AccessDenied,
          core::ErrorKind::Busy, core::ErrorKind::TooShort, core::ErrorKind::TooLarge,
          core::ErrorKind::NoSpace, core::ErrorKind::Io}) {
        add(core::SaveErrorText({kind, ""}));
    }
    // Refusals core words itself.
    for (const core::FileError& refusal : {core::ReplacedError(), core::BusyError(),
                                           core::ChangedError(), core::ShorterInPlaceError()}) {
        add(core::SaveErrorText(refusal));
        if (refusal.detail != core::SaveErrorText(refusal)) {
            add(refusal.detail);
        }
    }
    // The texts that come with a failure of the system or of a backup, each
    // ending where the system's own description follows.
    for (const std::string_view text :
         {core::texts::BackupFailed, core::texts::PartlyWritten, core::texts::TempFileStays,
          core::texts::BackupUnreadable, core::texts::BackupGone, core::texts::BackupNotASave,
          core::texts::RunAsAdministrator, core::texts::RestoreBusy,
          core::texts::RestoreReplaced}) {
        add(std::string(text));
    }
    // The restore's messages, the restore window's entries and what its rows
    // say of a backup.
    namespace text = uitest::text;
    for (const QString& shown :
         {text::RestoreDone, text::RestoreError, text::NoBackups, text::EditsLost,
          text::RestoreMenuEntry, text::GoneMenuEntry, text::SameAsNow, text::OtherDataDiffers,
          text::NotASave, text::NothingToCompare, text::NowUnreadable}) {
        QTest::newRow(qPrintable(shown)) << shown;
    }
}

void GuideTest::causes() {
    QFETCH(QString, text);
    const QString guide = Guide();
    QVERIFY(!guide.isEmpty());
    QVERIFY2(guide.contains(text), qPrintable(text));
}

// Notepad wraps no line by default: every line of the guide is read whole in
// a window of a hundred columns.
void GuideTest::linesFitAPlainEditor() {
    constexpr int Widest = 100;
    const QString guide = Guide();
    QVERIFY(!guide.isEmpty());
    const QStringList lines = guide.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(Columns(lines[i]) <= Widest,
                 qPrintable(QStringLiteral("line %1 takes %2 columns: %3")
                                .arg(i + 1)
                                .arg(Columns(lines[i]))
                                .arg(lines[i].left(40))));
    }
}

QTEST_MAIN(GuideTest)
#include "guide_test.moc"
