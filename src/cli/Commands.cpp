#include "cli/Commands.h"

#include "app/Settings.h"
#include "cli/Install.h"
#include "engine/Transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace cli {
namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}
QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usage()
{
    err() << "用法：fenghelu-cli [--settings 文件] 命令\n"
             "  init [--samples]   在设置文件指定的数据库里建立名片库（表和参考数据）\n"
             "设置文件默认是当前目录下的 pb.ini。\n";
    err().flush();
    return 2;
}

bool connectTo(engine::Transaction& tx, const QString& settingsFile, bool createSqliteFile)
{
    if (!QFileInfo::exists(settingsFile)) {
        err() << "找不到设置文件 " << settingsFile << "\n";
        return false;
    }
    tx.parameters = app::readConnectionParameters(settingsFile);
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

} // namespace

int run(const QStringList& arguments)
{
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
    return usage();
}

} // namespace cli
