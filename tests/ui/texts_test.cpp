// The wording of the window's catalog of texts, character for character: the
// other tests compare what the window shows with the catalog, this one pins
// the catalog itself.
#include "ui/texts.h"

#include <QTest>

namespace texts = ui::texts;

// Pins each row's text against a literal written out in this file, so a changed character, space
// or line break in a text listed here fails under that row's own name. wording_data() builds a
// table of pairs, the text from the catalog and its expected wording, and Qt Test then runs
// wording() once for each row, joining the two by the _data ending. Texts built by a function are
// called with fixed arguments, so their rows also pin where the arguments go.
class TextsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wording_data();
    void wording();
};

void TextsTest::wording_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wording");
    // Takes the wording as plain bytes and decodes them as UTF-8, so both columns hold a QString
    // and compare character by character. The two values must be streamed in the order the columns
    // were added.
    const auto row = [](const char* name, const QString& text, const char* wording) {
        QTest::newRow(name) << text << QString::fromUtf8(wording);
    };
    row("caption", texts::Caption, "霁川录WIN95版存档修改器");
    row("message box title", texts::AppTitle, "霁川录存档修改器");
    row("about", texts::About,
        "霁川录WIN95版存档修改器\r\n将修改器放到游戏目录下运行!\r\n注意作好存档的备份工作!");
    row("no save here", texts::NoSaveHere, "没有选择的存档文件,请将修改器放到游戏目录下运行!");
    row("no save selected", texts::NoSaveSelected, "没有选择的存档文件,请先选择一个存档文件!");
    row("load failed", texts::LoadFailed, "读取存档出错,请换一个存档读取!");
    row("load done", texts::LoadDone, "截入存档文件完成!");
    row("save done", texts::SaveDone, "存盘成功完成!");
    row("save error", texts::SaveError, "在存盘时出现了以下错误:");
    row("nothing loaded", texts::NothingLoaded, "还没有读取存档");
    row("no file selected", texts::NoFileSelected, "存档列表中没有选择文件");
    row("restore entry", texts::RestoreEntry, "恢复备份");
    row("restore done", texts::RestoreDone, "已从备份恢复存档!");
    row("restore error", texts::RestoreError, "在恢复存档时出现了以下错误:");
    row("gone save's question", texts::RestoreGoneQuestion("2026-12-25 01:45:00", "SAVE3.E2S"),
        "用 2026-12-25 01:45:00 的备份恢复已删除的存档 SAVE3.E2S?");
    row("restore question", texts::RestoreQuestion("2026-12-25 01:45:00", "SAVE2.E2S"),
        "用 2026-12-25 01:45:00 的备份替换 SAVE2.E2S?\r\n替换之前会先备份现在的存档。");
    row("edits lost", texts::EditsLost, "窗口中还没有存盘的修改会丢失。");
    row("no backups", texts::NoBackups, "没有备份");
    row("gone saves", texts::GoneEntry, "恢复已删除的存档");
    row("restore menu entry", texts::RestoreMenuEntry, "恢复备份…");
    row("gone saves' menu entry", texts::GoneMenuEntry, "恢复已删除的存档…");
    row("restore window's title", texts::RestoreTitle(QStringLiteral("SAVE2.E2S")),
        "恢复备份 - SAVE2.E2S");
    row("restore button", texts::RestoreButton, "恢复");
    // The gap between the time and the note is an ideographic space (U+3000), not an ASCII one.
    // The difference texts below use it too.
    row("backup's row", texts::BackupRowText("2026-12-25 01:45:00", texts::SameAsNow),
        "2026-12-25 01:45:00　与现在的存档相同");
    row("generals differ", texts::HeroesDiffer(3), "3 名武将不同");
    row("other data differs", texts::OtherDataDiffers, "其他数据不同");
    row("not a save", texts::NotASave, "不是有效的存档");
    row("a difference",
        texts::DifferenceText(texts::HeroField(QStringLiteral("我方将领3"), QStringLiteral("武力")),
                              QStringLiteral("90"), QStringLiteral("60")),
        "我方将领3　武力　90 → 60");
    row("an item's difference",
        texts::DifferenceText(texts::SlotCaption(2), QStringLiteral("铁剑"), texts::NoItemText),
        "物品 2　铁剑 → 无");
    row("more differences", texts::MoreDifferences(12), "还有 12 处不同");
    row("ok", texts::OkText, "确定");
    row("cancel", texts::CancelText, "取消");
    row("changed, ask", texts::ChangedAsk,
        "存档在读取之后已被其他程序改动。\r\n"
        "要重新读取存档,并把窗口中还没有存盘的修改放到新读取的存档上吗?");
    row("reread", texts::RereadText, "重新读取");
    // With the second and third counts at 0 their sentences are left out, and no line break trails
    // the first.
    row("carried", texts::CarriedText(3, 0, 0),
        "已重新读取存档,窗口中的 3 处修改已放到新读取的存档上,请再按存盘。");
    // Here each count that isn't zero adds a line: 4 edits carried, 2 of them also changed by the
    // game, 1 lost with its general.
    row("carried, game changed some, some lost", texts::CarriedText(4, 2, 1),
        "已重新读取存档,窗口中的 4 处修改已放到新读取的存档上,请再按存盘。\r\n"
        "其中 2 处游戏也改过,保留了窗口中的值。\r\n"
        "有 1 处修改的武将在新存档里已不存在,没有保留。");
    row("not numeric", texts::NotNumeric, "只能输入数字,请检查输入!");
    row("out of range", texts::OutOfRange, "数值超出范围,请检查输入!");
    row("empty slot", texts::NoItemText, "无");
    row("unknown item", texts::UnknownItem, "未知物品");
    // The slot number is shown as passed in: 3 gives 物品 3, with nothing added.
    row("slot name", texts::SlotName(3, QStringLiteral("中药")), "物品 3: 中药");
    // A name holding what looks like a place holder stays as it is.
    row("slot name of %1", texts::SlotName(15, QStringLiteral("%1")), "物品 15: %1");
#ifdef _WIN32
    // Both platforms' wordings break into five lines, the count window_test.cpp expects of the
    // credits label.
    row("credits", texts::Credits(),
        "作者:e2sedit 开发组\r\n有问题请访问:\r\n\r\n随附的使用说明\r\n使用说明.txt");
#else
    row("credits", texts::Credits(),
        "作者:e2sedit 开发组\r\n有问题请访问:\r\n\r\n项目说明见 README\r\n随附的 README.md");
#endif
}

void TextsTest::wording() {
    QFETCH(QString, text);
    QFETCH(QString, wording);
    QCOMPARE(text, wording);
}

// No application object is created, so a row may only build strings.
QTEST_APPLESS_MAIN(TextsTest)
#include "texts_test.moc"
