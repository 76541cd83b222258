/*
 * Takes the tool's command line apart and hands the rest to the one command it names. A single
 * table drives this: run() looks the name up there, the help and the short usage are printed from
 * it, and commandUsage() judges options by its texts. A command returns an exit code; on Usage its
 * mistake is explained from the table, on Done the card file is named if the row says cards were
 * changed. A mistake left through usageError() is picked up right after the command returns, so
 * that text has to be cleared before each run.
 */
#include "cli/Commands.h"

#include "cli/CardCommands.h"
#include "cli/CardFileCommands.h"
#include "cli/Common.h"
#include "cli/DuplicateCommands.h"
#include "cli/HistoryCommands.h"
#include "cli/InitialsCommands.h"
#include "cli/ScanCommands.h"
#include "cli/SyncLibrary.h"
#include "context/Settings.h"

#include <algorithm>

namespace cli {
namespace {

// Every command of the tool: its name, its line in the usage text, what runs it and whether
// it changes cards (null: never; empty: always; else only with that option).
// A new command family adds its rows here and its code in a file of its own.
struct Command {
    const char16_t* name;
    // Also read by commandUsage(): an option whose text does not occur here is reported as unknown
    // when the command returns Usage, so each option a command takes has to be written in its
    // usage.
    const char* usage;
    int (*run)(const Invocation& call);
    // Null and empty differ: export leaves it null and is never followed by the card file's name,
    // import has an empty text and is once it succeeds, scan only when --save was given.
    const char16_t* changes = nullptr;
};

// The rows' order is the order of the help text and of the short list of names; run() takes the
// first row whose name matches, so a name must stand here once.
constexpr Command commands[] = {
    {u"init",
     "  init [--samples]          在设置文件指定的数据库里建立名片库（表和参考数据）\n"
     "  init --upgrade            给旧版建立的名片库补上新的表（不动名片）\n",
     initCommand, u""},
    {u"export",
     "  export 文件 [--vcard 2.1|3.0|4.0]\n"
     "                            把全部名片导出到 .dbf、.txt、.xls、.vcf、.csv 或 .xlsx 文件；\n"
     "                            .vcf 默认是 vCard 3.0\n",
     exportCommand},
    {u"import",
     "  import 文件 [--replace] [--cut] [--skip-bad] [--json]\n"
     "                            从 .dbf、.txt、.vcf、.csv 或 .xlsx 文件导入名片；\n"
     "                            --replace 先删除全部旧名片；--cut 逐个报告截短的值；\n"
     "                            --skip-bad 跳过读不出来的名片；--json 给脚本输出结果\n",
     importCommand, u""},
    {u"show", "  show 编号 [--json]        一张名片的全部内容，连同它的更多资料\n", showCommand},
    {u"duplicates", "  duplicates [--json]       列出可能是同一个人的名片，并说明原因\n",
     duplicatesCommand},
    {u"merge",
     "  merge 保留编号 其余编号… [--prefer newest]\n"
     "                            把其余名片合并到保留的名片里，再删除其余名片\n",
     mergeCommand, u""},
    {u"initials",
     "  initials [--name] 文字…   按编辑窗口的规则给出每段文字的拼音首码；--name 按人名\n"
     "  initials --update-all     按现在的规则重算全部名片的单位拼音和姓名拼音，\n"
     "                            补上空着的姓氏笔画\n",
     initialsCommand, u"--update-all"},
    {u"history", "  history 编号 [--json]     一张名片保存过的各个版本\n", historyCommand},
    {u"deleted", "  deleted [--json]          回收站：删除的名片，新的在前\n", deletedCommand},
    {u"restore", "  restore 编号 [--version N] 恢复删除的名片，或把名片换回第 N 版\n",
     restoreCommand, u""},
    {u"undo-import", "  undo-import               撤销最近一次导入\n", undoImportCommand, u""},
    {u"purge",
     "  purge --older-than 天数 [--dry-run] [--yes]\n"
     "                            删除这么多天以前的历史版本\n",
     purgeCommand, u""},
    {u"backup", "  backup [文件]             备份名片库（默认放进名片库旁边的 backups/）\n",
     backupCommand},
    {u"backups", "  backups [--json]          列出 backups/ 里的备份\n", backupsCommand},
    {u"restore-backup",
     "  restore-backup 文件       检查备份完好后用它替换名片库（先备份现在的）\n",
     restoreBackupCommand, u""},
    {u"qr", "  qr 编号 -o 文件.png|svg   把一张名片写成手机能扫进通讯录的二维码\n", qrCommand},
    {u"scan",
     "  scan 照片文件 [--back 反面照片]… [--json] [--save]\n"
     "                            读名片照片（.jpg、.png、.bmp、.tif、.webp）里的字段，\n"
     "                            每张照片一张名片，--back 把下一张作为它的反面合成一张；\n"
     "                            --json 按列名输出，带每项的把握（confidence），\n"
     "                            --save 把每张作为新名片存入名片库\n",
     scanCommand, u"--save"},
    {u"sync",
     "  sync [--dry-run] [--json]  和设置文件 [carddav] 一节的 CardDAV 通讯录双向同步；\n"
     "                            --dry-run 只说会做什么\n",
     syncThroughLibrary, u""},
};

// The usage text; --help prints it too, and the shell completion reads its commands and
// options from it.
void writeUsage(QTextStream& stream) {
    stream << "用法：fenghelu-cli [--settings 文件] 命令\n"
              "      fenghelu-cli --help | --version\n"
              "命令：\n";
    for (const Command& command : commands)
        stream << command.usage;
    stream << "设置文件默认是当前目录下的 pb.ini；那里没有时，是桌面程序的\n"
              "$XDG_DATA_HOME/fenghelu/pb.ini（默认 ~/.local/share/fenghelu/pb.ini）。\n"
              "设置里的 SQLite 名片库是相对路径时，从设置文件所在的文件夹算起。\n";
    stream.flush();
}

// A mistake before any command: the line that names it, then the tool's own usage, short.
int usage(const QString& mistake) {
    QStringList names;
    for (const Command& command : commands)
        names.append(QString::fromUtf16(command.name));
    err() << "fenghelu-cli：" << mistake << "\n"
          << "用法：fenghelu-cli [--settings 文件] 命令 …\n"
             "      fenghelu-cli --help | --version\n"
          << "命令有：" << names.join(u"、") << "；fenghelu-cli --help 列出全部用法。\n";
    err().flush();
    return Usage;
}

// A mistake in one line, then the usage of that command alone.
int commandUsage(const Command& command, const QStringList& args) {
    // What the command itself named through usageError() comes first; the guesses below are for a
    // command that returned Usage without a word. For deleted, the argument --xml gives an unknown
    // option and 5 gives wrong arguments; history with nothing after it gives a missing argument.
    QString mistake = takeUsageMistake();
    if (mistake.isEmpty()) {
        const QString usageText = QString::fromUtf8(command.usage);
        const auto unknown = std::find_if(args.begin(), args.end(), [&](const QString& a) {
            return a.startsWith(u'-') && !usageText.contains(a);
        });
        if (unknown != args.end())
            mistake = u"不认识的选项 " + *unknown;
        else if (args.isEmpty())
            mistake = QStringLiteral("缺少参数");
        else
            mistake = u"参数不对：" + args.join(u' ');
    }
    err() << "fenghelu-cli " << QString::fromUtf16(command.name) << "：" << mistake << "\n"
          << "用法：fenghelu-cli [--settings 文件] " << QString::fromUtf8(command.usage).trimmed()
          << "\n";
    err().flush();
    return Usage;
}

// Whoever changed cards is told which card file it was: the settings may name another
// folder's file than the user thinks.
void sayWhichCardFile(const Command& command, const QStringList& args) {
    // A dry run changes nothing, and an empty name means no card file was noted, so neither gets a
    // line.
    if (!command.changes || connectedCardFile().isEmpty() || args.contains(u"--dry-run"))
        return;
    const QString option = QString::fromUtf16(command.changes);
    if (!option.isEmpty() && !args.contains(option))
        return;
    // On stderr, beside the notes: what scripts read on stdout stays as it was.
    err() << "名片库：" << connectedCardFile() << "\n";
    err().flush();
}

} // namespace

// Options of the tool itself are read before the command's name only; the words after the name go
// to the command untouched.
int run(const QStringList& arguments) {
    QStringList args = arguments.mid(1);
    QString settingsFile;
    // Only looked for in first place: after it come the file and then the command, so both words
    // are cut off and the rest is read as if they had not been there.
    if (!args.isEmpty() && args[0] == u"--settings") {
        if (args.size() < 2)
            return usage(QStringLiteral("--settings 后面缺少设置文件"));
        settingsFile = args[1];
        args = args.mid(2);
    } else {
        settingsFile = context::defaultToolSettingsFile();
    }
    if (args.isEmpty())
        return usage(QStringLiteral("缺少命令"));
    if (args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h")) {
        writeUsage(out());
        return Done;
    }
    if (args.size() == 1 && args[0] == u"--version") {
        out() << "fenghelu-cli " FHL_VERSION "\n";
        out().flush();
        return Done;
    }
    // Reached only with more words behind, as the lone forms returned above; --help qr is refused
    // here rather than taken for a command's name.
    if (args[0] == u"--help" || args[0] == u"-h" || args[0] == u"--version")
        return usage(args[0] + u" 后面不接别的参数：" + args.mid(1).join(u' '));
    // No command's name begins with a dash, so such a word is a mistyped option and not an unknown
    // command.
    if (args[0].startsWith(u'-'))
        return usage(u"不认识的选项 " + args[0]);
    const QString name = args.takeFirst();
    for (const Command& command : commands) {
        if (name == command.name) {
            // Throws away a mistake left from an earlier run in this process, which would
            // otherwise be told as this command's own.
            takeUsageMistake();
            const int code = command.run(Invocation{settingsFile, args});
            if (code == Usage)
                return commandUsage(command, args);
            if (code == Done)
                sayWhichCardFile(command, args);
            return code;
        }
    }
    return usage(u"没有 " + name + u" 这个命令");
}

} // namespace cli
