#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace testsupport {

// Gives this test process user folders of its own: the SQLite and PostgreSQL runs of one test
// go side by side, and a window's remembered layout written by one must not reach the other.
inline void useOwnUserFolders() {
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace testsupport
