#pragma once

#include "engine/Transaction.h"
#include "platform/environment.h"

#include <QString>

namespace context {

// A key of the settings file with its default.
struct SettingKey {
    const char16_t* section;
    const char16_t* key;
    const char16_t* defaultValue;
};

namespace settings {
inline constexpr SettingKey Dbms{u"database", u"dbms", u""};
inline constexpr SettingKey Database{u"database", u"database", u""};
inline constexpr SettingKey UserId{u"database", u"userid", u""};
inline constexpr SettingKey DbPass{u"database", u"dbpass", u""};
inline constexpr SettingKey LogId{u"database", u"logid", u""};
inline constexpr SettingKey LogPassWord{u"database", u"LogPassWord", u""};
inline constexpr SettingKey ServerName{u"database", u"servername", u""};
inline constexpr SettingKey DbParm{u"database", u"dbparm", u""};
inline constexpr SettingKey Version{u"other", u"ver", u"1.0"};
} // namespace settings

QString readSetting(const QString& file, const SettingKey& key);

// The settings file's name for an operating system; empty for one we do not know.
// Linux and the other Unix systems look up "pb.ini" in the working directory, the same
// file the help window reads.
QString settingsFileName(platform::OsKind os);

// What the user should know about lines of the settings file that could not be read (their
// numbers), or an empty text when every line could be read.
QString unreadableLinesNote(const QString& file);

// The eight connection keys, verbatim, in their order.
engine::ConnectionParameters readConnectionParameters(const QString& file);

// The connection keys of a settings file, with a relative SQLite card file taken from the
// settings file's folder: the card file beside the settings, wherever the reader runs.
engine::ConnectionParameters cardFileParameters(const QString& file);

// The user's own folder, where the desktop keeps its settings and card file:
// $XDG_DATA_HOME/fenghelu, ~/.local/share/fenghelu by default.
QString userFolder();

// The settings the companion tool reads when it is given none: pb.ini in the working
// directory, else the desktop's own in the user's folder when there is one, else pb.ini.
QString defaultToolSettingsFile();

// The card file a connection reaches, for telling the user which one changed: the SQLite
// file's full path, or the server's database with its host.
QString cardFileName(const engine::ConnectionParameters& parameters);

} // namespace context
