#pragma once

#include <QString>

#include <functional>
#include <optional>

// Where a sync finds its server and its password. The settings file names the address book
// and the user; the password never stands in it: it comes from the desktop's secret store,
// else from a file only its owner can read, else from the person at the terminal.
namespace carddav {

struct SyncSettings {
    QString url;          // [carddav] url
    QString user;         // [carddav] user
    QString passwordFile; // [carddav] passwordfile; a relative one beside the settings file
};

SyncSettings readSyncSettings(const QString& settingsFile);

// The attributes under which the secret store keeps the password (secret-tool's form):
//     secret-tool store --label "丰禾录 同步" service fenghelu-carddav user NAME
inline constexpr char kSecretService[] = "fenghelu-carddav";

struct Password {
    bool found = false;
    QString password;
    QString error; // why there is none (a password file others can read, …), for people
};

// The password of a password file: its first line. Refused when anyone but its owner may
// read or write the file.
Password readPasswordFile(const QString& path);

// The password for user from the desktop's secret store; not found when there is no store
// (no session bus), no entry, or the store is locked and stays so.
Password secretStorePassword(const QString& user);

// Secret store, password file, then ask (which may be empty: then there is no password).
Password findPassword(const SyncSettings& settings,
                      const std::function<std::optional<QString>(const QString& prompt)>& ask);

} // namespace carddav
