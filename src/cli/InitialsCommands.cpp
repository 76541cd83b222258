#include "cli/InitialsCommands.h"

#include "data/CardColumns.h"
#include "data/Initials.h"
#include "engine/Statement.h"
#include "engine/Transaction.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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

    // The initials of a text, both in UTF-8: the card file's own encoding, so that SQLite
    // converts nothing on the way in or out.
    const QByteArray& of(const QByteArray& text) {
        // The same text twice in a row is the rule: a card's test and its change ask alike.
        if (m_lastValid && text == m_lastText)
            return m_lastInitials;
        auto it = m_known.constFind(text);
        if (it == m_known.cend()) {
            if (m_known.size() >= kMaxKept)
                m_known.clear();
            // A copy of the key: the text may lie in a buffer of the database's that goes away.
            const QByteArray key(text.constData(), text.size());
            it = m_known.insert(key, make(key));
        }
        m_lastText = it.key();
        m_lastInitials = *it;
        m_lastValid = true;
        return m_lastInitials;
    }
    QString of(const QString& text) { return QString::fromUtf8(of(text.toUtf8())); }

    // The texts of a run whose initials are not known yet, each once.
    QList<QByteArray> unknown(QList<QByteArray> texts) const {
        texts.removeIf([this](const QByteArray& t) { return m_known.contains(t); });
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        return texts;
    }
    void add(const QList<QByteArray>& texts, const QList<QByteArray>& made) {
        if (m_known.size() + texts.size() > kMaxKept) {
            m_known.clear();
            m_lastValid = false;
        }
        for (qsizetype i = 0; i < texts.size(); ++i)
            m_known.insert(texts[i], made[i]);
    }
    // Safe on any thread: reads the readings only.
    QByteArray make(const QByteArray& text) const {
        const QString t = QString::fromUtf8(text);
        return (m_person ? data::personInitials(t, m_initials, m_width)
                         : data::companyInitials(t, m_initials, m_width))
            .toUtf8();
    }

private:
    static constexpr qsizetype kMaxKept = 50000;
    const data::InitialsData& m_initials;
    bool m_person;
    int m_width;
    QHash<QByteArray, QByteArray> m_known;
    QByteArray m_lastText, m_lastInitials;
    bool m_lastValid = false;
};

// What a run needs of the database, in the caller's transaction: the cards read in runs of
// card numbers, the changed ones written a batch at a time, each batch in one UPDATE.
class InitialsUpdate {
public:
    explicit InitialsUpdate(engine::Transaction& tx) : m_db(tx.database()) {}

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

    // Writes the cards gathered so far; false on failure, or when a card was not there.
    bool flush() {
        const qsizetype rows = m_pending.size() / 3;
        if (rows == 0)
            return true;
        QSqlQuery& update = rows == kBatch ? m_fullBatch : m_lastBatch;
        if (rows != kBatch || !m_fullBatchReady) {
            update = QSqlQuery(m_db);
            // Both databases take a list of values as a table with named columns this way.
            const QStringList values(rows, QStringLiteral("(?, ?, ?)"));
            if (!update.prepare(QStringLiteral("WITH t(code, xmpy, dwpy) AS (VALUES ") +
                                values.join(u", ") +
                                QStringLiteral(") UPDATE mp SET xmpy = t.xmpy, dwpy = t.dwpy "
                                               "FROM t WHERE mp.code = t.code")))
                return fail(update);
            m_fullBatchReady = rows == kBatch;
        }
        for (const QVariant& value : std::as_const(m_pending))
            update.addBindValue(value);
        m_pending.clear();
        if (!update.exec())
            return fail(update);
        m_written += update.numRowsAffected();
        return true;
    }

    qint64 written() const { return m_written; }
    QString error() const { return m_error; }

    static constexpr int kRun = 10000;
    static constexpr qsizetype kBatch = 200;

private:
    bool fail(const QSqlQuery& query) {
        m_error = engine::detail::queryError(query);
        return false;
    }

