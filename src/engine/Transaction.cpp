/*
 * Opens, mends and closes one named Qt connection and runs at most one transaction on it at a
 * time. begin and beginRead both lead to open, which first lets ensureConnected replace a lost
 * connection and then starts a transaction unless one is running. commit runs the steps registered
 * with beforeCommit and then commits; rollback and disconnect drop those steps. m_inTransaction
 * tells all of them where things stand. The outcome is kept by setError and setSuccess, so an
 * error text has to be read before a later call succeeds and clears it.
 */
#include "engine/Transaction.h"

#include "engine/ServerNotices.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace engine {
namespace {

// Numbers the connection names, since Qt finds connections by name and two objects with the same
// name would share one. It is atomic so that objects made on different threads still get different
// numbers.
std::atomic<int> g_connections{0};

} // namespace

Transaction::Transaction()
    : m_connectionName(QStringLiteral("fhl-%1").arg(g_connections.fetch_add(1))) {}

Transaction::~Transaction() {
    disconnect();
}

// Upper and lower case count as the same. An unknown type gives an empty string, which connect
// reports as an error.
QString Transaction::qtDriverFor(const QString& dbms) {
    const QString name = dbms.toUpper();
    if (name == u"QSQLITE" || name == u"SQLITE" || name == u"SQLITE3")
        return QStringLiteral("QSQLITE");
    if (name == u"QPSQL" || name == u"PSQL" || name == u"POSTGRESQL" || name == u"POSTGRES" ||
        name == u"PGSQL")
        return QStringLiteral("QPSQL");
    return {};
}

bool Transaction::connect() {
    // The old connection goes before anything is checked, so a failed connect leaves none open,
    // and a transaction still running on it is rolled back.
    disconnect();
    const QString driver = qtDriverFor(parameters.dbms);
    if (parameters.dbms.isEmpty()) {
        setError(QStringLiteral("没有指定数据库类型（dbms）。"));
        return false;
    }
    if (driver.isEmpty()) {
        setError(QStringLiteral("不认识的数据库类型（dbms）：\"%1\"。可用：SQLite、PostgreSQL。")
                     .arg(parameters.dbms));
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        setError(QStringLiteral("没有安装数据库驱动 %1。").arg(driver));
        return false;
    }
    if (driver == u"QSQLITE") {
        // Qt's driver would make a new empty file; a typo must not look like a lost card file.
        if (parameters.database.isEmpty()) {
            setError(QStringLiteral("没有指定数据库文件（database）。"));
            return false;
        }
        const QFileInfo info(parameters.database);
        if (!info.exists() || !info.isFile()) {
            // The full path: a bare name is looked up in a working folder the user may not know.
            setError(QStringLiteral("找不到数据库文件 \"%1\"。")
                         .arg(QDir::cleanPath(info.absoluteFilePath())));
            return false;
        }
    }

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connectionName);
        db.setDatabaseName(parameters.database);
        // User and password are chosen separately: each log value wins when it is set, otherwise
        // the other field is used.
        const QString user = parameters.logId.isEmpty() ? parameters.userId : parameters.logId;
        const QString password =
            parameters.logPassword.isEmpty() ? parameters.dbPass : parameters.logPassword;
        if (driver == u"QPSQL") {
            QString host = parameters.serverName;
            // A port may follow the last colon: "db1:5433" gives host db1 and port 5433. If what
            // follows is not a number, it is still cut off and the port keeps its default. A name
            // containing ']' is passed on whole.
            const qsizetype colon = host.lastIndexOf(u':');
            if (colon > 0 && !host.contains(u']')) {
                bool ok = false;
                const int port = host.mid(colon + 1).toInt(&ok);
                if (ok)
                    db.setPort(port);
                host.truncate(colon);
            }
            db.setHostName(host);
            db.setUserName(user);
            db.setPassword(password);
        }
        db.setConnectOptions(parameters.dbParm);
        if (!db.open()) {
            const QSqlError error = db.lastError();
            QString text = error.databaseText();
            if (text.isEmpty())
                text = error.text();
            // The driver's own words are English: they come after a sentence the user reads.
            const QString name = driver == u"QSQLITE"
                                     ? QFileInfo(parameters.database).absoluteFilePath()
                                     : parameters.database;
            QString message = QStringLiteral("不能打开数据库 \"%1\"。").arg(name);
            if (!text.isEmpty())
                message += u"\n数据库的回答：" + text.trimmed();
            setError(message);
            // removeDatabase wants no QSqlDatabase object still referring to the connection, so db
            // is emptied first. The error texts were copied out before that.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            return false;
        }
        if (driver == u"QSQLITE") {
            // SQLite keeps this setting per connection and ignores a change to it inside a
            // transaction, so it is made here, right after opening.
            QSqlQuery pragma(db);
            pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        } else if (driver == u"QPSQL") {
            routeServerNotices(db);
        }
    }
    m_lost = false;
    setSuccess();
    return true;
}

