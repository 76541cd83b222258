// Opens the main window on a large card file, offscreen, and times what the user waits for:
// from the start of the opening to the first card drawn, the longest wait for a key while the
// rest of the cards arrive, the time until all are there, the sort by company name (the
// company-name search's order) and the cards' memory. Prints figures; judges nothing.
//
//   QT_QPA_PLATFORM=offscreen bench_mainwindow [cards] [--keep FILE] [--runs N]

#include "BenchCards.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "data/CardColumns.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/widgets/FreeFormView.h"
#include "platform/keys.h"
#include "platform/prompter.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values) {
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString list(const QList<double>& values) {
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'f', 1);
    return parts.join(u' ');
}

qint64 scalar(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Options options = bench::parseOptions(app.arguments().mid(1));
    const QString keep = options.keep;
    const int runs = options.runs;
    const int cards = options.cards;
    QTemporaryDir dir;
    const QString file = keep.isEmpty() ? dir.filePath(QStringLiteral("cards.db")) : keep;
    const bool reuse = !keep.isEmpty() && QFileInfo::exists(keep);
    engine::Transaction tx;
    tx.parameters.dbms = QStringLiteral("SQLite");
    tx.parameters.database = file;
    if (!reuse)
        QFile(file).open(QIODevice::WriteOnly);
    if (!tx.connect() || (!reuse && !bench::fill(tx.database(), cards)))
        return 1;
    const qint64 rows = scalar(tx.database(), QStringLiteral("SELECT count(*) FROM mp"));
    QString utf8;
    for (const data::CardColumn& column : data::cardColumns()) {
        const QString c = QString::fromUtf16(column.name);
        utf8 += QStringView(utf8.isEmpty() ? u"" : u" + ") + u"coalesce(sum(length(CAST(" + c +
                u" AS BLOB))), 0)";
    }
    const qint64 textUtf8 = scalar(tx.database(), u"SELECT " + utf8 + u" FROM mp");

    QList<double> firstMs;
    QList<double> longestKeyWaitMs;
    QList<double> allMs;
    QList<double> sortMs;
    qint64 memory = 0;
    for (int run = 0; run < runs; ++run) {
        context::AppState state;
        platform::ScriptedPrompter prompter;
        platform::KeyState keys;
        context::AppContext ctx{tx, state, prompter, keys, QStringLiteral("pb.ini")};
        QElapsedTimer timer;
        timer.start();
        shell::MainWindow w(ctx, [](const QString&) {});
        w.show();
        w.open();
        // The first card as the screen gets it: the card view painted into a picture.
        const QPixmap first = w.cardView()->grab();
        firstMs.append(double(timer.nsecsElapsed()) / 1e6);
        if (first.isNull())
            return 1;
        // Keys while the rest arrive: Down, pressed as soon as the last one was answered;
        // the longest time one waited is the longest step between two keys.
        double longest = 0;
        while (w.cards().retrieving()) {
            QElapsedTimer wait;
            wait.start();
            QCoreApplication::postEvent(
                &w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
            QCoreApplication::processEvents();
            longest = std::max(longest, double(wait.nsecsElapsed()) / 1e6);
        }
        allMs.append(double(timer.nsecsElapsed()) / 1e6);
        longestKeyWaitMs.append(longest);
        if (w.cards().rowCount() != rows)
            return 1;
        memory = w.cards().memoryUsed();
        QElapsedTimer sortTimer;
        sortTimer.start();
        w.cards().setSort(QStringLiteral("dwmc A"));
        w.cards().sort();
        sortMs.append(double(sortTimer.nsecsElapsed()) / 1e6);
    }
    std::printf("machine: %s, %d threads; %lld cards; %d runs, medians\n\n",
                qPrintable(bench::cpuModel()), QThread::idealThreadCount(), rows, runs);
    std::printf("%-44s %8.1f ms   %s\n", "opening to the first card drawn", median(firstMs),
                qPrintable(list(firstMs)));
    std::printf("%-44s %8.1f ms   %s\n", "longest wait for a key while cards arrive",
                median(longestKeyWaitMs), qPrintable(list(longestKeyWaitMs)));
    std::printf("%-44s %8.1f ms   %s\n", "opening to every card there", median(allMs),
                qPrintable(list(allMs)));
    std::printf("%-44s %8.1f ms   %s\n", "sort by company name (dwmc A)", median(sortMs),
                qPrintable(list(sortMs)));
    std::printf("%-44s %8.1f MiB  %.2fx the cards' UTF-8 text (%.1f MiB)\n",
                "the cards in memory (DataStore::memoryUsed)", double(memory) / 1048576.0,
                double(memory) / double(textUtf8), double(textUtf8) / 1048576.0);
    return 0;
}
