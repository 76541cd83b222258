/*
 * Looks up a view's columns and layout objects by name and builds the SELECT that fetches its
 * rows. selectSql() assembles the text from left to right and swaps named arguments for ? while it
 * copies the condition. The index list it fills tells the caller which argument belongs to each ?.
 */
#include "engine/ViewDefinition.h"

namespace engine {

int ViewDefinition::columnIndex(QStringView column) const {
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// The name must match exactly, case included, unlike in columnIndex(). The pointer leads into
// objects, so it holds only while that list is unchanged.
const LayoutObject* ViewDefinition::object(QStringView objectName) const {
    for (const LayoutObject& o : objects) {
        if (o.name == objectName)
            return &o;
    }
    return nullptr;
}

namespace {

bool endsWithLike(const QString& sql) {
    const QStringView text = QStringView(sql).trimmed();
    if (!text.endsWith(u"LIKE", Qt::CaseInsensitive))
        return false;
    // LIKE must be a whole word: "a LIKE" counts, "UNLIKE" does not, because a letter stands
    // before the last four characters.
    return text.size() == 4 ||
           !(text[text.size() - 5].isLetterOrNumber() || text[text.size() - 5] == u'_');
}

} // namespace

QString ViewDefinition::selectSql(QList<int>* bindOrder, bool plainLike) const {
    QString sql = QStringLiteral("SELECT ");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            sql += u", ";
        // A dotted name already carries its table; the others get this one's, so a join cannot
        // make them ambiguous.
        sql += columns[i].name.contains(u'.') ? columns[i].name : table + u'.' + columns[i].name;
    }
    sql += u" FROM " + table;
    if (!join.isEmpty())
        sql += u' ' + join;
    if (bindOrder)
        bindOrder->clear();
    if (!where.isEmpty()) {
        sql += u" WHERE ";
        // Replace each :argument by a placeholder, in the order they stand.
        qsizetype pos = 0;
        while (pos < where.size()) {
            const QChar c = where[pos];
            if (c == u':' && pos + 1 < where.size() &&
                (where[pos + 1].isLetter() || where[pos + 1] == u'_')) {
                qsizetype end = pos + 1;
                while (end < where.size() && (where[end].isLetterOrNumber() || where[end] == u'_'))
                    ++end;
                const QString argName = where.mid(pos + 1, end - pos - 1);
                const qsizetype index = arguments.indexOf(argName);
                // With arguments x, y, the condition "a = :x AND b = :y AND c = :x" gives the
                // order 0, 1, 0. An unknown name is copied as it stands, colon included.
                if (index >= 0) {
                    // Tested before the ? is added, since it looks at how the SQL ends so far.
                    const bool like = plainLike && endsWithLike(sql);
                    sql += u'?';
                    if (like)
                        sql += u" ESCAPE ''";
                    if (bindOrder)
                        bindOrder->append(int(index));
                    pos = end;
                    continue;
                }
            }
            sql += c;
            ++pos;
        }
    }
    return sql;
}

} // namespace engine
