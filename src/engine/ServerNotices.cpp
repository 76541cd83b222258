#include "engine/ServerNotices.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace engine {
namespace {

// libpq's functions are found at run time: Qt's PostgreSQL driver has loaded libpq by the time
// there is a connection to route, and linking it would make every command of the tool load it
// (and Kerberos, LDAP and TLS with it) at start-up, SQLite or not.
struct Libpq {
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQsetNoticeReceiver) setNoticeReceiver = nullptr;
};
const Libpq& libpq() {
    static const Libpq found = [] {
        Libpq l;
        // The driver's plugin keeps its libraries to itself: the copy it loaded is asked for
        // by name.
        void* library = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            library = ::dlopen("libpq.so.5", RTLD_NOW);
        if (!library)
            return l;
        l.resultErrorField =
            reinterpret_cast<decltype(&PQresultErrorField)>(::dlsym(library, "PQresultErrorField"));
        l.setNoticeReceiver = reinterpret_cast<decltype(&PQsetNoticeReceiver)>(
            ::dlsym(library, "PQsetNoticeReceiver"));
        return l;
    }();
    return found;
}

const char* errorField(const PGresult* result, int field) {
    return libpq().resultErrorField ? libpq().resultErrorField(result, field) : nullptr;
}

void receive(void*, const PGresult* result) {
    const char* severity = errorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (!severity)
        severity = errorField(result, PG_DIAG_SEVERITY);
    if (!severity || std::strcmp(severity, "WARNING") != 0)
        return;
    const char* state = errorField(result, PG_DIAG_SQLSTATE);
    const char* primary = errorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const QByteArray line = serverWarningText(QString::fromUtf8(state ? state : ""),
                                              QString::fromUtf8(primary ? primary : ""))
                                .toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

} // namespace

QString serverWarningText(const QString& sqlState, const QString& message) {
    QString cause;
    if (sqlState == u"25P01")
        cause = QStringLiteral("没有进行中的事务，提交或回滚没有可做的");
    else if (sqlState == u"25001")
        cause = QStringLiteral("已经有一个进行中的事务");
    else if (sqlState == u"01P01")
        cause = QStringLiteral("用到了服务器以后不再支持的功能");
    else if (sqlState == u"01004")
        cause = QStringLiteral("值太长，被截断了");
    else if (sqlState == u"01007" || sqlState == u"01008")
        cause = QStringLiteral("权限没有授予或收回");
    QString text = QStringLiteral("数据库服务器警告");
    if (!cause.isEmpty())
        text += u"：" + cause;
    // The server's own words, in whatever language it speaks, after ours.
    if (!message.isEmpty())
        text += QStringLiteral("（服务器原话：%1）").arg(message);
    return text;
}

void routeServerNotices(QSqlDatabase db) {
    if (!db.driver() || !db.isOpen())
        return;
    const QVariant handle = db.driver()->handle();
    // PGconn is a typedef of struct pg_conn; Qt names the type either way.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return;
    PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
    if (connection && libpq().setNoticeReceiver && libpq().resultErrorField)
        libpq().setNoticeReceiver(connection, receive, nullptr);
}

} // namespace engine