    QSqlDatabase m_db;
    QVariantList m_pending;
    QSqlQuery m_fullBatch, m_lastBatch;
    bool m_fullBatchReady = false;
    qint64 m_written = 0;
    QString m_error;
};

// The initials of a run's names and companies worked out on other threads, while the database
// writes the run before: the rule costs about as much as the writing.
class Preparation {
public:
    Preparation(InitialsCache& cache, QList<QByteArray> texts)
        : m_cache(cache), m_texts(cache.unknown(std::move(texts))), m_made(m_texts.size()) {
        const qsizetype threads = std::clamp<qsizetype>(std::thread::hardware_concurrency(), 1, 8);
        const qsizetype share = std::max<qsizetype>(1, (m_texts.size() + threads - 1) / threads);
        for (qsizetype from = 0; from < m_texts.size(); from += share) {
            m_workers.emplace_back([this, from, share] {
                const qsizetype to = std::min(m_texts.size(), from + share);
                for (qsizetype i = from; i < to; ++i)
                    m_made[i] = m_cache.make(m_texts[i]);
            });
        }
    }
    ~Preparation() { join(); }
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;

    // Waits for the threads and hands what they made to the cache.
    void finish() {
        join();
        m_cache.add(m_texts, m_made);
    }

private:
    void join() {
        for (std::thread& worker : m_workers)
            worker.join();
        m_workers.clear();
    }
    InitialsCache& m_cache;
    const QList<QByteArray> m_texts;
    QList<QByteArray> m_made;
    std::vector<std::thread> m_workers;
};

// On SQLite the initials are worked out inside one UPDATE, by functions of the connection: the
// cards never leave the database, and only those whose initials differ are written.
class SqliteInitials {
public:
    SqliteInitials(sqlite3* db, InitialsCache& names, InitialsCache& companies)
        : m_db(db), m_names(names), m_companies(companies) {}

    // The number of cards changed, or -1 with the reason in error. The cards go in runs by
    // card number: the names and companies of a run are worked out together, then the run's
    // cards are changed in one UPDATE.
    qint64 run(QString* error) {
        constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
        if (sqlite3_create_function(m_db, "fhl_person_initials", 1, kFlags, &m_names, initials,
                                    nullptr, nullptr) != SQLITE_OK ||
            sqlite3_create_function(m_db, "fhl_company_initials", 1, kFlags, &m_companies, initials,
                                    nullptr, nullptr) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return -1;
        }
        const qint64 changed = runs(error);
        sqlite3_create_function(m_db, "fhl_person_initials", 1, kFlags, nullptr, nullptr, nullptr,
                                nullptr);
        sqlite3_create_function(m_db, "fhl_company_initials", 1, kFlags, nullptr, nullptr, nullptr,
                                nullptr);
        return changed;
    }

private:
    static constexpr int kRun = 20000;

    struct Statement {
        sqlite3_stmt* s = nullptr;
        ~Statement() { sqlite3_finalize(s); }
    };

