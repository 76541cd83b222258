/*
 * Reads the sync settings and finds the password that goes with them. findPassword asks the
 * sources in a fixed order and stops at the first that settles the matter, which can also be an
 * error. Each source answers with a Password, where found decides and error is text for the
 * person.
 */
#include "sync/Credentials.h"

#include "platform/ini.h"
#include "sync/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace carddav {

SyncSettings readSyncSettings(const QString& settingsFile) {
    auto value = [&](QStringView key) {
        return ini::value(settingsFile, u"carddav", key, QString()).trimmed();
    };
    QString passwordFile = value(u"passwordfile");
    // Beside the settings, as the card file is.
    if (!passwordFile.isEmpty() && QDir::isRelativePath(passwordFile))
        passwordFile = QFileInfo(settingsFile).dir().filePath(passwordFile);
    return {value(u"url"), value(u"user"), passwordFile};
}

Password readPasswordFile(const QString& path) {
    Password out;
    const QFileInfo info(path);
    if (!info.exists()) {
        out.error = QStringLiteral("密码文件 %1 不存在。").arg(path);
        return out;
    }
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // Any one of the four bits is enough: mode 0640 is refused for its group read, 0600 passes.
    // The check comes before the file is opened, so nothing is read from a refused one.
    if (info.permissions() & others) {
        out.error = QStringLiteral("密码文件 %1 别人也能读或改，不用它；请让只有自己能读："
                                   "chmod 600 %1")
                        .arg(path);
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("读不了密码文件 %1。").arg(path);
        return out;
    }
    QByteArray line = file.readLine();
    // Only line ends are cut, so "abc \r\n" gives "abc " with its space: blanks may be part of a
    // password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        out.error = QStringLiteral("密码文件 %1 的第一行是空的。").arg(path);
        return out;
    }
    out.found = true;
    out.password = QString::fromUtf8(line);
    return out;
}

Password secretStorePassword(const QString& user) {
    Password out;
    // Without a session bus there is no secret store to ask (and nothing to start one).
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return out;
    std::string why;
    if (const auto secret = lookUpSecret(kSecretService, user.toStdString(), &why)) {
        out.found = true;
        out.password = QString::fromStdString(*secret);
    }
    return out;
}

Password findPassword(const SyncSettings& settings,
                      const std::function<std::optional<QString>(const QString& prompt)>& ask) {
    if (Password stored = secretStorePassword(settings.user); stored.found)
        return stored;
    // A configured file is final: if it is missing or refused, its error is returned and the
    // person is not asked instead.
    if (!settings.passwordFile.isEmpty())
        return readPasswordFile(settings.passwordFile);
    Password out;
    // Tested after the store and the file, so a password from either is still used when no user is
    // named.
    if (settings.user.isEmpty()) {
        out.found = true; // a server without login
        return out;
    }
    if (ask) {
        // No value means the prompt gave no answer and ends in the error below; an empty string
        // typed still counts as found.
        if (const std::optional<QString> typed =
                ask(QStringLiteral("%1 的 CardDAV 密码：").arg(settings.user))) {
            out.found = true;
            out.password = *typed;
            return out;
        }
    }
    out.error = QStringLiteral("没有 CardDAV 密码：密钥环里没有（service %1 user %2），"
                               "设置里也没有 passwordfile=，又没有终端可以问。")
                    .arg(QLatin1StringView(kSecretService), settings.user);
    return out;
}

} // namespace carddav