void Transaction::disconnect() {
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The false keeps Qt from opening a closed connection just to look at it. The block ends
        // the life of db before removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) {
            if (m_inTransaction)
                db.rollback();
            db.close();
        }
    }
    m_inTransaction = false;
    m_beforeCommit.clear();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Transaction::isConnected() const {
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase Transaction::database() const {
    return QSqlDatabase::database(m_connectionName, false);
}

QString Transaction::driverName() const {
    return isConnected() ? database().driverName() : QString();
}

bool Transaction::ensureConnected() {
    // No probe and no reconnect inside a transaction: a new connection would silently lose what
    // was written so far.
    if (m_inTransaction)
        return true;
    if (isConnected()) {
        if (database().driverName() != u"QPSQL")
            return true;
        // isOpen does not notice that the server has gone, so a small query asks it. Other drivers
        // are not probed.
        QSqlQuery probe(database());
        if (probe.exec(QStringLiteral("SELECT 1")))
            return true;
    } else if (!m_lost) {
        // open then reports the missing connection itself.
        return true; // never connected: nothing to mend
    }
    // Once per call: a server that is still down is told as such by the save or retrieve.
    m_lost = true;
    if (connect())
        return true;
    setError(QStringLiteral("与数据库服务器的连接断了，重新连接也没有成功：") + m_errText);
    return false;
}

bool Transaction::begin() {
    // Asked before open can return early, so writing is refused even while a transaction started
    // by beginRead is running.
    if (!m_writeRefusal.isEmpty()) {
        setError(m_writeRefusal);
        return false;
    }
    return open(true);
}

bool Transaction::beginRead() {
    return open(false);
}

bool Transaction::open(bool forWriting) {
    // Joins the running transaction without counting, so the first commit or rollback ends it for
    // everyone who began it.
    if (m_inTransaction)
        return true;
    if (!ensureConnected())
        return false;
    if (!isConnected()) {
        setError(QStringLiteral("没有连接数据库。"));
        return false;
    }
    // Runs before db.transaction(), while no transaction is open on this connection yet.
    if (forWriting && m_beforeFirstWrite)
        takeBeforeFirstWrite()();
    QSqlDatabase db = database();
    if (!db.transaction()) {
        setError(db.lastError().text());
        return false;
    }
    m_inTransaction = true;
    setSuccess();
    return true;
}

bool Transaction::commit() {
    if (!m_inTransaction) {
        m_beforeCommit.clear();
        setSuccess();
        return true;
    }
    // The list is moved out first, so a step that registers another one does not change the list
    // being walked. The steps run inside the transaction in the order they were added, and the
    // first failure stops the rest.
    const std::vector<std::function<bool(QString*)>> steps = std::exchange(m_beforeCommit, {});
    for (const auto& step : steps) {
        QString why;
        if (!step(&why)) {
            const QString text = why;
            // rollback ends in setSuccess when it works, which clears the error, so the step's
            // reason is set only afterwards.
            rollback();
            setError(text);
            return false;
        }
    }
    QSqlDatabase db = database();
    const bool ok = db.commit();
    m_inTransaction = false;
    if (!ok) {
        // The error is read before the rollback can replace it. A failed COMMIT can leave SQLite's
        // transaction open, hence the rollback, made on db directly because the method of this
        // class would clear the error text.
        setError(db.lastError().text());
        db.rollback();
        return false;
    }
    setSuccess();
    return true;
}

// A step serves one commit only, and is dropped unrun when the transaction is rolled back or the
// connection closed.
void Transaction::beforeCommit(std::function<bool(QString* why)> step) {
    m_beforeCommit.push_back(std::move(step));
}

bool Transaction::rollback() {
    m_beforeCommit.clear();
    if (!m_inTransaction) {
        setSuccess();
        return true;
    }
    QSqlDatabase db = database();
    const bool ok = db.rollback();
    // Cleared even when the rollback failed, so the next begin starts a new transaction instead of
    // joining this one.
    m_inTransaction = false;
    if (!ok) {
        setError(db.lastError().text());
        return false;
    }
    setSuccess();
    return true;
}

QString Transaction::scrub(QString text) const {
    for (const QString& secret : {parameters.logPassword, parameters.dbPass}) {
        // An empty search text would match between all characters, so an unset password is passed
        // over.
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

// Every failure has the code -1 and success has 0; the difference lies in the text, which has the
// passwords replaced before it is stored.
void Transaction::setError(const QString& text) {
    m_sqlCode = -1;
    m_errText = scrub(text);
}

void Transaction::setSuccess() {
    m_sqlCode = 0;
    m_errText.clear();
}

} // namespace engine
