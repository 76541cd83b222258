#include "cli/CardCommands.h"

#include "cli/CardFileCommands.h"
#include "cli/DuplicateCommands.h"
#include "cli/Install.h"
#include "data/Backups.h"
#include "data/History.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/formats/Formats.h"
#include "exchange/CardFiles.h"
#include "exchange/Exchange.h"

#include <QFileInfo>

namespace cli {
namespace {

int exportCards(engine::Transaction& tx, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (engine::formats::exportTypeForName(name) == engine::formats::ExportType::None) {
        err() << "文件名 " << name << " 里没有 .dbf、.txt、.xls、.vcf、.csv 或 .xlsx，没有导出。\n";
        return 1;
    }
    engine::DataStore cards;
    cards.setDefinition(&exchange::dwSjdr());
    cards.setTransaction(&tx);
    if (cards.retrieve() < 0) {
        err() << "读名片出错：" << cards.lastError() << "\n";
        return 1;
    }
    const engine::Progress progress = progressLine(QStringLiteral("导出"));
    const exchange::ExportResult result = exchange::exportRows(path, name, cards, progress);
    endProgressLine(progress);
    if (result.status != 1) {
        err() << "文件保存失败：" << result.error << "\n";
        return 1;
    }
    out() << "已导出 " << cards.rowCount() << " 张名片到 " << path << "\n";
    if (!result.cut.isEmpty())
        err() << "注意：以下名片的内容比文件的字段长，导出时被截断了：\n"
              << exchange::cutReport(result.cut).details << "\n";
    return 0;
}

int importCards(engine::Transaction& tx, const QString& path, bool replace, bool cut) {
    namespace f = engine::formats;
    exchange::CardReadOptions options;
    options.cut = cut;
    options.progress = progressLine(QStringLiteral("读取"));
    f::ReadResult read = exchange::readCardFile(path, tx, options);
    endProgressLine(options.progress);
    printNotes(read.notes);
    if (read.code <= 0) {
        err() << "用户导入出错!" << f::importReason(read.code);
        if (!read.detail.isEmpty())
            err() << "\n" << read.detail;
        err() << "\n";
        return 1;
    }
    engine::DataStore cards;
    cards.setDefinition(&exchange::dwSjdr());
    cards.setTransaction(&tx);
    QString why;
    if (replace) {
        if (!data::backupBeforeReplacing(tx, &why)) {
            err() << why << "\n";
            return 1;
        }
        if (data::markChanges(tx, data::ChangeKind::Replaced, QStringLiteral("import"), &why) < 0) {
            err() << "数据保存出错，没有写入任何名片：" << why << "\n";
            return 1;
        }
        if (cards.retrieve() < 0) {
            err() << "读名片出错：" << cards.lastError() << "\n";
            return 1;
        }
        exchange::deleteAllRows(cards);
    }
    // Against the cards as they are before the import: a file imported twice names its cards.
    QString dupError;
    const QStringList duplicates =
        replace ? QStringList() : importDuplicateLines(tx, read.rows, &dupError);
    const int deleted = cards.deletedCount();
    cards.appendRecords(std::move(read.rows));
    if (!engine::saveView(cards, tx, &why)) {
        err() << "数据保存出错，没有写入任何名片：" << why << "\n";
        return 1;
    }
    out() << "已导入 " << read.code << " 张名片";
    if (replace)
        out() << "，删除了原有的 " << deleted << " 张";
    out() << "。\n";
    if (!duplicates.isEmpty()) {
        out() << "其中 " << duplicates.size() << " 处可能与已有名片重复：\n";
        for (const QString& line : duplicates)
            out() << "  " << line << "\n";
        out() << "查看和合并：fenghelu-cli duplicates\n";
    }
    return 0;
}

} // namespace

int initCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool samples = args.removeAll(QStringLiteral("--samples")) > 0;
    const bool upgrade = args.removeAll(QStringLiteral("--upgrade")) > 0;
    if (!args.isEmpty() || (samples && upgrade))
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, !upgrade))
        return Refused;
    const InstallResult result = upgrade ? upgradeCardFile(tx) : installCardFile(tx, samples);
    (result.ok ? out() : err()) << result.message << "\n";
    return result.ok ? Done : Refused;
}

int exportCommand(const Invocation& call) {
    QStringList args = call.args;
    QString vcard;
    if (const qsizetype v = args.indexOf(QStringLiteral("--vcard")); v >= 0) {
        if (v + 1 >= args.size())
            return Usage;
        vcard = args[v + 1];
        args.remove(v, 2);
    }
    if (args.size() != 1 || (!vcard.isEmpty() && !isCardFileExport(args[0])))
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    if (isCardFileExport(args[0]))
        return exportCardFileCommand(tx, args[0], vcard);
    return exportCards(tx, args[0]);
}

int importCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool replace = args.removeAll(QStringLiteral("--replace")) > 0;
    const bool cut = args.removeAll(QStringLiteral("--cut")) > 0;
    if (args.size() != 1)
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    return importCards(tx, args[0], replace, cut);
}

} // namespace cli
