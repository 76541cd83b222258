#include "cli/Commands.h"

#include "cli/CardCommands.h"
#include "cli/CardFileCommands.h"
#include "cli/Common.h"
#include "cli/DuplicateCommands.h"
#include "cli/HistoryCommands.h"
#include "cli/InitialsCommands.h"
#include "cli/ScanCommands.h"

namespace cli {
namespace {

// Every command of the tool: its name, its line in the usage text and what runs it.
// A new command family adds its rows here and its code in a file of its own.
struct Command {
    const char16_t* name;
    const char* usage;
    int (*run)(const Invocation& call);
};

constexpr Command commands[] = {
    {u"init",
     "  init [--samples]          在设置文件指定的数据库里建立名片库（表和参考数据）\n"
     "  init --upgrade            给旧版建立的名片库补上新的表（不动名片）\n",
     initCommand},
    {u"export",
     "  export 文件 [--vcard 2.1|3.0|4.0]\n"
     "                            把全部名片导出到 .dbf、.txt、.xls、.vcf、.csv 或 .xlsx 文件；\n"
     "                            .vcf 默认是 vCard 3.0\n",
     exportCommand},
    {u"import",
     "  import 文件 [--replace] [--cut]\n"
     "                            从 .dbf、.txt、.vcf、.csv 或 .xlsx 文件导入名片；\n"
     "                            --replace 先删除全部旧名片；--cut 把放不下的值\n"
     "                            截短并逐个报告，不然整个导入不做\n",
     importCommand},
    {u"show", "  show 编号 [--json]        一张名片的全部内容，连同它的更多资料\n", showCommand},
    {u"duplicates", "  duplicates [--json]       列出可能是同一个人的名片，并说明原因\n",
     duplicatesCommand},
    {u"merge",
     "  merge 保留编号 其余编号… [--prefer newest]\n"
     "                            把其余名片合并到保留的名片里，再删除其余名片\n",
     mergeCommand},
    {u"initials",
     "  initials [--name] 文字…   按编辑窗口的规则给出每段文字的拼音首码；--name 按人名\n"
     "  initials --update-all     按现在的规则重算全部名片的单位拼音和姓名拼音\n",
     initialsCommand},
    {u"history", "  history 编号 [--json]     一张名片保存过的各个版本\n", historyCommand},
    {u"deleted", "  deleted [--json]          回收站：删除的名片，新的在前\n", deletedCommand},
    {u"restore", "  restore 编号 [--version N] 恢复删除的名片，或把名片换回第 N 版\n",
     restoreCommand},
    {u"undo-import", "  undo-import               撤销最近一次替换名片的导入\n", undoImportCommand},
    {u"purge", "  purge --older-than 天数    删除这么多天以前的历史版本\n", purgeCommand},
    {u"backup", "  backup [文件]             备份名片库（默认放进名片库旁边的 backups/）\n",
     backupCommand},
    {u"backups", "  backups [--json]          列出 backups/ 里的备份\n", backupsCommand},
    {u"restore-backup",
     "  restore-backup 文件       检查备份完好后用它替换名片库（先备份现在的）\n",
     restoreBackupCommand},
    {u"qr", "  qr 编号 -o 文件.png|svg   把一张名片写成手机能扫进通讯录的二维码\n", qrCommand},
    {u"scan",
     "  scan 照片文件… [--json] [--save]\n"
     "                            读名片照片（.jpg、.png）里的字段；--json 按列名输出，\n"
     "                            --save 把每张作为新名片存入名片库\n",
     scanCommand},
};

// The usage text; --help prints it too, and the shell completion reads its commands and
// options from it.
void writeUsage(QTextStream& stream) {
    stream << "用法：fenghelu-cli [--settings 文件] 命令\n"
              "      fenghelu-cli --help | --version\n"
              "命令：\n";
    for (const Command& command : commands)
        stream << command.usage;
    stream << "设置文件默认是当前目录下的 pb.ini。\n";
    stream.flush();
}

int usage() {
    writeUsage(err());
    return Usage;
}

} // namespace

int run(const QStringList& arguments) {
    QStringList args = arguments.mid(1);
    QString settingsFile = QStringLiteral("pb.ini");
    if (args.size() >= 2 && args[0] == u"--settings") {
        settingsFile = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty())
        return usage();
    if (args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h")) {
        writeUsage(out());
        return Done;
    }
    if (args.size() == 1 && args[0] == u"--version") {
        out() << "fenghelu-cli " FHL_VERSION "\n";
        out().flush();
        return Done;
    }
    const QString name = args.takeFirst();
    for (const Command& command : commands) {
        if (name == command.name) {
            const int code = command.run(Invocation{settingsFile, args});
            return code == Usage ? usage() : code;
        }
    }
    return usage();
}

} // namespace cli
