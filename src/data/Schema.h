#pragma once

#include <QStringList>

namespace data {

// The statements of a schema script (db/schema.sql, the upgrade scripts): comment lines
// dropped, split at ';' but not inside $$ … $$ nor inside a trigger's BEGIN … END.
QStringList schemaStatements(const QString& script);

} // namespace data
