#include "cli/InitialsCommands.h"

#include "data/CardColumns.h"
#include "data/Initials.h"
#include "data/Strokes.h"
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
#include <future>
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
    bool read(const std::optional<QString>& last, QList<std::array<QVariant, 6>>& rows) {
        rows.clear();
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        const QString select = QStringLiteral("SELECT code, name, dwmc, xmpy, dwpy, xsbh FROM mp ");
        const QString order = QStringLiteral(" ORDER BY code LIMIT %1").arg(kRun);
        if (!query.prepare(select + (last ? QStringLiteral("WHERE code > ?") : QString()) + order))
            return fail(query);
        if (last)
            query.addBindValue(*last);
        if (!query.exec())
            return fail(query);
        while (query.next())
            rows.append({query.value(0), query.value(1), query.value(2), query.value(3),
                         query.value(4), query.value(5)});
        return query.lastError().type() == QSqlError::NoError || fail(query);
    }

    // A card that changes: code, xmpy, dwpy, xsbh.
    bool add(const QString& code, const QVariant& xmpy, const QVariant& dwpy,
             const QVariant& xsbh) {
        m_pending << code << xmpy << dwpy << xsbh;
        return m_pending.size() < kColumns * kBatch || flush();
    }

    // Writes the cards gathered so far; false on failure, or when a card was not there.
    bool flush() {
        const qsizetype rows = m_pending.size() / kColumns;
        if (rows == 0)
            return true;
        QSqlQuery& update = rows == kBatch ? m_fullBatch : m_lastBatch;
        if (rows != kBatch || !m_fullBatchReady) {
            update = QSqlQuery(m_db);
            // Both databases take a list of values as a table with named columns this way.
            const QStringList values(rows, QStringLiteral("(?, ?, ?, ?)"));
            if (!update.prepare(QStringLiteral("WITH t(code, xmpy, dwpy, xsbh) AS (VALUES ") +
                                values.join(u", ") +
                                QStringLiteral(") UPDATE mp SET xmpy = t.xmpy, dwpy = t.dwpy, "
                                               "xsbh = t.xsbh FROM t WHERE mp.code = t.code")))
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
    static constexpr qsizetype kColumns = 4;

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

// A card's stroke count where it has none: an empty or blank xsbh and a name whose surname
// the stroke table knows.
std::optional<QString> filledStrokes(const QString& name, const QVariant& stored) {
    if (!stored.isNull() && !stored.toString().trimmed().isEmpty())
        return std::nullopt;
    const QString strokes = data::surnameStrokes(name);
    return strokes.isEmpty() ? std::nullopt : std::optional<QString>(strokes);
}

// What an update-all changed.
struct Tally {
    qint64 cards = 0, changed = 0, strokes = 0;
};

// On SQLite the cards are read in runs by rowid through SQLite's own interface. What changes
// in a run is worked out on other threads while the main one reads the next run and writes
// the run before; a run's changes are written by one UPDATE over its rowids, in which a
// function of the connection hands each changed card its new values.
class SqliteInitials {
public:
    SqliteInitials(sqlite3* db, InitialsCache& names, InitialsCache& companies)
        : m_db(db), m_names(names), m_companies(companies) {}

    // False with the reason in error.
    bool run(Tally& tally, QString* error) {
        // Only this program's own statements may call it, never a trigger or view of the file.
        constexpr int kFlags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
        if (sqlite3_create_function(m_db, "fhl_initials_change", 2, kFlags, this, changeOf, nullptr,
                                    nullptr) != SQLITE_OK)
            return fail(error);
        // Room for a run's pages between its read and its write, so that they are read from
        // the file once; the size the connection had comes back afterwards.
        const int pages = cacheSize();
        sqlite3_exec(m_db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
        const bool ok = runs(tally, error);
        const QByteArray restore = "PRAGMA cache_size = " + QByteArray::number(pages);
        sqlite3_exec(m_db, restore.constData(), nullptr, nullptr, nullptr);
        sqlite3_create_function(m_db, "fhl_initials_change", 2, kFlags, nullptr, nullptr, nullptr,
                                nullptr);
        return ok;
    }

private:
    static constexpr int kFirstRun = 2000;
    static constexpr int kRun = 8000;

    int cacheSize() const {
        Statement pragma;
        int pages = -2000; // SQLite's own default
        if (sqlite3_prepare_v2(m_db, "PRAGMA cache_size", -1, &pragma.s, nullptr) == SQLITE_OK &&
            sqlite3_step(pragma.s) == SQLITE_ROW)
            pages = sqlite3_column_int(pragma.s, 0);
        return pages;
    }

    struct Statement {
        sqlite3_stmt* s = nullptr;
        ~Statement() { sqlite3_finalize(s); }
    };
    // A column's text as stored: null apart from the empty text.
    struct Text {
        QByteArray bytes;
        bool null = true;
    };
    struct Card {
        sqlite3_int64 rowid = 0;
        QByteArray name, dwmc;
        Text xmpy, dwpy, xsbh;
    };
    // A card's new values; none leaves its column as it is.
    struct Change {
        sqlite3_int64 rowid = 0;
        std::array<std::optional<QByteArray>, 3> values; // xmpy, dwpy, xsbh
    };
    struct Changes {
        std::vector<Change> cards; // by rowid
        sqlite3_int64 after = 0, last = 0;
        qint64 read = 0, strokes = 0;
    };

    bool runs(Tally& tally, QString* error) {
        Statement select, update;
        const char* selectSql = "SELECT rowid, name, dwmc, xmpy, dwpy, xsbh FROM mp "
                                "WHERE rowid > ?1 ORDER BY rowid LIMIT ?2";
        const char* updateSql =
            "UPDATE mp SET xmpy = coalesce(fhl_initials_change(rowid, 0), xmpy), "
            "dwpy = coalesce(fhl_initials_change(rowid, 1), dwpy), "
            "xsbh = coalesce(fhl_initials_change(rowid, 2), xsbh) "
            "WHERE rowid > ?1 AND rowid <= ?2 AND fhl_initials_change(rowid, -1) IS NOT NULL";
        if (sqlite3_prepare_v2(m_db, selectSql, -1, &select.s, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(m_db, updateSql, -1, &update.s, nullptr) != SQLITE_OK)
            return fail(error);
        // A short first run, so that writing starts soon.
        std::vector<Card> cards;
        if (!read(select.s, 0, kFirstRun, cards))
            return fail(error);
        bool more = cards.size() == size_t(kFirstRun);
        sqlite3_int64 last = cards.empty() ? 0 : cards.back().rowid;
        // (A future of std::async waits for its thread when it goes, on every way out.)
        std::future<Changes> deciding = decide(0, std::move(cards));
        for (;;) {
            std::vector<Card> next;
            if (more && !read(select.s, last, kRun, next))
                return fail(error);
            const Changes changes = deciding.get();
            const bool nextMore = next.size() == size_t(kRun);
            const sqlite3_int64 after = last;
            if (!next.empty()) {
                last = next.back().rowid;
                // Worked out while this run is written: the caches are the next run's alone
                // from here on.
                deciding = decide(after, std::move(next));
            }
            if (!write(update.s, changes))
                return fail(error);
            tally.cards += changes.read;
            tally.changed += qint64(changes.cards.size());
            tally.strokes += changes.strokes;
            if (!deciding.valid())
                return true;
            more = nextMore;
        }
    }

    bool read(sqlite3_stmt* select, sqlite3_int64 after, int limit, std::vector<Card>& cards) {
        cards.clear();
        cards.reserve(size_t(limit));
        sqlite3_bind_int64(select, 1, after);
        sqlite3_bind_int(select, 2, limit);
        int step;
        while ((step = sqlite3_step(select)) == SQLITE_ROW) {
            Card& card = cards.emplace_back();
            card.rowid = sqlite3_column_int64(select, 0);
            card.name = text(select, 1).bytes;
            card.dwmc = text(select, 2).bytes;
            card.xmpy = text(select, 3);
            card.dwpy = text(select, 4);
            card.xsbh = text(select, 5);
        }
        sqlite3_reset(select);
        return step == SQLITE_DONE;
    }

    // A run's changes, on another thread; the caches are its own until it is done.
    std::future<Changes> decide(sqlite3_int64 after, std::vector<Card> cards) {
        return std::async(std::launch::async, [this, after, cards = std::move(cards)] {
            QList<QByteArray> names, companies;
            for (const Card& card : cards) {
                if (!card.name.isEmpty())
                    names << card.name;
                if (!card.dwmc.isEmpty())
                    companies << card.dwmc;
            }
            Preparation madeNames(m_names, std::move(names));
            Preparation madeCompanies(m_companies, std::move(companies));
            madeNames.finish();
            madeCompanies.finish();
            // A name that is missing or empty leaves its initials as they are.
            auto remade = [](const QByteArray& source, const Text& stored,
                             InitialsCache& cache) -> std::optional<QByteArray> {
                if (source.isEmpty())
                    return std::nullopt;
                const QByteArray& made = cache.of(source);
                if (!stored.null && stored.bytes == made)
                    return std::nullopt;
                return made;
            };
            Changes out;
            out.after = after;
            out.last = cards.empty() ? after : cards.back().rowid;
            out.read = qint64(cards.size());
            for (const Card& card : cards) {
                Change change;
                change.values[0] = remade(card.name, card.xmpy, m_names);
                change.values[1] = remade(card.dwmc, card.dwpy, m_companies);
                if (!card.name.isEmpty() &&
                    (card.xsbh.null || card.xsbh.bytes.trimmed().isEmpty())) {
                    const QString strokes = data::surnameStrokes(QString::fromUtf8(card.name));
                    if (!strokes.isEmpty())
                        change.values[2] = strokes.toUtf8();
                }
                if (!change.values[0] && !change.values[1] && !change.values[2])
                    continue;
                out.strokes += change.values[2] ? 1 : 0;
                change.rowid = card.rowid;
                out.cards.push_back(std::move(change));
            }
            return out;
        });
    }

    bool write(sqlite3_stmt* update, const Changes& changes) {
        if (changes.cards.empty())
            return true;
        m_writing = &changes;
        sqlite3_bind_int64(update, 1, changes.after);
        sqlite3_bind_int64(update, 2, changes.last);
        const int step = sqlite3_step(update);
        sqlite3_reset(update);
        m_writing = nullptr;
        if (step != SQLITE_DONE)
            return false;
        if (sqlite3_changes64(m_db) != qint64(changes.cards.size())) {
            m_lost = true;
            return false;
        }
        return true;
    }

    // fhl_initials_change(rowid, column): the card's new value of xmpy (0), dwpy (1) or xsbh
    // (2), null to keep the stored one; with column -1, whether the card changes at all.
    static void changeOf(sqlite3_context* context, int, sqlite3_value** values) {
        const auto* self = static_cast<SqliteInitials*>(sqlite3_user_data(context));
        const Changes* changes = self->m_writing;
        const sqlite3_int64 rowid = sqlite3_value_int64(values[0]);
        const int column = sqlite3_value_int(values[1]);
        if (!changes) {
            sqlite3_result_null(context);
            return;
        }
        const auto it = std::lower_bound(
            changes->cards.cbegin(), changes->cards.cend(), rowid,
            [](const Change& change, sqlite3_int64 id) { return change.rowid < id; });
        if (it == changes->cards.cend() || it->rowid != rowid) {
            sqlite3_result_null(context);
        } else if (column < 0) {
            sqlite3_result_int(context, 1);
        } else if (column < 3 && it->values[size_t(column)]) {
            const QByteArray& value = *it->values[size_t(column)];
            // The changes outlive the statement.
            sqlite3_result_text(context, value.constData(), int(value.size()), SQLITE_STATIC);
        } else {
            sqlite3_result_null(context);
        }
    }

    static Text text(sqlite3_stmt* statement, int column) {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return {};
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return {QByteArray(p ? p : "", sqlite3_column_bytes(statement, column)), false};
    }

    bool fail(QString* error) const {
        *error = m_lost ? QStringLiteral("一张名片在改动时不见了")
                        : QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }

    sqlite3* m_db;
    InitialsCache& m_names;
    InitialsCache& m_companies;
    const Changes* m_writing = nullptr;
    bool m_lost = false;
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

void printTally(const Tally& tally) {
    out() << "已重算 " << tally.cards << " 张名片的拼音首码，" << tally.changed << " 张有改动";
    if (tally.strokes > 0)
        out() << "，其中 " << tally.strokes << " 张补上了姓氏笔画";
    out() << "。\n";
}

int updateAll(engine::Transaction& tx, const data::InitialsData& initials) {
    if (!hasReadings(initials)) {
        err() << "名片库里没有词语和姓氏的读音，没有改动任何名片；请先运行 init --upgrade。\n";
        return Refused;
    }
    InitialsCache names(initials, true, data::cardColumnWidth(u"xmpy"));
    InitialsCache companies(initials, false, data::cardColumnWidth(u"dwpy"));
    auto failed = [&](const QString& why) {
        tx.rollback();
        err() << "数据保存出错，没有改动任何名片：" << why << "\n";
        return Refused;
    };
    // Read and written in one transaction: a card that changes meanwhile cannot slip between.
    if (!tx.begin())
        return failed(tx.sqlErrText());
    Tally tally;
    if (sqlite3* db = sqliteOf(tx)) {
        QString why;
        if (!SqliteInitials(db, names, companies).run(tally, &why))
            return failed(why);
        if (!tx.commit())
            return failed(tx.sqlErrText());
        printTally(tally);
        return Done;
    }

    InitialsUpdate update(tx);
    std::optional<QString> last;
    QList<std::array<QVariant, 6>> run;
    for (;;) {
        if (!update.read(last, run))
            return failed(update.error());
        const qsizetype inRun = run.size();
        for (const auto& [code, name, dwmc, xmpy, dwpy, xsbh] : std::as_const(run)) {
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
            const std::optional<QString> newXsbh = filledStrokes(name.toString(), xsbh);
            if (newXmpy || newDwpy || newXsbh) {
                ++tally.changed;
                tally.strokes += newXsbh ? 1 : 0;
                if (!update.add(code.toString(), newXmpy ? QVariant(*newXmpy) : xmpy,
                                newDwpy ? QVariant(*newDwpy) : dwpy,
                                newXsbh ? QVariant(*newXsbh) : xsbh))
                    return failed(update.error());
            }
        }
        if (!run.isEmpty())
            last = run.back()[0].toString();
        tally.cards += inRun;
        if (inRun < InitialsUpdate::kRun)
            break;
    }
    if (!update.flush())
        return failed(update.error());
    if (update.written() != tally.changed)
        return failed(QStringLiteral("应改 %1 张名片，实际改了 %2 张")
                          .arg(tally.changed)
                          .arg(update.written()));
    if (!tx.commit())
        return failed(tx.sqlErrText());
    printTally(tally);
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
