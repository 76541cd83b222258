#pragma once

#include "engine/Transaction.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A temporary SQLite card file made from db/schema.sql, connected.
class TestDatabase {
public:
    TestDatabase();
    bool ok() const { return m_ok; }
    QString path() const;
    QString dir() const { return m_dir.path(); }
    engine::Transaction& tx() { return *m_tx; }

    // Runs statements separated by ';' (no ';' inside literals); false on the first failure.
    bool exec(const QString& sql);
    // Inserts a card: code and then column=value pairs; other columns stay null.
    bool addCard(const QString& code, const QList<QPair<QString, QString>>& values = {});
    QStringList column(const QString& sql); // first column of every row, null as "<null>"

private:
    QTemporaryDir m_dir;
    std::unique_ptr<engine::Transaction> m_tx;
    bool m_ok = false;
};

QString schemaSql();

} // namespace testsupport
