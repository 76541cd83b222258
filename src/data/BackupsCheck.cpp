/*
 * Decides whether two schemas attached to one SQLite connection define the same objects. Each
 * schema's sqlite_master is read into a map from lower-cased name to type and normalized SQL, and
 * the two maps are then compared in both directions. Because definitions are normalized as they
 * are read, layout, comments and letter case outside quotes do not count as differences. The
 * result is a list of Chinese messages for the user, and an empty list means the schemas match.
 */
#include "data/BackupsCheck.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

namespace data {
namespace {

struct SchemaObject {
    QString type;
    QString sql;
};

// Leaves out SQLite's own objects, such as automatic indexes. The underscore is escaped because
// LIKE would otherwise take it as any one character and also hide a name like "sqlitex".
bool readSchema(QSqlDatabase db, const QString& schema, QMap<QString, SchemaObject>* objects,
                QString* why) {
    QSqlQuery query(db);
    // The schema names are ours ("main", "src"), never taken from a file.
    if (!query.exec(u"SELECT type, name, sql FROM " + schema +
                    u".sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")) {
        *why = query.lastError().text();
        return false;
    }
    while (query.next())
        objects->insert(
            query.value(1).toString().toLower(),
            {query.value(0).toString(), normalizedDefinition(query.value(2).toString())});
    return true;
}

QString kindText(const QString& type) {
    if (type == u"table")
        return QStringLiteral("表");
    if (type == u"index")
        return QStringLiteral("索引");
    if (type == u"trigger")
        return QStringLiteral("触发器");
    if (type == u"view")
        return QStringLiteral("视图");
    return type;
}

// A name from a foreign file, safe to print: control characters shown as \xNN.
QString shown(const QString& name) {
    QString out;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // The limit counts the escaped text, so a control character uses four of the 60 places.
    return out.size() > 60 ? out.left(60) + u'…' : out;
}

bool isPunctuation(QChar c) {
    return QStringView(u"(),;=<>+-*/|.").contains(c);
}

} // namespace

// Blanks survive only between two non-punctuation characters: "CREATE TABLE  mp ( id  INTEGER )"
// becomes "create table mp(id integer)".
QString normalizedDefinition(const QString& sql) {
    QString out;
    bool pendingBlank = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // Quoted text is copied with its case and blanks, since a changed literal is a real
        // difference. A doubled quote, as in 'it''s', reads as two adjoining pieces and comes out
        // unchanged; an unclosed one runs to the end.
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            const qsizetype end = sql.indexOf(close, i + 1);
            const qsizetype stop = end < 0 ? sql.size() : end + 1;
            if (pendingBlank && !out.isEmpty() && !isPunctuation(out.back()))
                out += u' ';
            pendingBlank = false;
            out += sql.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == u'-' && i + 1 < sql.size() && sql[i + 1] == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            i = end < 0 ? sql.size() : end;
            // A comment separates words as a blank does, so the words around it must not run
            // together.
            pendingBlank = true;
            continue;
        }
        if (c == u'/' && i + 1 < sql.size() && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            // Stops on the closing slash, which the loop's own step then passes.
            i = end < 0 ? sql.size() : end + 1;
            pendingBlank = true;
            continue;
        }
        if (c.isSpace()) {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank && !out.isEmpty() && !isPunctuation(out.back()) && !isPunctuation(c))
            out += u' ';
        pendingBlank = false;
        out += c.toLower();
    }
    return out;
}

QStringList schemaDifferences(QSqlDatabase db, const QString& actual, const QString& expected,
                              QString* why) {
    QMap<QString, SchemaObject> found;
    QMap<QString, SchemaObject> wanted;
    // A failed read must give a non-empty list, because the restore takes an empty one as a match.
    if (!readSchema(db, actual, &found, why) || !readSchema(db, expected, &wanted, why))
        return {QStringLiteral("读不出它的表和触发器：%1").arg(*why)};
    QStringList out;
    for (auto w = wanted.cbegin(); w != wanted.cend(); ++w) {
        const auto f = found.constFind(w.key());
        if (f == found.cend())
            out.append(QStringLiteral("缺少%1 %2").arg(kindText(w->type), w.key()));
        else if (f->type != w->type || f->sql != w->sql)
            out.append(
                QStringLiteral("%1 %2 的定义与本程序的不同").arg(kindText(w->type), w.key()));
    }
    // Extra objects count too: a foreign trigger or view is enough to make the schemas differ.
    for (auto f = found.cbegin(); f != found.cend(); ++f) {
        if (!wanted.contains(f.key()))
            out.append(QStringLiteral("多出%1 %2").arg(kindText(f->type), shown(f.key())));
    }
    return out;
}

} // namespace data
