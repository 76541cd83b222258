#pragma once

#include <QSqlDatabase>
#include <QString>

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

    // Opens a database transaction if none is open; views call this before writing.
    bool begin();
    bool commit();
    bool rollback();
    bool inTransaction() const { return m_inTransaction; }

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

    QString m_connectionName;
    int m_sqlCode = 0;
    QString m_errText;
    bool m_inTransaction = false;
};

} // namespace engine
