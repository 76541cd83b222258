#include "cli/InitialsCommands.h"

#include "data/CardColumns.h"
#include "data/Initials.h"
#include "engine/Statement.h"
#include "engine/Transaction.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>
#include <optional>

namespace cli {
namespace {

bool hasReadings(const data::InitialsData& initials) {
    return !initials.phrases.isEmpty() || !initials.surnames.isEmpty();
}

int printInitials(const data::InitialsData& initials, const QStringList& texts, bool names) {
    if (!hasReadings(initials))
        err() << "名片库里没有词语和姓氏的读音，只按单字拼音；运行 init --upgrade 可补上。\n";
    for (const QString& text : texts) {
        out() << (names ? data::personInitials(text, initials, data::cardColumnWidth(u"xmpy"))
                        : data::companyInitials(text, initials, data::cardColumnWidth(u"dwpy")))
              << "\n";
    }
    return Done;
}

// The initials of each distinct text, worked out once: names and companies recur. Emptied
// when full, so that a card file of a million different names costs no more memory.
class InitialsCache {
public:
    InitialsCache(const data::InitialsData& initials, bool person, int width)
        : m_initials(initials), m_person(person), m_width(width) {}
    const QString& of(const QString& text) {
        auto it = m_known.constFind(text);
        if (it != m_known.cend())
            return *it;
        if (m_known.size() >= kMaxKept)
            m_known.clear();
        return *m_known.insert(text, m_person ? data::personInitials(text, m_initials, m_width)
                                              : data::companyInitials(text, m_initials, m_width));
    }

private:
    static constexpr qsizetype kMaxKept = 200000;
    const data::InitialsData& m_initials;
    bool m_person;
    int m_width;
    QHash<QString, QString> m_known;
};

// What a run needs of the database, in the caller's transaction: the cards read in runs of
// card numbers, the changed ones gathered in a temporary table, one UPDATE at the end.
class InitialsUpdate {
public:
    explicit InitialsUpdate(engine::Transaction& tx) : m_db(tx.database()) {}

    bool createScratch() {
        return exec(QStringLiteral("CREATE TEMP TABLE fhl_new_initials (code VARCHAR(%1) PRIMARY "
                                   "KEY, xmpy VARCHAR(%2), dwpy VARCHAR(%3))")
                        .arg(data::cardColumnWidth(u"code"))
                        .arg(data::cardColumnWidth(u"xmpy"))
                        .arg(data::cardColumnWidth(u"dwpy")));
    }

    // The next run of cards after the card number last; false on failure.
    // Read whole before anything is written: a driver may drop the rest of a query that is
    // still being read when the connection runs another.
    bool read(const std::optional<QString>& last, QList<std::array<QVariant, 5>>& rows) {
        rows.clear();
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        const QString select = QStringLiteral("SELECT code, name, dwmc, xmpy, dwpy FROM mp ");
        const QString order = QStringLiteral(" ORDER BY code LIMIT %1").arg(kRun);
        if (!query.prepare(select + (last ? QStringLiteral("WHERE code > ?") : QString()) + order))
            return fail(query);
        if (last)
            query.addBindValue(*last);
        if (!query.exec())
            return fail(query);
        while (query.next())
            rows.append(
                {query.value(0), query.value(1), query.value(2), query.value(3), query.value(4)});
        return query.lastError().type() == QSqlError::NoError || fail(query);
    }

    // A card whose initials change: code, xmpy, dwpy.
    bool add(const QString& code, const QVariant& xmpy, const QVariant& dwpy) {
        m_pending << code << xmpy << dwpy;
        return m_pending.size() < 3 * kBatch || flush();
    }

    bool flush() {
        const qsizetype rows = m_pending.size() / 3;
        if (rows == 0)
            return true;
        QSqlQuery& insert = rows == kBatch ? m_fullBatch : m_lastBatch;
        if (rows != kBatch || !m_fullBatchReady) {
            insert = QSqlQuery(m_db);
            QStringList values(rows, QStringLiteral("(?, ?, ?)"));
            if (!insert.prepare(QStringLiteral("INSERT INTO fhl_new_initials VALUES ") +
                                values.join(u", ")))
                return fail(insert);
            m_fullBatchReady = rows == kBatch;
        }
        for (const QVariant& value : std::as_const(m_pending))
            insert.addBindValue(value);
        m_pending.clear();
        return insert.exec() || fail(insert);
    }

