/*
 * Reads the settings file and works out which settings file and which card file are meant. Values
 * come through one reader that falls back to the key's default. The connection values are read as
 * they stand first, and a second step places a relative SQLite path beside the settings file.
 */
#include "context/Settings.h"

#include "platform/ini.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace context {

QString readSetting(const QString& file, const SettingKey& key) {
    return ini::value(file, QStringView(key.section), QStringView(key.key),
                      QString::fromUtf16(key.defaultValue));
}

QString unreadableLinesNote(const QString& file) {
    const QList<int> lines = ini::undecodableLines(file);
    if (lines.isEmpty())
        return {};
    QStringList numbers;
    for (int line : lines)
        numbers.append(QString::number(line));
    return QStringLiteral("设置文件 %1 第 %2 行不是有效的文字（应为 UTF-8 或 GBK），已略过。")
        .arg(file, numbers.join(u'、'));
}

QString settingsFileName(platform::OsKind os) {
    switch (os) {
    case platform::OsKind::Windows:
    case platform::OsKind::Unix:
        return QStringLiteral("pb.ini");
    case platform::OsKind::Macintosh:
        return QStringLiteral("PowerBuilder Preferences");
    case platform::OsKind::Other:
        break;
    }
    return {};
}

engine::ConnectionParameters readConnectionParameters(const QString& file) {
    engine::ConnectionParameters p;
    p.dbms = readSetting(file, settings::Dbms);
    p.database = readSetting(file, settings::Database);
    p.userId = readSetting(file, settings::UserId);
    p.dbPass = readSetting(file, settings::DbPass);
    p.logId = readSetting(file, settings::LogId);
    p.logPassword = readSetting(file, settings::LogPassWord);
    p.serverName = readSetting(file, settings::ServerName);
    p.dbParm = readSetting(file, settings::DbParm);
    return p;
}

namespace {

// Judged by the Qt driver chosen for the dbms value and not by its spelling, so each value that
// maps to QSQLITE counts.
bool isSqlite(const engine::ConnectionParameters& p) {
    return engine::Transaction::qtDriverFor(p.dbms) == u"QSQLITE";
}

} // namespace

// With /home/u/pb.ini, the database "cards.db" becomes /home/u/cards.db. An empty name stays
// empty, so it does not turn into the folder itself.
engine::ConnectionParameters cardFileParameters(const QString& file) {
    engine::ConnectionParameters p = readConnectionParameters(file);
    // ":memory:" and "file:" names are SQLite's own, not paths.
    if (isSqlite(p) && !p.database.isEmpty() && p.database != u":memory:" &&
        !p.database.startsWith(u"file:") && QDir::isRelativePath(p.database))
        p.database = QFileInfo(file).absoluteDir().filePath(p.database);
    return p;
}

QString userFolder() {
    // The XDG rule: a relative XDG_DATA_HOME is ignored (Qt would take it from the working
    // directory, which differs with every way of starting).
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset variable reads as an empty string, which is not an absolute path, so it takes the
    // default as well.
    const QString data =
        QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.local/share");
    // cleanPath removes the doubled slash that a value such as "/data/" would leave.
    return QDir::cleanPath(data + QStringLiteral("/fenghelu"));
}

QString defaultToolSettingsFile() {
    const QString here = QStringLiteral("pb.ini");
    if (QFileInfo::exists(here))
        return here;
    const QString desktop = userFolder() + QStringLiteral("/pb.ini");
    // The name returned need not exist: with neither file present the caller still gets pb.ini.
    return QFileInfo::exists(desktop) ? desktop : here;
}

// A relative path is resolved against the working directory here, so pass parameters from
// cardFileParameters to get the file beside the settings.
QString cardFileName(const engine::ConnectionParameters& p) {
    if (isSqlite(p))
        return QFileInfo(p.database).absoluteFilePath();
    const QString server = p.serverName.isEmpty() ? QStringLiteral("localhost") : p.serverName;
    return QStringLiteral("数据库 %1（%2）").arg(p.database, server);
}

} // namespace context
