#pragma once

#include "engine/Transaction.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A fresh card file for one test, made from db/schema.sql, connected. It lives in a
// temporary SQLite file, or, when the test runs with FHL_TEST_BACKEND=postgresql, in a
// database of its own on the server that FHL_PG_HOST, FHL_PG_PORT, FHL_PG_USER and
// FHL_PG_PASSWORD name (the one scripts/test starts).
class TestDatabase {
public:
    enum class Content { Schema, Empty };
    explicit TestDatabase(Content content = Content::Schema);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    static bool onPostgres();
    // For a test that cannot run on this backend: the reason, empty when it can.
    static QString unavailable();

    bool ok() const { return m_ok; }
    QString dir() const { return m_dir.path(); }
    QString path() const; // the SQLite file; empty on the server
    engine::Transaction& tx() { return *m_tx; }
    // Parameters that reach the same card file, for a second connection or a settings file.
    engine::ConnectionParameters parameters() const { return m_tx->parameters; }
    // The same as the [database] section of a settings file.
    QByteArray settingsSection() const;
    // Writes that section as pb.ini into folder (the card file's own folder when empty), where
    // the program and the tool look for it; false when the file cannot be written.
    bool writeSettingsFile(const QString& folder = QString()) const;

    // Runs statements separated by ';' (no ';' inside literals); false on the first failure.
    bool exec(const QString& sql);
    // Inserts a card: code and then column=value pairs; other columns stay null.
    bool addCard(const QString& code, const QList<QPair<QString, QString>>& values = {});
    QStringList column(const QString& sql); // first column of every row, null as "<null>"

private:
    QTemporaryDir m_dir;
    std::unique_ptr<engine::Transaction> m_tx;
    QString m_serverDatabase;
    bool m_ok = false;
};

QString schemaSql();

// QSKIP unless the backend can run; use at the top of a test function.
#define FHL_REQUIRE_DATABASE()                                                                     \
    do {                                                                                           \
        const QString why = testsupport::TestDatabase::unavailable();                              \
        if (!why.isEmpty())                                                                        \
            QSKIP(qPrintable(why));                                                                \
    } while (false)

} // namespace testsupport