    qint64 runs(QString* error) {
        Statement select, update;
        // A name that is missing or empty leaves its initials as they are.
        const char* selectSql =
            "SELECT code, name, dwmc FROM mp WHERE code > ?1 ORDER BY code LIMIT 20000";
        const char* updateSql =
            "UPDATE mp SET "
            "xmpy = CASE WHEN name <> '' THEN fhl_person_initials(name) ELSE xmpy END, "
            "dwpy = CASE WHEN dwmc <> '' THEN fhl_company_initials(dwmc) ELSE dwpy END "
            "WHERE code > ?1 AND code <= ?2 AND ("
            "(name <> '' AND xmpy IS NOT fhl_person_initials(name)) "
            "OR (dwmc <> '' AND dwpy IS NOT fhl_company_initials(dwmc)))";
        if (sqlite3_prepare_v2(m_db, selectSql, -1, &select.s, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(m_db, updateSql, -1, &update.s, nullptr) != SQLITE_OK)
            return fail(error);
        // The runs one after another: a run is read and its texts handed to other threads
        // while the run before is written.
        struct Run {
            QByteArray first, last; // after first, up to last
            int cards = 0;
            std::unique_ptr<Preparation> names, companies;
        };
        auto read = [&](const QByteArray& after, Run& run) {
            run = Run{after, after, 0, nullptr, nullptr};
            QList<QByteArray> names, companies;
            sqlite3_bind_text(select.s, 1, after.constData(), int(after.size()), SQLITE_TRANSIENT);
            int step;
            while ((step = sqlite3_step(select.s)) == SQLITE_ROW) {
                ++run.cards;
                run.last = text(select.s, 0);
                if (const QByteArray name = text(select.s, 1); !name.isEmpty())
                    names << name;
                if (const QByteArray company = text(select.s, 2); !company.isEmpty())
                    companies << company;
            }
            sqlite3_reset(select.s);
            run.names = std::make_unique<Preparation>(m_names, std::move(names));
            run.companies = std::make_unique<Preparation>(m_companies, std::move(companies));
            return step == SQLITE_DONE;
        };
        qint64 changed = 0;
        Run current, next;
        if (!read(QByteArray(), current))
            return fail(error);
        current.names->finish();
        current.companies->finish();
        while (current.cards > 0) {
            const bool more = current.cards == kRun;
            if (more && !read(current.last, next))
                return fail(error);
            sqlite3_bind_text(update.s, 1, current.first.constData(), int(current.first.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(update.s, 2, current.last.constData(), int(current.last.size()),
                              SQLITE_TRANSIENT);
            const int step = sqlite3_step(update.s);
            sqlite3_reset(update.s);
            if (step != SQLITE_DONE)
                return fail(error);
            changed += sqlite3_changes64(m_db);
            if (!more)
                break;
            next.names->finish();
            next.companies->finish();
            current = std::move(next);
        }
        return changed;
    }

    static QByteArray text(sqlite3_stmt* statement, int column) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return p ? QByteArray(p, sqlite3_column_bytes(statement, column)) : QByteArray();
    }

    qint64 fail(QString* error) const {
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return -1;
    }

    static void initials(sqlite3_context* context, int, sqlite3_value** values) {
        auto* cache = static_cast<InitialsCache*>(sqlite3_user_data(context));
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
        if (!text) {
            sqlite3_result_null(context);
            return;
        }
        const QByteArray& made =
            cache->of(QByteArray::fromRawData(text, sqlite3_value_bytes(values[0])));
        sqlite3_result_text(context, made.constData(), int(made.size()), SQLITE_TRANSIENT);
    }

    sqlite3* m_db;
    InitialsCache& m_names;
    InitialsCache& m_companies;
};

sqlite3* sqliteOf(engine::Transaction& tx) {
    const QSqlDatabase db = tx.database();
    if (!db.driver() || db.driverName() != u"QSQLITE")
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.data());
}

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
    if (sqlite3* db = sqliteOf(tx)) {
        QSqlQuery count(tx.database());
        if (!count.exec(QStringLiteral("SELECT count(*) FROM mp")) || !count.next())
            return failed(engine::detail::queryError(count));
        const qint64 cards = count.value(0).toLongLong();
        count.finish();
        QString why;
        const qint64 changed = SqliteInitials(db, names, companies).run(&why);
        if (changed < 0)
            return failed(why);
        if (!tx.commit())
            return failed(tx.sqlErrText());
        out() << "已重算 " << cards << " 张名片的拼音首码，" << changed << " 张有改动。\n";
        return Done;
    }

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
    if (!update.flush())
        return failed(update.error());
    if (update.written() != changed)
        return failed(
            QStringLiteral("应改 %1 张名片，实际改了 %2 张").arg(changed).arg(update.written()));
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
