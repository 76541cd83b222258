#include "TestDatabase.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace testsupport {

QString schemaSql()
{
    QFile file(QStringLiteral(FHL_SOURCE_DIR "/db/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

TestDatabase::TestDatabase() : m_tx(std::make_unique<engine::Transaction>())
{
    {
        QFile create(path());
        if (!create.open(QIODevice::WriteOnly))
            return;
    }
    m_tx->parameters.dbms = QStringLiteral("SQLite");
    m_tx->parameters.database = path();
    if (!m_tx->connect())
        return;
    QString schema;
    for (const QString& line : schemaSql().split(u'\n')) {
        if (!line.trimmed().startsWith(u"--"))
            schema += line + u'\n';
    }
    m_ok = exec(schema);
}

QString TestDatabase::path() const
{
    return m_dir.filePath(QStringLiteral("cards.db"));
}

bool TestDatabase::exec(const QString& sql)
{
    for (const QString& statement : sql.split(u';', Qt::SkipEmptyParts)) {
        if (statement.trimmed().isEmpty())
            continue;
        QSqlQuery query(m_tx->database());
        if (!query.exec(statement)) {
            qWarning("SQL failed: %s: %s", qPrintable(statement),
                     qPrintable(query.lastError().text()));
            return false;
        }
    }
    return true;
}

bool TestDatabase::addCard(const QString& code, const QList<QPair<QString, QString>>& values)
{
    QString columns = QStringLiteral("code");
    QString marks = QStringLiteral("?");
    for (const auto& v : values) {
        columns += u", " + v.first;
        marks += u", ?";
    }
    QSqlQuery query(m_tx->database());
    query.prepare(u"INSERT INTO mp (" + columns + u") VALUES (" + marks + u')');
    query.addBindValue(code);
    for (const auto& v : values)
        query.addBindValue(v.second);
    if (!query.exec()) {
        qWarning("insert failed: %s", qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

QStringList TestDatabase::column(const QString& sql)
{
    QStringList out;
    QSqlQuery query(m_tx->database());
    if (!query.exec(sql))
        return {QStringLiteral("<error>")};
    while (query.next())
        out.append(query.value(0).isNull() ? QStringLiteral("<null>") : query.value(0).toString());
    return out;
}

} // namespace testsupport
