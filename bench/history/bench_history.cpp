// Times the writes the history triggers watch, on a card file with history (the current
// version) and on the same file without it (version 1, the schema alone): an import that
// replaces every card, an import into an empty file, and a save that changes every card.
// Prints figures; judges nothing.
//
//   bench_history [cards]

#include "BenchCards.h"
#include "data/History.h"
#include "data/SchemaVersion.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/formats/Formats.h"
#include "exchange/Exchange.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

bool openFile(engine::Transaction& tx, const QString& path) {
    tx.parameters.dbms = QStringLiteral("SQLite");
    tx.parameters.database = path;
    return tx.connect();
}

// A copy of the template file; with history it is upgraded first.
bool makeFile(const QString& templ, const QString& path, bool history, engine::Transaction& tx) {
    QFile::remove(path);
    if (!QFile::copy(templ, path) || !openFile(tx, path))
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return !history || data::upgradeCardFile(tx) == data::UpgradeResult::Upgraded;
}

// Import of rows into the file as fenghelu-cli import does it; replace deletes every card.
qint64 import(engine::Transaction& tx, const QList<engine::Record>& rows, bool replace) {
    QElapsedTimer timer;
    timer.start();
    engine::DataStore cards;
    cards.setDefinition(&exchange::dwSjdr());
    cards.setTransaction(&tx);
    QString why;
    if (replace) {
        if (data::markChanges(tx, data::ChangeKind::Replaced, QStringLiteral("import"), &why) < 0 ||
            cards.retrieve() < 0)
            return -1;
        exchange::deleteAllRows(cards);
    }
    cards.appendRecords(rows);
    if (!engine::saveView(cards, tx, &why)) {
        std::fprintf(stderr, "save: %s\n", qPrintable(why));
        return -1;
    }
    return timer.elapsed();
}

// The save of a change to one column of every card (retrieve not timed).
qint64 changeAll(engine::Transaction& tx) {
    engine::DataStore cards;
    cards.setDefinition(&exchange::dwSjdr());
    cards.setTransaction(&tx);
    if (cards.retrieve() < 0)
        return -1;
    for (int row = 1; row <= cards.rowCount(); ++row)
        cards.setItem(row, u"zhic", QStringLiteral("董事长"));
    QElapsedTimer timer;
    timer.start();
    QString why;
    if (!engine::saveView(cards, tx, &why)) {
        std::fprintf(stderr, "save: %s\n", qPrintable(why));
        return -1;
    }
    return timer.elapsed();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full.db"));
    const QString empty = dir.filePath(QStringLiteral("empty.db"));
    QList<engine::Record> rows;
    {
        QFile(full).open(QIODevice::WriteOnly);
        engine::Transaction tx;
        if (!openFile(tx, full) || !bench::fill(tx.database(), count)) {
            std::fprintf(stderr, "cannot make the card file\n");
            return 1;
        }
        QFile(empty).open(QIODevice::WriteOnly);
        engine::Transaction e;
        openFile(e, empty);
        for (const QString& statement : data::schemaStatements(bench::schemaSql()))
            QSqlQuery(e.database()).exec(statement);
        // The imported cards: the same numbers, other contents.
        bench::Generator gen(99);
        for (int i = 1; i <= count; ++i)
            rows.append(gen.card(i));
    }
    std::printf("%d cards\n", count);
    const QString work = dir.filePath(QStringLiteral("work.db"));
    struct Job {
        const char* what;
        const QString* from;
        qint64 (*run)(engine::Transaction&, const QList<engine::Record>&);
    };
    const Job jobs[] = {
        {"import --replace over every card", &full,
         [](engine::Transaction& tx, const QList<engine::Record>& r) {
             return import(tx, r, true);
         }},
        {"import into an empty file", &empty,
         [](engine::Transaction& tx, const QList<engine::Record>& r) {
             return import(tx, r, false);
         }},
        {"save of a change to every card", &full,
         [](engine::Transaction& tx, const QList<engine::Record>&) { return changeAll(tx); }},
    };
    for (const Job& job : jobs) {
        qint64 times[2] = {-1, -1};
        for (int history = 0; history < 2; ++history) {
            for (int run = 0; run < 3; ++run) {
                engine::Transaction tx;
                if (!makeFile(*job.from, work, history == 1, tx))
                    return 1;
                const qint64 t = job.run(tx, rows);
                if (t >= 0 && (times[history] < 0 || t < times[history]))
                    times[history] = t;
            }
        }
        std::printf("%-36s without %6lld ms   with history %6lld ms   %.2fx\n", job.what,
                    static_cast<long long>(times[0]), static_cast<long long>(times[1]),
                    double(times[1]) / double(std::max<qint64>(1, times[0])));
    }
    return 0;
}
