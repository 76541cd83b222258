#include "data/CardPhotos.h"

#include "data/CardExtras.h"
#include "engine/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QStandardPaths>

namespace data {

QString photoFolder(engine::Transaction& tx) {
    const QString database = tx.parameters.database;
    if (tx.driverName() == u"QSQLITE") {
        // By the whole file name, as the backups are: cards.db and cards.sqlite in one folder
        // must not share photos, or emptying one's recycle bin removes the other's.
        const QFileInfo file(database);
        return file.absoluteDir().filePath(file.fileName() + QStringLiteral("-photos"));
    }
    QString name = tx.parameters.serverName + u'-' + database;
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_' && c != u'.')
            c = u'_';
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/photos/") + name;
}

QString photoPath(engine::Transaction& tx, const QString& name) {
    // A name from the card file is a bare file name: nothing outside the folder is reached.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.'))
        return {};
    return QDir(photoFolder(tx)).filePath(name);
}

QString keepPhoto(engine::Transaction& tx, const QString& code, const QString& source,
                  QString* why) {
    const QDir folder(photoFolder(tx));
    if (!QDir().mkpath(folder.path())) {
        *why = QStringLiteral("不能建立照片文件夹 %1。").arg(folder.path());
        return {};
    }
    QString suffix = QFileInfo(source).suffix().toLower();
    if (suffix.isEmpty() || suffix.size() > 5 ||
        !std::all_of(suffix.cbegin(), suffix.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
        suffix = QStringLiteral("jpg");
    QString name;
    for (int n = 1;; ++n) {
        name = code + u'-' + QString::number(n) + u'.' + suffix;
        if (!folder.exists(name))
            break;
    }
    if (!QFile::copy(source, folder.filePath(name))) {
        *why = QStringLiteral("不能把照片 %1 复制到 %2。").arg(source, folder.path());
        return {};
    }
    return name;
}

int prunePhotos(engine::Transaction& tx) {
    const QDir folder(photoFolder(tx));
    if (!folder.exists())
        return 0;
    QSet<QString> named;
    bool ok = true;
    QString why;
    forEachExtras(
        tx,
        [&](const QString&, const CardExtras& extras) {
            for (const QString& p : extras.photos)
                named.insert(p);
            return true;
        },
        &why);
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT more_uid, more FROM mp_history WHERE more IS NOT NULL")))
        ok = false;
    while (ok && query.next()) {
        for (const QString& p : extrasFromRow(query.value(0), query.value(1)).photos)
            named.insert(p);
    }
    if (!ok || !why.isEmpty())
        return 0; // unsure what is named: nothing is removed
    int removed = 0;
    for (const QString& file : folder.entryList(QDir::Files)) {
        if (!named.contains(file) && QFile::remove(folder.filePath(file)))
            ++removed;
    }
    return removed;
}

} // namespace data
