// Times every import and export of a large card file beside the sqlite3 shell doing the same
// job on the same file: its tab-separated export (.mode tabs, .once) and its .import in one
// transaction, after DELETE FROM mp for a replace. Each job runs in pairs, ours and the
// shell's one after the other, and the medians are compared. Also the companion tool's peak
// memory on an import. Prints figures; judges nothing.
//
//   bench_exchange [cards] [--runs N]

#include "BenchCards.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/formats/Formats.h"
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
#include <functional>

namespace {

bool openFile(engine::Transaction& tx, const QString& path) {
    QFile(path).open(QIODevice::WriteOnly);
    tx.parameters.dbms = QStringLiteral("SQLite");
    tx.parameters.database = path;
    return tx.connect();
}

// Runs a program with its input; returns its time in ms, or -1.
qint64 runProgram(const QString& program, const QStringList& args, const QByteArray& input = {},
                  QByteArray* errors = nullptr) {
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    if (!p.waitForStarted())
        return -1;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const qint64 ms = timer.elapsed();
    const QByteArray stderrText = p.readAllStandardError();
    if (errors)
        *errors = stderrText;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), stderrText.constData());
        return -1;
    }
    return ms;
}

qint64 shell(const QString& database, const QByteArray& script) {
    return runProgram(QStringLiteral("sqlite3"), {database}, script);
}

// Peak resident memory of a program in KiB, as GNU time reports it.
qint64 peakKiB(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QByteArray errors;
    if (runProgram(QStringLiteral("/usr/bin/time"),
                   QStringList{QStringLiteral("-f"), QStringLiteral("@%M")} << program << args,
                   input, &errors) < 0)
        return -1;
    const qsizetype at = errors.lastIndexOf('@');
    return at < 0 ? -1 : errors.mid(at + 1).trimmed().toLongLong();
}

