#pragma once

#include <QSqlDatabase>
#include <QString>

namespace engine {

// What a PostgreSQL server says beside its answers (NOTICE, WARNING) goes, by default, raw
// and in English to standard error. On our connections a notice (a table that is already
// there, skipped) says nothing a user needs and is dropped; a warning is told in Chinese with
// its cause. db must be an open QPSQL connection.
void routeServerNotices(QSqlDatabase db);

// The Chinese line for a server's warning: its SQLSTATE and primary message.
QString serverWarningText(const QString& sqlState, const QString& message);

} // namespace engine
