// Times every import and export of a large card file beside the sqlite3 shell doing the same
// job on the same file: its tab-separated export (.mode tabs, .once) and its .import in one
// transaction, after DELETE FROM mp for a replace. Each job runs in pairs, ours and the
// shell's one after the other, and the medians are compared. Also the companion tool's peak
// memory on an import. Prints figures; judges nothing.
//
//   bench_exchange [cards] [--runs N] [--only TEXT]
//   bench_exchange [cards] --make DIR
//   bench_exchange --window-import FILE CARDFILE [--replace]
//
// --only runs the jobs whose names hold TEXT. --make leaves the card files and exports in DIR
// (cards.db, empty.db, cards.txt, cards.dbf, shell.tsv) for timing whole processes from
// outside or for a profile; --window-import runs the exchange window's import once on
// CARDFILE (the grid retrieved, 删除旧记录 for --replace, 导入, 存盘) and prints its time.

#include "BenchCards.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/formats/Formats.h"
#include "exchange/Exchange.h"
#include "platform/prompter.h"

#include <QCoreApplication>
#include <QDir>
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

// The exchange window's own path, through its own functions with the dialogs answered: the
// import grid retrieved, 删除旧记录 for a replace, 导入 (the file read, its cards matched against
// those held, appended to the grid), 存盘 (for a replace a backup of the card file first, for an
// append the record of the cards added, then the save). Returns its time in ms and the cards
// read, or -1.
qint64 windowImport(const QString& target, const QString& file, bool replace, int* read = nullptr,
                    qint64* importing = nullptr) {
    engine::Transaction t;
    t.parameters.dbms = QStringLiteral("SQLite");
    t.parameters.database = target;
    if (!t.connect())
        return -1;
    QElapsedTimer timer;
    timer.start();
    engine::DataStore grid;
    grid.setDefinition(&exchange::dwSjdr());
    grid.setTransaction(&t);
    grid.retrieve();
    if (replace)
        exchange::deleteAllRows(grid);
    platform::ScriptedPrompter prompter;
    prompter.fileChoices.append({1, file, QFileInfo(file).fileName()});
    const qint64 before = timer.elapsed();
    const int cards = exchange::importCards(prompter, grid);
    if (importing)
        *importing = timer.elapsed() - before;
    if (read)
        *read = cards;
    if (cards <= 0 || !exchange::saveImportGrid(prompter, grid, t)) {
        std::fprintf(stderr, "%s\n", qPrintable(prompter.texts().join(u" / ")));
        return -1;
    }
    return timer.elapsed();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (const qsizetype at = args.indexOf(QStringLiteral("--window-import"));
        at >= 0 && at + 2 < args.size()) {
        int read = 0;
        qint64 importing = 0;
        const qint64 ms =
            windowImport(args[at + 2], args[at + 1], args.contains(QStringLiteral("--replace")),
                         &read, &importing);
        if (ms < 0) {
            std::fprintf(stderr, "the import failed (%d)\n", read);
            return 1;
        }
        std::printf("%d cards in %lld ms, of which 导入 %lld ms\n", read,
                    static_cast<long long>(ms), static_cast<long long>(importing));
        return 0;
    }
    QString only;
    if (const qsizetype at = args.indexOf(QStringLiteral("--only"));
        at >= 0 && at + 1 < args.size()) {
        only = args[at + 1];
        args.remove(at, 2);
    }
    QString make;
    if (const qsizetype at = args.indexOf(QStringLiteral("--make"));
        at >= 0 && at + 1 < args.size()) {
        make = args[at + 1];
        args.remove(at, 2);
    }
    const bench::Options options = bench::parseOptions(args);
    const int runs = options.runs;
    const int cards = std::max(1, options.cards);
    const QString cli = QStringLiteral(FHL_CLI_PATH);
    auto wanted = [&only](const char* job) {
        return only.isEmpty() || QString::fromUtf8(job).contains(only);
    };

    QTemporaryDir temporary;
    if (!make.isEmpty() && !QDir().mkpath(make)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(make));
        return 1;
    }
    const QDir dir(make.isEmpty() ? temporary.path() : make);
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
    const QString emptyIni = dir.filePath(QStringLiteral("empty.ini"));
    for (const auto& [ini, file] : {std::pair{sourceIni, source}, std::pair{emptyIni, emptyFile}}) {
        QFile settings(ini);
        settings.open(QIODevice::WriteOnly);
        settings.write("[database]\ndbms=SQLite\ndatabase=" + file.toUtf8() + "\n");
    }
    // Both card files as the program keeps them, history triggers and further data included,
    // so that both sides' inserts and deletes fire the same triggers.
    for (const QString& ini : {sourceIni, emptyIni}) {
        if (runProgram(cli, {QStringLiteral("--settings"), ini, QStringLiteral("init"),
                             QStringLiteral("--upgrade")}) < 0)
            return 1;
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
        // The files the imports read are there whichever jobs run.
        for (const QString& name : {QStringLiteral("cards.txt"), QStringLiteral("cards.dbf"),
                                    QStringLiteral("cards.xls")}) {
            if (exchange::exportRows(dir.filePath(name), name, held).status != 1)
                return 1;
        }
        if (shellExport() < 0)
            return 1;
        if (!make.isEmpty())
            return 0;
        for (const QString& name : {QStringLiteral("cards.txt"), QStringLiteral("cards.dbf"),
                                    QStringLiteral("cards.xls")}) {
            const QString path = dir.filePath(name);
            const QString scratch = dir.filePath(u"out-" + name);
            const QByteArray windowJob = "window: export " + name.toUtf8();
            if (wanted(windowJob.constData()))
                report(windowJob.constData(),
                       pairs(
                           runs, {},
                           [&] {
                               QElapsedTimer timer;
                               timer.start();
                               if (exchange::exportRows(scratch, name, held).status != 1)
                                   return qint64(-1);
                               return timer.elapsed();
                           },
                           shellExport));
            const QByteArray toolJob = "tool: export " + name.toUtf8();
            if (wanted(toolJob.constData()))
                report(toolJob.constData(),
                       pairs(
                           runs, {},
                           [&] {
                               return runProgram(cli, {QStringLiteral("--settings"), sourceIni,
                                                       QStringLiteral("export"), scratch});
                           },
                           shellExport));
            std::printf("  file %.1f MiB, the shell's %.1f MiB\n",
                        double(QFileInfo(path).size()) / 1048576.0,
                        double(QFileInfo(shellTsv).size()) / 1048576.0);
            QFile::remove(scratch);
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
    // The backups a replace makes of the target are a copy of the card file each: not kept.
    auto dropBackups = [&] {
        QDir backups(dir.filePath(QStringLiteral("backups")));
        for (const QString& name : backups.entryList({QStringLiteral("target.db-*")}, QDir::Files))
            backups.remove(name);
    };
    auto fresh = [&] {
        dropBackups();
        copyFile(emptyFile, target);
    };
    auto full = [&] {
        dropBackups();
        copyFile(source, target);
    };
    auto tool = [&](const QString& file, bool replace) {
        QStringList a{QStringLiteral("--settings"), ini, QStringLiteral("import")};
        if (replace)
            a << QStringLiteral("--replace");
        a << file;
        return runProgram(cli, a);
    };
    auto window = [&](const QString& file, bool replace) {
        int read = 0;
        const qint64 ms = windowImport(target, file, replace, &read);
        return read == cards ? ms : qint64(-1);
    };
    const QString txt = dir.filePath(QStringLiteral("cards.txt"));
    const QString dbf = dir.filePath(QStringLiteral("cards.dbf"));
    auto theShell = [&](const QByteArray& script) {
        return [&, script] { return shell(target, script); };
    };
    if (wanted("tool: import .txt, empty file"))
        report("tool: import .txt, empty file",
               pairs(
                   runs, fresh, [&] { return tool(txt, false); }, theShell(shellImport)));
    if (wanted("tool: import .txt --replace"))
        report("tool: import .txt --replace",
               pairs(
                   runs, full, [&] { return tool(txt, true); }, theShell(shellReplace)));
    if (wanted("tool: import .dbf --replace"))
        report("tool: import .dbf --replace",
               pairs(
                   runs, full, [&] { return tool(dbf, true); }, theShell(shellReplace)));
    if (wanted("window: import .txt + save, empty"))
        report("window: import .txt + save, empty",
               pairs(
                   runs, fresh, [&] { return window(txt, false); }, theShell(shellImport)));
    if (wanted("window: replace .txt (删除+导入+存盘)"))
        report("window: replace .txt (删除+导入+存盘)",
               pairs(
                   runs, full, [&] { return window(txt, true); }, theShell(shellReplace)));
    if (wanted("window: replace .dbf (删除+导入+存盘)"))
        report("window: replace .dbf (删除+导入+存盘)",
               pairs(
                   runs, full, [&] { return window(dbf, true); }, theShell(shellReplace)));

    // Peak memory of one import each, the tool against the shell.
    if (!wanted("peak memory"))
        return 0;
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
