#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace engine {

// The eight connection parameters, as the settings file gives them.
struct ConnectionParameters {
    QString dbms;
    QString database;
    QString userId;
    QString dbPass;
    QString logId;
    QString logPassword;
    QString serverName;
    QString dbParm;
};

// One database connection with its status, the way every view reaches the store.
// sqlCode() is 0 after a successful operation and -1 after a failed one.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    ConnectionParameters parameters;

    bool connect();
    void disconnect();
    bool isConnected() const;

    // Opens a database transaction if none is open; views call this before writing. A
    // connection the server dropped is mended first (ensureConnected). Refused, with the
    // reason as the error, when writes are refused.
    bool begin();
    // The same for a read that wants one snapshot: never refused for a card file that can
    // only be read, and no first-write work is run.
    bool beginRead();

    // A card file that can be read but not written: every write is refused with this reason
    // from now on, before it reaches the database. Empty: writes go ahead.
    void refuseWrites(const QString& reason) { m_writeRefusal = reason; }
    QString writeRefusal() const { return m_writeRefusal; }
    // Outside a transaction: when the server no longer answers on this connection (it was
    // restarted, or dropped us), connects once more. False when that failed too.
    bool ensureConnected();
    bool commit();
    bool rollback();
    bool inTransaction() const { return m_inTransaction; }

    // Work that belongs inside the open transaction, run just before its COMMIT (clearing a
    // mark that must not outlive the transaction); a failing step rolls the transaction back.
    // Steps are dropped at commit and at rollback.
    void beforeCommit(std::function<bool(QString* why)> step);

    // Runs once, just before this connection opens its first transaction (start-up hangs
    // the automatic backup here). takeBeforeFirstWrite() hands it over unrun, for a caller
    // that does the same work itself.
    void setBeforeFirstWrite(std::function<void()> hook) { m_beforeFirstWrite = std::move(hook); }
    std::function<void()> takeBeforeFirstWrite() { return std::exchange(m_beforeFirstWrite, {}); }

    int sqlCode() const { return m_sqlCode; }
    QString sqlErrText() const { return m_errText; }
    void setError(const QString& text); // scrubbed of passwords
    void setSuccess();

    QSqlDatabase database() const;
    QString driverName() const; // Qt's driver name once connected, e.g. "QSQLITE"

    // Qt's driver name for a dbms value, or an empty text when it is unknown.
    static QString qtDriverFor(const QString& dbms);

private:
    QString scrub(QString text) const;
    bool open(bool forWriting);

    QString m_connectionName;
    int m_sqlCode = 0;
    QString m_errText;
    bool m_inTransaction = false;
    std::vector<std::function<bool(QString*)>> m_beforeCommit;
    std::function<void()> m_beforeFirstWrite;
    bool m_lost = false; // the server dropped the connection and it is not mended yet
    QString m_writeRefusal;
};

} // namespace engine
