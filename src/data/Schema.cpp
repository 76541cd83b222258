#include "data/Schema.h"

namespace data {

QStringList schemaStatements(const QString& script) {
    QString text;
    for (const QString& line : script.split(u'\n')) {
        if (!line.trimmed().startsWith(u"--"))
            text += line + u'\n';
    }
    QStringList out;
    for (const QString& statement : text.split(u';')) {
        if (!statement.trimmed().isEmpty())
            out.append(statement.trimmed());
    }
    return out;
}

} // namespace data
