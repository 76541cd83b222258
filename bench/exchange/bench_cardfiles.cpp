// Times the export of a large card file to each file kind and the import plus save of each
// file kind that is read back (all but .xls) into an empty card file, beside the sqlite3 shell
// doing the same job on the same table: its tab-separated export (.mode tabs, .once) and its
// .import in one transaction. Prints figures; judges nothing.
//
//   bench_cardfiles [cards]

#include "BenchCards.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/formats/Formats.h"
#include "exchange/CardFiles.h"
#include "exchange/Exchange.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

bool openFile(engine::Transaction& tx, const QString& path) {
    QFile(path).open(QIODevice::WriteOnly);
    tx.parameters.dbms = QStringLiteral("SQLite");
    tx.parameters.database = path;
    return tx.connect();
}

// The sqlite3 shell running a script; returns its time in ms, or -1.
qint64 shell(const QString& database, const QByteArray& script) {
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("sqlite3"), {database});
    if (!p.waitForStarted())
        return -1;
    p.write(script);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return timer.elapsed();
}

template <typename F> qint64 best(int runs, F&& f) {
    qint64 out = -1;
    for (int i = 0; i < runs; ++i) {
        const qint64 t = f();
        if (t >= 0 && (out < 0 || t < out))
            out = t;
    }
    return out;
}

void line(const char* what, qint64 ms, qint64 shellMs) {
    if (shellMs > 0)
        std::printf("%-38s %7lld ms   %.2fx the shell\n", what, static_cast<long long>(ms),
                    double(ms) / double(shellMs));
    else
        std::printf("%-38s %7lld ms\n", what, static_cast<long long>(ms));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int cards = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("cards.db"));
    engine::Transaction tx;
    if (!openFile(tx, source) || !bench::fill(tx.database(), cards)) {
        std::fprintf(stderr, "cannot make the card file\n");
        return 1;
    }
    std::printf("machine: %s, %d threads; %d cards\n\n", qPrintable(bench::cpuModel()),
                QThread::idealThreadCount(), cards);
    const int runs = 3;

    // Export: read every card and write the file, as the window and the tool do.
    const QString shellTsv = dir.filePath(QStringLiteral("shell.tsv"));
    const qint64 shellExport = best(runs, [&] {
        return shell(source, ".mode tabs\n.once " + shellTsv.toUtf8() + "\nSELECT * FROM mp;\n");
    });
    line("sqlite3 shell: .mode tabs export", shellExport, 0);
    const QStringList kinds{QStringLiteral("cards.dbf"), QStringLiteral("cards.txt"),
                            QStringLiteral("cards.xls"), QStringLiteral("cards.vcf"),
                            QStringLiteral("cards.csv"), QStringLiteral("cards.xlsx")};
    for (const QString& name : kinds) {
        const QString path = dir.filePath(name);
        const qint64 ms = best(runs, [&] {
            QElapsedTimer timer;
            timer.start();
            engine::DataStore store;
            store.setDefinition(&exchange::dwSjdr());
            store.setTransaction(&tx);
            store.retrieve();
            if (exchange::cardFileKind(name) >= exchange::CardFileKind::Vcard) {
                if (!exchange::exportCardFile(path, store).ok)
                    return qint64(-1);
            } else if (exchange::exportRows(path, name, store).status != 1) {
                return qint64(-1);
            }
            return timer.elapsed();
        });
        const QByteArray what = "export to " + name.toUtf8();
        line(what.constData(), ms, shellExport);
        std::printf("  file size                              %7.1f MiB (the shell's: %.1f MiB)\n",
                    double(QFileInfo(path).size()) / 1048576.0,
                    double(QFileInfo(shellTsv).size()) / 1048576.0);
    }
    std::printf("\n");

    // Import plus save into an empty card file, in one transaction.
    int round = 0;
    auto freshFile = [&](engine::Transaction& target) {
        const QString path = dir.filePath(QStringLiteral("import%1.db").arg(++round));
        if (!openFile(target, path) || !bench::fill(target.database(), 0))
            return QString();
        return path;
    };
    const qint64 shellImport = best(runs, [&] {
        engine::Transaction target;
        const QString path = freshFile(target);
        target.disconnect();
        return shell(path, "BEGIN;\n.mode tabs\n.import " + shellTsv.toUtf8() + " mp\nCOMMIT;\n");
    });
    line("sqlite3 shell: .import in a transaction", shellImport, 0);
    for (const QString& name :
         {QStringLiteral("cards.txt"), QStringLiteral("cards.dbf"), QStringLiteral("cards.vcf"),
          QStringLiteral("cards.csv"), QStringLiteral("cards.xlsx")}) {
        const QString file = dir.filePath(name);
        qint64 readMs = 0;
        const qint64 ms = best(runs, [&] {
            engine::Transaction target;
            if (freshFile(target).isEmpty())
                return qint64(-1);
            QElapsedTimer timer;
            timer.start();
            // As the tool reads them: vCard, CSV and xlsx with numbers, initials and widths.
            engine::formats::ReadResult read = exchange::readCardFile(file, target);
            if (read.code != cards)
                return qint64(-1);
            readMs = timer.elapsed();
            engine::DataStore store;
            store.setDefinition(&exchange::dwSjdr());
            store.setTransaction(&target);
            store.appendRecords(std::move(read.rows));
            if (!engine::saveView(store, target))
                return qint64(-1);
            return timer.elapsed();
        });
        const QByteArray what = "import + save of " + name.toUtf8();
        line(what.constData(), ms, shellImport);
        std::printf("  of which reading the file            %7lld ms\n",
                    static_cast<long long>(readMs));
    }
    return 0;
}
