#include "cli/Commands.h"

#include "cli/Install.h"
#include "context/Settings.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/formats/Formats.h"
#include "exchange/Exchange.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace cli {
namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}
QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

int usage() {
    err()
        << "用法：fenghelu-cli [--settings 文件] 命令\n"
           "  init [--samples]          在设置文件指定的数据库里建立名片库（表和参考数据）\n"
           "  export 文件               把全部名片导出到 .dbf、.txt 或 .xls 文件\n"
           "  import 文件 [--replace]   从 .dbf 或 .txt 文件导入名片；--replace 先删除全部旧名片\n"
           "设置文件默认是当前目录下的 pb.ini。\n";
    err().flush();
    return 2;
}

bool connectTo(engine::Transaction& tx, const QString& settingsFile, bool createSqliteFile) {
    if (!QFileInfo::exists(settingsFile)) {
        err() << "找不到设置文件 " << settingsFile << "\n";
        return false;
    }
    tx.parameters = context::readConnectionParameters(settingsFile);
    if (createSqliteFile && engine::Transaction::qtDriverFor(tx.parameters.dbms) == u"QSQLITE" &&
        !tx.parameters.database.isEmpty() && !QFileInfo::exists(tx.parameters.database)) {
        QFile file(tx.parameters.database);
        if (!file.open(QIODevice::WriteOnly)) {
            err() << "不能建立数据库文件 " << tx.parameters.database << "\n";
            return false;
        }
    }
    if (!tx.connect()) {
        err() << "不能连接数据库：" << tx.sqlErrText() << "\n";
        return false;
    }
    return true;
}

// A progress line on a terminal; nothing when the output goes elsewhere.
engine::Progress progressLine(const QString& what) {
    if (!isatty(fileno(stderr)))
        return {};
    return [what](qint64 done, qint64 total) {
        err() << '\r' << what << ' ' << done;
        if (total > 0)
            err() << " / " << total;
        err().flush();
        return true;
    };
}

void endProgressLine(const engine::Progress& progress) {
    if (progress) {
        err() << '\n';
        err().flush();
    }
}

int exportCommand(engine::Transaction& tx, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (engine::formats::exportTypeForName(name) == engine::formats::ExportType::None) {
        err() << "文件名 " << name << " 里没有 .dbf、.txt 或 .xls，没有导出。\n";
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
    return 0;
}

int importCommand(engine::Transaction& tx, const QString& path, bool replace) {
    namespace f = engine::formats;
    const engine::Progress progress = progressLine(QStringLiteral("读取"));
    const f::ReadResult read = f::importFile(path, exchange::dwSjdr().columns, progress);
    endProgressLine(progress);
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
    if (replace) {
        if (cards.retrieve() < 0) {
            err() << "读名片出错：" << cards.lastError() << "\n";
            return 1;
        }
        exchange::deleteAllRows(cards);
    }
    const int deleted = cards.deletedCount();
    cards.appendRecords(read.rows);
    QString why;
    if (!engine::saveView(cards, tx, &why)) {
        err() << "数据保存出错，没有写入任何名片：" << why << "\n";
        return 1;
    }
    out() << "已导入 " << read.rows.size() << " 张名片";
    if (replace)
        out() << "，删除了原有的 " << deleted << " 张";
    out() << "。\n";
    return 0;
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
    const QString command = args.takeFirst();
    engine::Transaction tx;
    if (command == u"init") {
        const bool samples = args.removeAll(QStringLiteral("--samples")) > 0;
        if (!args.isEmpty())
            return usage();
        if (!connectTo(tx, settingsFile, true))
            return 1;
        const InstallResult result = installCardFile(tx, samples);
        (result.ok ? out() : err()) << result.message << "\n";
        return result.ok ? 0 : 1;
    }
    if (command == u"export" && args.size() == 1) {
        if (!connectTo(tx, settingsFile, false))
            return 1;
        return exportCommand(tx, args[0]);
    }
    if (command == u"import" && !args.isEmpty()) {
        const bool replace = args.removeAll(QStringLiteral("--replace")) > 0;
        if (args.size() != 1)
            return usage();
        if (!connectTo(tx, settingsFile, false))
            return 1;
        return importCommand(tx, args[0], replace);
    }
    return usage();
}

} // namespace cli
