#include "data/SchemaVersion.h"

#include "data/InitialsTables.h"
#include "data/Schema.h"
#include "engine/SaveFailure.h"
#include "engine/Transaction.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace data {
namespace {

bool onPostgres(engine::Transaction& tx) {
    return tx.driverName() == u"QPSQL";
}

bool exec(engine::Transaction& tx, const QString& sql, QString* why) {
    QSqlQuery query(tx.database());
    if (query.exec(sql))
        return true;
    if (why)
        *why = query.lastError().text();
    return false;
}

// Runs one of the card file's scripts, in the dialect of the connection: db/NAME.sqlite.sql
// or db/NAME.postgresql.sql.
bool runScript(engine::Transaction& tx, const QString& name, QString* why) {
    const QString file = u":/db/" + name + (onPostgres(tx) ? u".postgresql.sql" : u".sqlite.sql");
    QFile script(file);
    if (!script.open(QIODevice::ReadOnly)) {
        *why = u"程序里缺少 " + file.mid(5) + u'。';
        return false;
    }
    for (const QString& statement : schemaStatements(QString::fromUtf8(script.readAll()))) {
        if (!exec(tx, statement, why))
            return false;
    }
    return true;
}

bool addHistory(engine::Transaction& tx, QString* why) {
    return runScript(tx, QStringLiteral("history"), why);
}

// Groups of cards a person said are not the same person, so that they are not proposed
// as duplicates again: each row the group's card numbers in order, joined by commas.
bool addNotSameGroups(engine::Transaction& tx, QString* why) {
    return exec(tx,
                QStringLiteral("CREATE TABLE IF NOT EXISTS mp_not_same ("
                               "codes VARCHAR(400) NOT NULL PRIMARY KEY, marked_at VARCHAR(19))"),
                why);
}

struct UpgradeStep {
    int version; // the version the file has after this step
    bool (*run)(engine::Transaction& tx, QString* why);
};

// The upgrades, oldest first; a new version is one more row here.
constexpr UpgradeStep steps[] = {
    {2, addHistory},
    {3, [](engine::Transaction& tx, QString* why) { return installInitialsTables(tx, why); }},
    {4, [](engine::Transaction& tx, QString* why) { return runScript(tx, u"more"_s, why); }},
    {5, [](engine::Transaction& tx, QString* why) { return runScript(tx, u"sync"_s, why); }},
    {6, addNotSameGroups},
};

bool hasTable(engine::Transaction& tx, const QString& table) {
    return tx.database().tables().contains(table, Qt::CaseInsensitive);
}

bool writeVersion(engine::Transaction& tx, int version, QString* why) {
    if (!hasTable(tx, QStringLiteral("fhl_schema")) &&
        !exec(tx, QStringLiteral("CREATE TABLE fhl_schema (version INTEGER NOT NULL)"), why))
        return false;
    // Every reader of a shared card file checks the version, those who may only read too.
    if (onPostgres(tx) && !exec(tx, QStringLiteral("GRANT SELECT ON fhl_schema TO PUBLIC"), why))
        return false;
    return exec(tx, QStringLiteral("DELETE FROM fhl_schema"), why) &&
           exec(tx, u"INSERT INTO fhl_schema (version) VALUES (" + QString::number(version) + u')',
                why);
}

bool runSteps(engine::Transaction& tx, int from, int to, QString* why) {
    for (const UpgradeStep& step : steps) {
        if (step.version <= from || step.version > to)
            continue;
        if (!step.run(tx, why)) {
            *why = QStringLiteral("升级到第 %1 版时出错：%2").arg(step.version).arg(*why);
            return false;
        }
    }
    return writeVersion(tx, to, why);
}

// Keeps a second program from upgrading the same file at the same moment: on SQLite a write
// takes the file's write lock at once, on PostgreSQL a lock held until the transaction ends.
bool lockForUpgrade(engine::Transaction& tx, QString* why) {
    if (onPostgres(tx))
        return exec(tx, QStringLiteral("SELECT pg_advisory_xact_lock(4731001)"), why);
    return exec(tx, QStringLiteral("DELETE FROM mp WHERE 1 = 0"), why);
}

} // namespace

int currentSchemaVersion() {
    return std::end(steps)[-1].version;
}

int schemaVersion(engine::Transaction& tx, QString* why) {
    if (!tx.isConnected()) {
        if (why)
            *why = QStringLiteral("没有连接数据库。");
        return -1;
    }
    if (!hasTable(tx, QStringLiteral("fhl_schema")))
        return hasTable(tx, QStringLiteral("mp")) ? 1 : 0;
    QSqlQuery query(tx.database());
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM fhl_schema")) || !query.next()) {
        if (why)
            *why = query.lastError().text();
        return -1;
    }
    return query.value(0).toInt();
}

UpgradeResult upgradeCardFile(engine::Transaction& tx, QString* message, int toVersion) {
    const int target =
        toVersion > 0 ? std::min(toVersion, currentSchemaVersion()) : currentSchemaVersion();
    QString why;
    const QString readOnly = engine::whyReadOnly(tx, QStringLiteral("mp"));
    if (!readOnly.isEmpty())
        tx.refuseWrites(readOnly);
    const int found = schemaVersion(tx, &why);
    auto failed = [&](const QString& text) {
        if (message)
            *message = u"不能升级名片库：" + text;
        return UpgradeResult::Failed;
    };
    // A reader who may not read the version table still reads the cards.
    if (found < 0 && readOnly.isEmpty())
        return failed(why);
    if (found == 0)
        return UpgradeResult::NotACardFile;
    if (found > currentSchemaVersion()) {
        if (message)
            *message = QStringLiteral("这个名片库是较新版本的程序建立或升级的（第 %1 版，"
                                      "本程序只认识到第 %2 版），请使用新版本的程序打开。")
                           .arg(found)
                           .arg(currentSchemaVersion());
        return UpgradeResult::TooNew;
    }
    if (!readOnly.isEmpty()) {
        if (message) {
            *message = readOnly + QStringLiteral("名片可以看、查、导出，但不能保存修改");
            if (found > 0 && found < target)
                *message += QStringLiteral("；名片库是第 %1 版，也不能升级到第 %2 版")
                                .arg(found)
                                .arg(target);
            *message += u'。';
        }
        return UpgradeResult::ReadOnly;
    }
    if (found >= target)
        return UpgradeResult::UpToDate;

    if (!tx.begin())
        return failed(tx.sqlErrText());
    // Read again under the lock: another program may have upgraded the file meanwhile.
    int from = -1;
    if (lockForUpgrade(tx, &why))
        from = schemaVersion(tx, &why);
    if (from < 0) {
        tx.rollback();
        return failed(why);
    }
    if (from >= target) {
        tx.rollback();
        return UpgradeResult::UpToDate;
    }
    if (!runSteps(tx, from, target, &why)) {
        tx.rollback();
        return failed(why);
    }
    if (!tx.commit())
        return failed(tx.sqlErrText());
    return UpgradeResult::Upgraded;
}

bool installUpgrades(engine::Transaction& tx, QString* why) {
    return runSteps(tx, 1, currentSchemaVersion(), why);
}

bool installSchema(engine::Transaction& tx, int version, QString* why) {
    QFile schema(QStringLiteral(":/db/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("程序里缺少 schema.sql。");
        return false;
    }
    for (const QString& statement : schemaStatements(QString::fromUtf8(schema.readAll()))) {
        if (!exec(tx, statement, why))
            return false;
    }
    // Version 1 is schema.sql alone, without a version table.
    return version < 2 || runSteps(tx, 1, version, why);
}

} // namespace data
