/*
 * Gives each test a database of its own, either a SQLite file in a temporary folder or a separate
 * database on a PostgreSQL server. The constructor creates it, connects and runs the schema; a
 * step that fails leaves ok() false instead of throwing, so a test looks at ok() before using the
 * rest. The destructor disconnects and then drops the server database. When the server backend is
 * chosen without a port, the process exits during static initialisation.
 */
#include "TestDatabase.h"

#include "data/Schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace testsupport {
namespace {

// Numbers the databases of this process; with the process id in front, tests running side by side
// get different names.
std::atomic<int> g_databases{0};

// A test meant for the server, run where there is none, is skipped as a whole.
const bool g_serverChecked = [] {
    if (!TestDatabase::unavailable().isEmpty()) {
        std::fprintf(stderr, "SKIP: %s\n", qPrintable(TestDatabase::unavailable()));
        std::exit(77);
    }
    return true;
}();

engine::ConnectionParameters serverParameters(const QString& database) {
    engine::ConnectionParameters p;
    p.dbms = QStringLiteral("PostgreSQL");
    p.serverName = qEnvironmentVariable("FHL_PG_HOST", QStringLiteral("127.0.0.1")) + u':' +
                   qEnvironmentVariable("FHL_PG_PORT");
    p.logId = qEnvironmentVariable("FHL_PG_USER");
    p.logPassword = qEnvironmentVariable("FHL_PG_PASSWORD");
    p.database = database;
    p.dbParm = QStringLiteral("connect_timeout=10");
    return p;
}

// Connects to the postgres database, because a database cannot be dropped over a connection to
// itself. Each call opens its own connection.
bool adminExec(const QString& sql) {
    engine::Transaction admin;
    admin.parameters = serverParameters(QStringLiteral("postgres"));
    if (!admin.connect()) {
        qWarning("cannot reach the test server: %s", qPrintable(admin.sqlErrText()));
        return false;
    }
    QSqlQuery query(admin.database());
    if (!query.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

} // namespace

QString schemaSql() {
    QFile file(QStringLiteral(FHL_SOURCE_DIR "/db/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// An unset variable compares unequal, so SQLite is the default.
bool TestDatabase::onPostgres() {
    return qEnvironmentVariable("FHL_TEST_BACKEND").compare(u"postgresql", Qt::CaseInsensitive) ==
           0;
}

QString TestDatabase::unavailable() {
    if (onPostgres() && qEnvironmentVariable("FHL_PG_PORT").isEmpty())
        return QStringLiteral("no PostgreSQL test server: run the tests through scripts/test");
    return {};
}

TestDatabase::TestDatabase(Content content) : m_tx(std::make_unique<engine::Transaction>()) {
    if (onPostgres()) {
        if (!unavailable().isEmpty())
            return;
        // Set before the database is created, so the destructor tries the drop even after a failed
        // CREATE; IF EXISTS makes that harmless. The name, such as fhl_t_4711_0, needs no quoting
        // in SQL.
        m_serverDatabase = QStringLiteral("fhl_t_%1_%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(g_databases.fetch_add(1));
        // template0 keeps out whatever has been added to template1 on this server.
        if (!adminExec(u"CREATE DATABASE " + m_serverDatabase + u" TEMPLATE template0"))
            return;
        m_tx->parameters = serverParameters(m_serverDatabase);
    } else {
        // SQLite takes a file of zero bytes as a new, empty database.
        QFile create(path());
        if (!create.open(QIODevice::WriteOnly))
            return;
        m_tx->parameters.dbms = QStringLiteral("SQLite");
        m_tx->parameters.database = path();
    }
    if (!m_tx->connect()) {
        qWarning("cannot connect: %s", qPrintable(m_tx->sqlErrText()));
        return;
    }
    if (content == Content::Empty) {
        m_ok = true;
        return;
    }
    m_ok = true;
    // After the first failure the && skips the remaining statements, and ok() stays false.
    for (const QString& statement : data::schemaStatements(schemaSql()))
        m_ok = m_ok && exec(statement);
}

TestDatabase::~TestDatabase() {
    // Our own connection has to go first; FORCE then ends sessions a test left open.
    m_tx->disconnect();
    if (!m_serverDatabase.isEmpty())
        adminExec(u"DROP DATABASE IF EXISTS " + m_serverDatabase + u" WITH (FORCE)");
}

QString TestDatabase::path() const {
    return onPostgres() ? QString() : m_dir.filePath(QStringLiteral("cards.db"));
}

QByteArray TestDatabase::settingsSection() const {
    const engine::ConnectionParameters p = m_tx->parameters;
    QString s = u"[database]\ndbms=" + p.dbms + u"\ndatabase=" + p.database + u'\n';
    if (!p.serverName.isEmpty())
        s += u"servername=" + p.serverName + u"\nlogid=" + p.logId + u"\nLogPassWord=" +
             p.logPassword + u"\ndbparm=" + p.dbParm + u'\n';
    return s.toUtf8();
}

bool TestDatabase::writeSettingsFile(const QString& folder) const {
    QFile ini((folder.isEmpty() ? dir() : folder) + u"/pb.ini");
    const QByteArray section = settingsSection();
    // The flush brings out write errors that buffering would otherwise hide until the file closes.
    return ini.open(QIODevice::WriteOnly) && ini.write(section) == section.size() && ini.flush();
}

bool TestDatabase::exec(const QString& sql) {
    for (const QString& statement : sql.split(u';', Qt::SkipEmptyParts)) {
        // Skips the blank rest after a last semicolon, such as a line end.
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

// Column names are pasted into the SQL and only values are bound, in the order of the marks: one
// pair named tel gives (code, tel) VALUES (?, ?).
bool TestDatabase::addCard(const QString& code, const QList<QPair<QString, QString>>& values) {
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

// A failed query returns the single entry <error>, so it cannot pass for an empty table.
QStringList TestDatabase::column(const QString& sql) {
    QStringList out;
    QSqlQuery query(m_tx->database());
    if (!query.exec(sql))
        return {QStringLiteral("<error>")};
    while (query.next())
        out.append(query.value(0).isNull() ? QStringLiteral("<null>") : query.value(0).toString());
    return out;
}

} // namespace testsupport
