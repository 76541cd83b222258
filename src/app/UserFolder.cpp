#include "app/UserFolder.h"

#include "app/EarlierHelpTexts.h"
#include "cli/Install.h"
#include "context/Settings.h"
#include "engine/Transaction.h"
#include "platform/prompter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace app {
namespace {

constexpr char defaultSettings[] = "[database]\n"
                                   "dbms=SQLite\n"
                                   "database=cards.db\n"
                                   "\n"
                                   "[other]\n"
                                   "ver=1.0\n";

// NewOnly: a settings file that appears meanwhile is not overwritten either.
QString writeSettings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return file.exists() ? QString() : file.errorString();
    if (file.write(defaultSettings) != qint64(sizeof defaultSettings - 1) || !file.flush())
        return file.errorString();
    return {};
}

// The card file is built under a temporary name and renamed into place, so that a failed
// first start leaves no empty card file that later starts would take for the user's own.
QString makeCardFile(const QString& folder, const QString& settingsFile) {
    engine::ConnectionParameters parameters = context::readConnectionParameters(settingsFile);
    if (engine::Transaction::qtDriverFor(parameters.dbms) != u"QSQLITE" ||
        parameters.database.isEmpty())
        return {};
    const QString target = QDir(folder).absoluteFilePath(parameters.database);
    if (QFileInfo::exists(target))
        return {};
    const QString building = target + u".new";
    QFile::remove(building);
    QString error;
    {
        engine::Transaction tx;
        tx.parameters = parameters;
        tx.parameters.database = building;
        QFile created(building);
        if (!created.open(QIODevice::WriteOnly))
            return created.errorString();
        created.close();
        if (!tx.connect()) {
            error = tx.sqlErrText();
        } else {
            const cli::InstallResult result = cli::installCardFile(tx, true);
            if (!result.ok)
                error = result.message;
            tx.disconnect();
        }
    }
    if (error.isEmpty() && !QFile::rename(building, target))
        error = QStringLiteral("不能把 %1 改名为 %2").arg(building, target);
    if (!error.isEmpty())
        QFile::remove(building);
    return error;
}

QByteArray digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray readWhole(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// The help text comes with the program, so a newer program brings a newer one: the copy in
// the folder is replaced when it is still the text given last time (its digest is kept beside
// it), never when the user has written into it or it came from elsewhere.
void refreshHelpText(const QDir& dir, const QString& sharedDir) {
    const QString help = dir.absoluteFilePath(QStringLiteral("readme.txt"));
    const QString given = dir.absoluteFilePath(QStringLiteral(".readme.txt.given"));
    bool ok = false;
    const QByteArray shipped = readWhole(sharedDir + u"/readme.txt", &ok);
    if (!ok)
        return; // not fatal: the help window says the text is missing
    if (QFileInfo::exists(help)) {
        const QByteArray there = readWhole(help, &ok);
        const QByteArray givenDigest = readWhole(given, &ok).trimmed();
        if (there == shipped)
            return;
        const QByteArray digest = digestOf(there);
        if ((!ok || digest != givenDigest) && !isEarlierHelpText(digest))
            return;
    }
    QSaveFile out(help);
    if (!out.open(QIODevice::WriteOnly) || out.write(shipped) != shipped.size() || !out.commit())
        return;
    QSaveFile digest(given);
    if (digest.open(QIODevice::WriteOnly)) {
        digest.write(digestOf(shipped) + '\n');
        digest.commit();
    }
}

} // namespace

QString sharedDataDir(const QString& programDir) {
    return QDir::cleanPath(programDir + u"/../share/fenghelu");
}

QString userFolder() {
    return context::userFolder();
}

PreparedFolder prepareUserFolder(const QString& folder, const QString& sharedDir) {
    const QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return {false, QStringLiteral("不能建立文件夹 %1").arg(folder)};
    const QString settingsFile = dir.absoluteFilePath(QStringLiteral("pb.ini"));
    if (QString error = writeSettings(settingsFile); !error.isEmpty())
        return {false, QStringLiteral("不能写设置文件 %1：%2").arg(settingsFile, error)};
    if (QString error = makeCardFile(folder, settingsFile); !error.isEmpty())
        return {false, QStringLiteral("不能建立名片库：%1").arg(error)};
    refreshHelpText(dir, sharedDir);
    return {true, {}};
}

bool enterUserFolder(platform::Prompter& prompter, const QString& programDir) {
    const QString folder = userFolder();
    PreparedFolder prepared = prepareUserFolder(folder, sharedDataDir(programDir));
    if (prepared.ok && !QDir::setCurrent(folder))
        prepared = {false, QStringLiteral("不能进入文件夹 %1").arg(folder)};
    if (!prepared.ok)
        prompter.message(QStringLiteral("错误"), prepared.error, platform::Icon::Stop);
    return prepared.ok;
}

} // namespace app
