#include "context/Settings.h"

#include "platform/ini.h"

namespace context {

QString readSetting(const QString& file, const SettingKey& key) {
    return ini::value(file, QStringView(key.section), QStringView(key.key),
                      QString::fromUtf16(key.defaultValue));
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
