#include "context/Settings.h"

#include "platform/ini.h"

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

} // namespace context
