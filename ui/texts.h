#pragma once

#include <QString>

// Every text the window shows a player: its caption and title, its messages
// and questions, the names of slots and the credits. The captions of the
// controls stand with the controls, in layout.h; core's causes and refusals
// are core's. Defined here, in one header, so that the tests and the window
// read one wording.
namespace ui::texts {

// The window's caption, and the title of every message box.
inline const QString Caption = QStringLiteral("霁川录WIN95版存档修改器");
inline const QString AppTitle = QStringLiteral("霁川录存档修改器");

// 关于.
inline const QString About = QStringLiteral("霁川录WIN95版存档修改器\r\n"
                                            "将修改器放到游戏目录下运行!\r\n"
                                            "注意作好存档的备份工作!");

// Loading a save.
inline const QString NoSaveHere =
    QStringLiteral("没有选择的存档文件,请将修改器放到游戏目录下运行!");
inline const QString NoSaveSelected = QStringLiteral("没有选择的存档文件,请先选择一个存档文件!");
inline const QString LoadFailed = QStringLiteral("读取存档出错,请换一个存档读取!");
inline const QString LoadDone = QStringLiteral("截入存档文件完成!");

// Saving, and why a save was not made; the cause stands on the next line.
inline const QString SaveDone = QStringLiteral("存盘成功完成!");
inline const QString SaveError = QStringLiteral("在存盘时出现了以下错误:");
inline const QString NothingLoaded = QStringLiteral("还没有读取存档");
inline const QString NoFileSelected = QStringLiteral("存档列表中没有选择文件");

// Restoring a backup from the save list's menu: its entries open the
// restore window, titled "恢复备份 - SAVE2.E2S" or "恢复已删除的存档".
inline const QString RestoreEntry = QStringLiteral("恢复备份");
inline const QString RestoreMenuEntry = RestoreEntry + QStringLiteral("…");
inline QString RestoreTitle(const QString& save) {
    return RestoreEntry + QStringLiteral(" - ") + save;
}
inline const QString RestoreDone = QStringLiteral("已从备份恢复存档!");
inline const QString RestoreError = QStringLiteral("在恢复存档时出现了以下错误:");
// The question before a restore: the backup's moment and the save's name.
inline QString RestoreQuestion(const QString& when, const QString& save) {
    return QStringLiteral("用 %1 的备份替换 %2?\r\n替换之前会先备份现在的存档。").arg(when, save);
}
// The line the question gains when the save is the loaded one and the
// window holds edits not yet saved.
inline const QString EditsLost = QStringLiteral("窗口中还没有存盘的修改会丢失。");
// The saves whose files are gone and whose backups stay, to be made anew.
inline const QString GoneEntry = QStringLiteral("恢复已删除的存档");
inline const QString GoneMenuEntry = GoneEntry + QStringLiteral("…");
// The question before a deleted save is made anew from a backup: there is no
// file to back up first.
inline QString RestoreGoneQuestion(const QString& when, const QString& save) {
    return QStringLiteral("用 %1 的备份恢复已删除的存档 %2?").arg(when, save);
}

// The restore window: its lists, its buttons, and the row of a save
// without backups.
inline const QString BackupsCaption = QStringLiteral("备份");
inline const QString DifferencesCaption = QStringLiteral("与现在的存档的不同");
inline const QString GoneSavesCaption = QStringLiteral("已删除的存档");
inline const QString RestoreButton = QStringLiteral("恢复");
inline const QString NoBackups = QStringLiteral("没有备份");
// A backup's row: its moment, then how it stands against the save now.
inline QString BackupRowText(const QString& when, const QString& summary) {
    return when + QStringLiteral("　") + summary;
}
inline const QString SameAsNow = QStringLiteral("与现在的存档相同");
inline QString HeroesDiffer(int count) {
    return QStringLiteral("%1 名武将不同").arg(count);
}
inline const QString OtherDataDiffers = QStringLiteral("其他数据不同");
inline const QString NotASave = QStringLiteral("不是有效的存档");
inline const QString NothingToCompare = QStringLiteral("存档已删除,没有可比较的");
inline const QString NowUnreadable = QStringLiteral("现在的存档无法读取,没有可比较的");
// The parts of a summary stand one after another.
inline const QString SummarySeparator = QStringLiteral(",");
// A difference: "我方将领3　武力　90 → 60", the value now, then the backup's.
inline QString DifferenceText(const QString& what, const QString& now, const QString& then) {
    return what + QStringLiteral("　") + now + QStringLiteral(" → ") + then;
}
inline QString HeroField(const QString& hero, const QString& field) {
    return hero + QStringLiteral("　") + field;
}
inline const QString HeroCountCaption = QStringLiteral("武将数");
// An item slot in a difference, counted from 1: "物品 2".
inline QString SlotCaption(int number) {
    return QStringLiteral("物品 %1").arg(number);
}
// Past the lines the list shows, how many more there are.
inline QString MoreDifferences(int count) {
    return QStringLiteral("还有 %1 处不同").arg(count);
}
// The buttons of a question.
inline const QString OkText = QStringLiteral("确定");
inline const QString CancelText = QStringLiteral("取消");

// 存盘 refused because the game saved the loaded save since it was read,
// while the window holds edits: read it again and carry them over?
inline const QString ChangedAsk =
    QStringLiteral("存档在读取之后已被其他程序改动。\r\n"
                   "要重新读取存档,并把窗口中还没有存盘的修改放到新读取的存档上吗?");
inline const QString RereadText = QStringLiteral("重新读取");
// What the read again did with the window's edits: how many went onto the
// save, and only where there are any, how many the game had changed too and
// how many were lost with their general.
inline QString CarriedText(int carried, int alsoChanged, int lost) {
    QString text =
        QStringLiteral("已重新读取存档,窗口中的 %1 处修改已放到新读取的存档上,请再按存盘。")
            .arg(carried);
    if (alsoChanged > 0) {
        text += "\r\n" + QStringLiteral("其中 %1 处游戏也改过,保留了窗口中的值。").arg(alsoChanged);
    }
    if (lost > 0) {
        text +=
            "\r\n" + QStringLiteral("有 %1 处修改的武将在新存档里已不存在,没有保留。").arg(lost);
    }
    return text;
}

// A number box's text refused.
inline const QString NotNumeric = QStringLiteral("只能输入数字,请检查输入!");
inline const QString OutOfRange = QStringLiteral("数值超出范围,请检查输入!");

// An item slot: empty, or holding a code the item table does not name
// (followed by the code).
inline const QString NoItemText = QStringLiteral("无");
inline const QString UnknownItem = QStringLiteral("未知物品");
// A slot as a screen reader names it: "物品 3: 中药".
inline QString SlotName(int number, const QString& item) {
    return QStringLiteral("物品 %1: %2").arg(QString::number(number), item);
}

// The credits label: who made the program and where its guide is, which is
// the 使用说明.txt of the Windows package and the README of the source.
inline QString Credits() {
#ifdef _WIN32
    const QString guideName = QStringLiteral("随附的使用说明");
    const QString guide = QStringLiteral("使用说明.txt");
#else
    const QString guideName = QStringLiteral("项目说明见 README");
    const QString guide = QStringLiteral("随附的 README.md");
#endif
    return QStringLiteral("作者:e2sedit 开发组\r\n有问题请访问:\r\n\r\n") + guideName + "\r\n" +
           guide;
}

} // namespace ui::texts