    // Writes every gathered card into mp; the number of cards written, or -1.
    qint64 write() {
        if (!flush())
            return -1;
        QSqlQuery update(m_db);
        if (!update.exec(QStringLiteral("UPDATE mp SET xmpy = t.xmpy, dwpy = t.dwpy "
                                        "FROM fhl_new_initials AS t WHERE mp.code = t.code"))) {
            fail(update);
            return -1;
        }
        const qint64 written = update.numRowsAffected();
        return exec(QStringLiteral("DROP TABLE fhl_new_initials")) ? written : -1;
    }

    QString error() const { return m_error; }

    static constexpr int kRun = 10000;
    static constexpr qsizetype kBatch = 200;

private:
    bool exec(const QString& sql) {
        QSqlQuery query(m_db);
        return query.exec(sql) || fail(query);
    }
    bool fail(const QSqlQuery& query) {
        m_error = engine::detail::queryError(query);
        return false;
    }

    QSqlDatabase m_db;
    QVariantList m_pending;
    QSqlQuery m_fullBatch, m_lastBatch;
    bool m_fullBatchReady = false;
    QString m_error;
};

int updateAll(engine::Transaction& tx, const data::InitialsData& initials) {
    if (!hasReadings(initials)) {
        err() << "名片库里没有词语和姓氏的读音，没有改动任何名片；请先运行 init --upgrade。\n";
        return Refused;
    }
    InitialsCache names(initials, true, data::cardColumnWidth(u"xmpy"));
    InitialsCache companies(initials, false, data::cardColumnWidth(u"dwpy"));
    InitialsUpdate update(tx);
    auto failed = [&](const QString& why) {
        tx.rollback();
        err() << "数据保存出错，没有改动任何名片：" << why << "\n";
        return Refused;
    };
    // Read and written in one transaction: a card that changes meanwhile cannot slip between.
    if (!tx.begin())
        return failed(tx.sqlErrText());
    if (!update.createScratch())
        return failed(update.error());

    qint64 cards = 0, changed = 0;
    std::optional<QString> last;
    QList<std::array<QVariant, 5>> run;
    for (;;) {
        if (!update.read(last, run))
            return failed(update.error());
        const qsizetype inRun = run.size();
        for (const auto& [code, name, dwmc, xmpy, dwpy] : std::as_const(run)) {
            // A name that is missing or empty leaves its initials as they are.
            auto remade = [](const QVariant& source, const QVariant& stored,
                             InitialsCache& cache) -> std::optional<QString> {
                if (source.isNull() || source.toString().isEmpty())
                    return std::nullopt;
                const QString& made = cache.of(source.toString());
                if (!stored.isNull() && stored.toString() == made)
                    return std::nullopt;
                return made;
            };
            const std::optional<QString> newXmpy = remade(name, xmpy, names);
            const std::optional<QString> newDwpy = remade(dwmc, dwpy, companies);
            if (newXmpy || newDwpy) {
                ++changed;
                if (!update.add(code.toString(), newXmpy ? QVariant(*newXmpy) : xmpy,
                                newDwpy ? QVariant(*newDwpy) : dwpy))
                    return failed(update.error());
            }
        }
        if (!run.isEmpty())
            last = run.back()[0].toString();
        cards += inRun;
        if (inRun < InitialsUpdate::kRun)
            break;
    }
    if (changed > 0) {
        const qint64 written = update.write();
        if (written < 0)
            return failed(update.error());
        if (written != changed)
            return failed(
                QStringLiteral("应改 %1 张名片，实际改了 %2 张").arg(changed).arg(written));
    }
    if (!tx.commit())
        return failed(tx.sqlErrText());
    out() << "已重算 " << cards << " 张名片的拼音首码，" << changed << " 张有改动。\n";
    return Done;
}

} // namespace

int initialsCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool names = args.removeAll(QStringLiteral("--name")) > 0;
    const bool all = args.removeAll(QStringLiteral("--update-all")) > 0;
    if (all ? (names || !args.isEmpty()) : args.isEmpty())
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    const data::InitialsData initials = data::loadInitialsData(tx);
    return all ? updateAll(tx, initials) : printInitials(initials, args, names);
}

} // namespace cli
