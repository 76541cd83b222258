#pragma once

#include <QStringList>

namespace data {

// The statements of the schema script (db/schema.sql): comment lines dropped, split at ';'.
QStringList schemaStatements(const QString& script);

} // namespace data
