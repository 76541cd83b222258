/*
 * Cuts an SQL script into statements in two passes: whole comment lines are removed first, then
 * the rest is scanned character by character for the semicolons that really end a statement.
 */
#include "data/Schema.h"

namespace data {

QStringList schemaStatements(const QString& script) {
    QString text;
    for (const QString& line : script.split(u'\n')) {
        // Only lines that begin with the dashes are dropped; a comment behind SQL on the same line
        // stays in the statement.
        if (!line.trimmed().startsWith(u"--"))
            text += line + u'\n';
    }
    // A ';' inside a dollar-quoted function body or inside a trigger's BEGIN … END is part
    // of the statement, not its end.
    QStringList out;
    QString statement;
    bool inDollarQuote = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'$' && i + 1 < text.size() && text[i + 1] == u'$') {
            inDollarQuote = !inDollarQuote;
            statement += u"$$";
            ++i;
            continue;
        }
        if (c != u';' || inDollarQuote) {
            statement += c;
            continue;
        }
        const QString trimmed = statement.trimmed();
        const bool trigger = trimmed.startsWith(u"CREATE TRIGGER", Qt::CaseInsensitive) &&
                             trimmed.contains(u"BEGIN", Qt::CaseInsensitive);
        // With "CREATE TRIGGER … BEGIN DELETE FROM a; END;" the text at the first ';' ends in "a",
        // so the ';' is kept; at the second it ends in END and the statement closes.
        if (trigger && !trimmed.endsWith(u"END", Qt::CaseInsensitive)) {
            statement += c;
            continue;
        }
        if (!trimmed.isEmpty())
            out.append(trimmed);
        statement.clear();
    }
    if (!statement.trimmed().isEmpty())
        out.append(statement.trimmed());
    return out;
}

} // namespace data
