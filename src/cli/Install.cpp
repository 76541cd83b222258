/*
 * Builds a card file in a database that has none, or adds missing tables to an existing one, and
 * reports either as a flag with a message for the user. Installing reads and checks the bundled
 * text first and only then opens a transaction. Inside it the schema comes first, then industries,
 * pinyin, the initials tables, the upgrades and last the sample cards. The first step that fails
 * stops the rest and its error text becomes the message. Upgrading goes through the same initials
 * step and lets the number of readings added choose the message.
 */
#include "cli/Install.h"

#include "data/InitialsTables.h"
#include "data/Schema.h"
#include "data/SchemaVersion.h"
#include "engine/Transaction.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace cli {
namespace {

// A resource that cannot be opened gives an empty string, just as an empty one does; the check on
// schema.sql relies on this.
QString resourceText(const QString& name) {
    QFile file(u":/db/" + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The carriage return goes before the empty test, so a line holding nothing else is skipped too.
// "a\tb\r\n#x\n\r\n" gives the single line "a\tb".
QStringList dataLines(const QString& text) {
    QStringList out;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.isEmpty() && !line.startsWith(u'#'))
            out.append(line);
    }
    return out;
}

// Prepares the statement once and runs it for each row. Values are bound by position, so a row
// must have as many fields as the statement has question marks. It stops at the first failure and
// leaves the rollback to the caller.
bool insertRows(QSqlDatabase& db, const QString& sql, const QList<QStringList>& rows,
                QString* error) {
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        *error = query.lastError().text();
        return false;
    }
    for (const QStringList& row : rows) {
        // An empty field is stored as NULL, not as empty text.
        for (const QString& value : row)
            query.addBindValue(value.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                               : QVariant(value));
        if (!query.exec()) {
            *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

InstallResult installCardFile(engine::Transaction& tx, bool samples) {
    if (!tx.isConnected())
        return {false, QStringLiteral("没有连接数据库。")};
    QSqlDatabase db = tx.database();
    const QStringList existing = db.tables();
    for (const QString& table :
         {QStringLiteral("mp"), QStringLiteral("hy"), QStringLiteral("pyb"), QStringLiteral("cyb"),
          QStringLiteral("xsb"), QStringLiteral("fhl_schema")}) {
        // Compared without regard to case, so a table listed as "MP" also stops the install.
        if (existing.contains(table, Qt::CaseInsensitive))
            return {false, QStringLiteral("数据库里已经有表 %1，没有改动任何东西。").arg(table)};
    }

    const QString schema = resourceText(QStringLiteral("schema.sql"));
    if (schema.isEmpty())
        return {false, QStringLiteral("程序里缺少 schema.sql。")};

    QList<QStringList> industries;
    for (const QString& line : dataLines(resourceText(QStringLiteral("hy.tsv"))))
        industries.append({line});
    QList<QStringList> pinyin;
    for (const QString& line : dataLines(resourceText(QStringLiteral("pyb.tsv")))) {
        // split keeps empty fields, so a line ending in a tab still counts the field after it:
        // "1\tx\t" has three, the last one empty.
        const QStringList fields = line.split(u'\t');
        if (fields.size() != 3)
            return {false, QStringLiteral("拼音表的一行不是三个字段：%1").arg(line)};
        pinyin.append(fields);
    }
    QList<QStringList> cards;
    if (samples) {
        for (const QString& line : dataLines(resourceText(QStringLiteral("samples.tsv")))) {
            const QStringList fields = line.split(u'\t');
            // The 24 fields must follow the order of the columns named in the INSERT further down,
            // since they are bound by position.
            if (fields.size() != 24)
                return {false, QStringLiteral("示例名片的一行不是 24 个字段。")};
            cards.append(fields);
        }
    }

    if (!tx.begin())
        return {false, tx.sqlErrText()};
    QString error;
    // Once this turns false, each later step is short-circuited, which keeps the first error text
    // from being overwritten.
    bool ok = true;
    for (const QString& statement : data::schemaStatements(schema)) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            error = query.lastError().text();
            ok = false;
            break;
        }
    }
    ok = ok &&
         insertRows(db, QStringLiteral("INSERT INTO hy (hymc) VALUES (?)"), industries, &error);
    ok = ok && insertRows(db, QStringLiteral("INSERT INTO pyb (xh, hn, py) VALUES (?, ?, ?)"),
                          pinyin, &error);
    int readings = 0;
    ok = ok && data::installInitialsTables(tx, &error, &readings);
    // A new card file is made at the newest version at once.
    ok = ok && data::installUpgrades(tx, &error);
    if (ok && !cards.isEmpty()) {
        // One mark to start with and 23 added by the loop make the 24 that the column list needs.
        QString marks = QStringLiteral("?");
        for (int i = 1; i < 24; ++i)
            marks += u", ?";
        ok = insertRows(db,
                        u"INSERT INTO mp (code, dwmc, name, zhic, dwdz, bgdh, bgcz, yddh, chuj, "
                        u"yzbm, mail, oicq, zhuy, khyh, yhzh, jyfw, zycp, hyfl, dwpy, xmpy, xsbh, "
                        u"jtdh, qtdh, qtqq) VALUES (" +
                            marks + u')',
                        cards, &error);
    }
    if (!ok) {
        tx.rollback();
        return {false, error};
    }
    if (!tx.commit())
        return {false, tx.sqlErrText()};
    return {true,
            QStringLiteral(
                "已建立名片库：%1 个行业，%2 个汉字的拼音，%3 条词语和姓氏的读音，%4 张名片。")
                .arg(industries.size())
                .arg(pinyin.size())
                .arg(readings)
                .arg(cards.size())};
}

InstallResult upgradeCardFile(engine::Transaction& tx, bool upgradedOnConnect) {
    if (!tx.isConnected())
        return {false, QStringLiteral("没有连接数据库。")};
    // The table mp decides whether this is a card file at all; without it there is nothing to
    // upgrade.
    if (!tx.database().tables().contains(QStringLiteral("mp"), Qt::CaseInsensitive))
        return {false, QStringLiteral("数据库里没有名片表 mp，请先用 init 建立名片库。")};
    QString error;
    int readings = 0;
    if (!data::installInitialsTables(tx, &error, &readings)) {
        tx.rollback();
        return {false, error};
    }
    if (!tx.commit())
        return {false, tx.sqlErrText()};
    // With no readings added there are two cases: a schema upgrade made while connecting is
    // reported with its version, otherwise the file was already current.
    if (readings == 0 && upgradedOnConnect)
        return {true, QStringLiteral("名片库已升级到第 %1 版，名片没有改动。")
                          .arg(data::currentSchemaVersion())};
    if (readings == 0)
        return {true, QStringLiteral("名片库已是最新，没有改动任何东西。")};
    return {
        true,
        QStringLiteral("名片库已升级：补上 %1 条词语和姓氏的读音，名片没有改动。").arg(readings)};
}

} // namespace cli