qint64 median(QList<qint64> values) {
    values.removeAll(-1);
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString list(const QList<qint64>& values) {
    QStringList parts;
    for (qint64 v : values)
        parts << QString::number(v);
    return parts.join(u' ');
}

// One job: ours and the shell's, interleaved, with a setup before each run that is not timed.
struct Pair {
    QList<qint64> ours;
    QList<qint64> shell;
};

Pair pairs(int runs, const std::function<void()>& setup, const std::function<qint64()>& ours,
           const std::function<qint64()>& theShell) {
    Pair out;
    for (int i = 0; i < runs; ++i) {
        // Alternate who goes first, so that neither always meets a warmer cache.
        for (int k = 0; k < 2; ++k) {
            if (setup)
                setup();
            if ((i + k) % 2 == 0)
                out.ours.append(ours());
            else
                out.shell.append(theShell());
        }
    }
    return out;
}

void report(const char* what, const Pair& p) {
    const qint64 a = median(p.ours);
    const qint64 b = median(p.shell);
    std::printf("%-34s %7lld ms  shell %7lld ms  %5.2fx   (ours %s; shell %s)\n", what,
                static_cast<long long>(a), static_cast<long long>(b),
                b > 0 ? double(a) / double(b) : 0.0, qPrintable(list(p.ours)),
                qPrintable(list(p.shell)));
    std::fflush(stdout);
}

bool copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bench::Options options = bench::parseOptions(app.arguments().mid(1));
    const int runs = options.runs;
    const int cards = std::max(1, options.cards);
    const QString cli = QStringLiteral(FHL_CLI_PATH);

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("cards.db"));
    {
        engine::Transaction tx;
        if (!openFile(tx, source) || !bench::fill(tx.database(), cards)) {
            std::fprintf(stderr, "cannot make the card file\n");
            return 1;
        }
    }
    const QString emptyFile = dir.filePath(QStringLiteral("empty.db"));
    {
        engine::Transaction tx;
        if (!openFile(tx, emptyFile) || !bench::fill(tx.database(), 0))
            return 1;
    }
    std::printf("machine: %s, %d threads; %d cards; %d pairs per job, medians\n\n",
                qPrintable(bench::cpuModel()), QThread::idealThreadCount(), cards, runs);

    engine::Transaction tx;
    tx.parameters.dbms = QStringLiteral("SQLite");
    tx.parameters.database = source;
    if (!tx.connect())
        return 1;

    // Export. The window's export button writes the grid it holds, retrieved when the window
    // opened; the tool reads and writes, timed as a whole process. The shell's counterpart
    // of both is its own export of the same file.
    const QString shellTsv = dir.filePath(QStringLiteral("shell.tsv"));
    auto shellExport = [&] {
        return shell(source, ".mode tabs\n.once " + shellTsv.toUtf8() + "\nSELECT * FROM mp;\n");
    };
    const QString sourceIni = dir.filePath(QStringLiteral("source.ini"));
    {
        QFile settings(sourceIni);
        settings.open(QIODevice::WriteOnly);
        settings.write("[database]\ndbms=SQLite\ndatabase=" + source.toUtf8() + "\n");
    }
    {
        engine::DataStore held;
        held.setDefinition(&exchange::dwSjdr());
        held.setTransaction(&tx);
        QElapsedTimer opening;
        opening.start();
        held.retrieve();
        std::printf("the exchange window's grid retrieved in %lld ms\n",
                    static_cast<long long>(opening.elapsed()));
        for (const QString& name : {QStringLiteral("cards.txt"), QStringLiteral("cards.dbf"),
                                    QStringLiteral("cards.xls")}) {
            const QString path = dir.filePath(name);
            report(QByteArray("window: export " + name.toUtf8()).constData(),
                   pairs(
                       runs, {},
                       [&] {
                           QElapsedTimer timer;
                           timer.start();
                           if (exchange::exportRows(path, name, held).status != 1)
                               return qint64(-1);
                           return timer.elapsed();
                       },
                       shellExport));
            report(QByteArray("tool: export " + name.toUtf8()).constData(),
                   pairs(
                       runs, {},
                       [&] {
                           return runProgram(cli, {QStringLiteral("--settings"), sourceIni,
                                                   QStringLiteral("export"), path});
                       },
                       shellExport));
            std::printf("  file %.1f MiB, the shell's %.1f MiB\n",
                        double(QFileInfo(path).size()) / 1048576.0,
                        double(QFileInfo(shellTsv).size()) / 1048576.0);
        }
    }
    tx.disconnect();
    std::printf("\n");

    // Imports. The target is a fresh copy before every run: empty, or the N cards for a replace.
    const QString target = dir.filePath(QStringLiteral("target.db"));
    const QString ini = dir.filePath(QStringLiteral("pb.ini"));
    {
        QFile settings(ini);
        settings.open(QIODevice::WriteOnly);
        settings.write("[database]\ndbms=SQLite\ndatabase=" + target.toUtf8() + "\n");
    }
    const QByteArray shellImport =
        "BEGIN;\n.mode tabs\n.import " + shellTsv.toUtf8() + " mp\nCOMMIT;\n";
    const QByteArray shellReplace =
        "BEGIN;\nDELETE FROM mp;\n.mode tabs\n.import " + shellTsv.toUtf8() + " mp\nCOMMIT;\n";
    auto fresh = [&] { copyFile(emptyFile, target); };
    auto full = [&] { copyFile(source, target); };
    auto tool = [&](const QString& file, bool replace) {
        QStringList a{QStringLiteral("--settings"), ini, QStringLiteral("import")};
        if (replace)
            a << QStringLiteral("--replace");
        a << file;
        return runProgram(cli, a);
    };
    // The exchange window's own path: the import grid retrieved, 删除旧记录 for a replace,
    // 导入, 存盘.
    auto window = [&](const QString& file, bool replace) {
        engine::Transaction t;
        t.parameters.dbms = QStringLiteral("SQLite");
        t.parameters.database = target;
        if (!t.connect())
            return qint64(-1);
        QElapsedTimer timer;
        timer.start();
        engine::DataStore grid;
        grid.setDefinition(&exchange::dwSjdr());
        grid.setTransaction(&t);
        grid.retrieve();
        if (replace)
            exchange::deleteAllRows(grid);
        engine::formats::ReadResult read =
            engine::formats::importFile(file, exchange::dwSjdr().columns);
        if (read.code != cards)
            return qint64(-1);
        grid.appendRecords(std::move(read.rows));
        if (!engine::saveView(grid, t))
            return qint64(-1);
        return timer.elapsed();
    };
    const QString txt = dir.filePath(QStringLiteral("cards.txt"));
    const QString dbf = dir.filePath(QStringLiteral("cards.dbf"));
    auto theShell = [&](const QByteArray& script) {
        return [&, script] { return shell(target, script); };
    };
    report("tool: import .txt, empty file",
           pairs(
               runs, fresh, [&] { return tool(txt, false); }, theShell(shellImport)));
    report("tool: import .txt --replace",
           pairs(
               runs, full, [&] { return tool(txt, true); }, theShell(shellReplace)));
    report("tool: import .dbf --replace",
           pairs(
               runs, full, [&] { return tool(dbf, true); }, theShell(shellReplace)));
    report("window: import .txt + save, empty",
           pairs(
               runs, fresh, [&] { return window(txt, false); }, theShell(shellImport)));
    report("window: replace .txt (删除+导入+存盘)",
           pairs(
               runs, full, [&] { return window(txt, true); }, theShell(shellReplace)));
    report("window: replace .dbf (删除+导入+存盘)",
           pairs(
               runs, full, [&] { return window(dbf, true); }, theShell(shellReplace)));

    // Peak memory of one import each, the tool against the shell.
    full();
    const qint64 toolPeak =
        peakKiB(cli, {QStringLiteral("--settings"), ini, QStringLiteral("import"),
                      QStringLiteral("--replace"), txt});
    full();
    const qint64 shellPeak = peakKiB(QStringLiteral("sqlite3"), {target}, shellReplace);
    std::printf("\npeak memory, import .txt --replace: tool %.1f MiB, shell %.1f MiB\n",
                double(toolPeak) / 1024.0, double(shellPeak) / 1024.0);
    return 0;
}
