// Opens the manager window on a large card file, offscreen, and times what the user waits
// for: the first rows of the list drawn, every card read and indexed, and each keystroke of
// searches typed into the search box — from the key to the list drawn again with its result.
// The searches are the three kinds people type: a part of a company, the initials of a name,
// the last digits of a phone, and a part of an e-mail, taken from cards of the file. Then the
// changes: a card saved from the window's form, deleted and taken back, and changed by another
// connection, each from the command to the list drawn again, beside reading the whole card
// file again. Prints figures and the memory beside the cards' text; judges nothing.
//
//   QT_QPA_PLATFORM=offscreen bench_manager [cards] [--keep FILE] [--runs N]

#include "BenchCards.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "data/CardColumns.h"
#include "data/SchemaVersion.h"
#include "engine/Transaction.h"
#include "manager/CardForm.h"
#include "manager/ManagerWindow.h"
#include "platform/keys.h"
#include "platform/prompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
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

double largest(const QList<double>& values) {
    return values.isEmpty() ? -1 : *std::max_element(values.begin(), values.end());
}

qint64 scalar(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

QString text(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return {};
    return q.value(0).toString();
}

qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// One query typed: each step is a key, or a commit of an input method for hanzi.
struct Typing {
    const char* kind;
    QStringList steps;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const bench::Options options = bench::parseOptions(app.arguments().mid(1));
    QTemporaryDir dir;
    const QString file =
        options.keep.isEmpty() ? dir.filePath(QStringLiteral("cards.db")) : options.keep;
    const bool reuse = !options.keep.isEmpty() && QFileInfo::exists(options.keep);
    engine::Transaction tx;
    tx.parameters.dbms = QStringLiteral("SQLite");
    tx.parameters.database = file;
    if (!reuse)
        QFile(file).open(QIODevice::WriteOnly);
    if (!tx.connect() || (!reuse && !bench::fill(tx.database(), options.cards)))
        return 1;
    // The card file as the program keeps it today: with its history, which the delete's undo
    // and following others' changes read.
    QString why;
    const data::UpgradeResult upgraded = data::upgradeCardFile(tx, &why);
    if (upgraded != data::UpgradeResult::Upgraded && upgraded != data::UpgradeResult::UpToDate) {
        std::fprintf(stderr, "the card file is not upgraded: %s\n", qPrintable(why));
        return 1;
    }
    QSqlDatabase db = tx.database();
    const qint64 rows = scalar(db, QStringLiteral("SELECT count(*) FROM mp"));
    QString utf8;
    for (const data::CardColumn& column : data::cardColumns()) {
        const QString c = QString::fromUtf16(column.name);
        utf8 += QStringView(utf8.isEmpty() ? u"" : u" + ") + u"coalesce(sum(length(CAST(" + c +
                u" AS BLOB))), 0)";
    }
    const qint64 textUtf8 = scalar(db, u"SELECT " + utf8 + u" FROM mp");

    // What is typed, from cards in the middle of the file.
    const QString middle = QString::number(10000000 + rows / 2);
    const QString company = text(db, u"SELECT dwmc FROM mp WHERE code = '" + middle + u"'");
    const QString initials = text(db, u"SELECT xmpy FROM mp WHERE code = '" + middle + u"'");
    const QString mobile = text(db, u"SELECT yddh FROM mp WHERE yddh IS NOT NULL AND code >= '" +
                                        middle + u"' LIMIT 1");
    const QString mail = text(db, u"SELECT mail FROM mp WHERE mail IS NOT NULL AND code >= '" +
                                      middle + u"' LIMIT 1");
    auto keys = [](const QString& typed) {
        QStringList steps;
        for (QChar c : typed)
            steps << QString(c);
        return steps;
    };
    const QList<Typing> typings = {
        {"a part of a company (hanzi, 2 commits)", {company.mid(2, 2), company.mid(4, 2)}},
        {"initials of a name (keys)", keys(initials.left(4))},
        {"last digits of a phone (keys)", keys(mobile.right(4))},
        {"a part of an e-mail (keys)", keys(mail.left(mail.indexOf(u'@') + 3))},
    };

    QList<double> firstMs, allMs, saveMs, deleteMs, undoMs, otherMs, wholeMs;
    QList<QList<double>> keyMs(typings.size());
    QList<double> firstKeyMs;
    QList<int> found(typings.size());
    qint64 rowsMemory = 0, indexMemory = 0, resident = 0;
    const qint64 residentBefore = residentKiB();
    for (int run = 0; run < options.runs; ++run) {
        context::AppState state;
        platform::ScriptedPrompter prompter;
        platform::KeyState keyState;
        context::AppContext ctx{tx, state, prompter, keyState, QStringLiteral("pb.ini")};
        QElapsedTimer timer;
        timer.start();
        manager::ManagerWindow w(ctx);
        w.open();
        auto* list = w.findChild<QTableView*>(QStringLiteral("cardList"));
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("search"));
        while (list->model()->rowCount() == 0)
            QCoreApplication::processEvents();
        list->viewport()->repaint();
        firstMs.append(double(timer.nsecsElapsed()) / 1e6);
        while (w.loading())
            QCoreApplication::processEvents();
        allMs.append(double(timer.nsecsElapsed()) / 1e6);
        if (list->model()->rowCount() != rows) {
            std::fprintf(stderr, "the list shows %d of %lld cards\n", list->model()->rowCount(),
                         rows);
            return 1;
        }
        rowsMemory = w.rowsMemory();
        indexMemory = w.indexMemory();
        if (run == 0) // later runs find what the earlier windows left to the allocator
            resident = residentKiB();
        for (qsizetype t = 0; t < typings.size(); ++t) {
            search->clear();
            QCoreApplication::processEvents();
            for (qsizetype s = 0; s < typings[t].steps.size(); ++s) {
                const QString& step = typings[t].steps[s];
                QElapsedTimer key;
                key.start();
                if (step[0].unicode() < 0x80) {
                    QTest::keyClick(search, step[0].toLatin1());
                } else {
                    QInputMethodEvent commit;
                    commit.setCommitString(step);
                    QCoreApplication::sendEvent(search, &commit);
                }
                list->viewport()->repaint();
                const double ms = double(key.nsecsElapsed()) / 1e6;
                keyMs[t].append(ms);
                if (s == 0)
                    firstKeyMs.append(ms);
            }
            found[t] = list->model()->rowCount();
        }

        // Changes, the list showing every card.
        search->clear();
        QCoreApplication::processEvents();
        auto until = [&](QElapsedTimer& t) {
            while (w.loading())
                QCoreApplication::processEvents();
            list->viewport()->repaint();
            return double(t.nsecsElapsed()) / 1e6;
        };
        if (!w.selectCode(middle)) {
            std::fprintf(stderr, "card %s is not shown\n", qPrintable(middle));
            return 1;
        }
        manager::CardForm* form = w.editCard();
        if (!form)
            return 1;
        form->field(u"zhic")->setText(QStringLiteral("经理%1").arg(run));
        QElapsedTimer change;
        change.start();
        if (!form->save())
            return 1;
        saveMs.append(until(change));
        form->close();
        w.selectCode(middle);
        change.start();
        w.deleteSelected();
        deleteMs.append(until(change));
        change.start();
        w.undo();
        undoMs.append(until(change));
        {
            // Another program: a connection of its own.
            engine::Transaction other;
            other.parameters = tx.parameters;
            if (!other.connect())
                return 1;
            QSqlQuery update(other.database());
            update.exec(u"UPDATE mp SET zhic = '总监" + QString::number(run) + u"' WHERE code = '" +
                        middle + u"'");
        }
        change.start();
        w.checkForChanges();
        otherMs.append(until(change));
        change.start();
        w.readEveryCard();
        wholeMs.append(until(change));
        w.close();
    }
    std::printf("machine: %s, %d threads; %lld cards; %d runs, medians\n\n",
                qPrintable(bench::cpuModel()), QThread::idealThreadCount(), rows, options.runs);
    std::printf("%-52s %8.1f ms\n", "opening to the first rows drawn", median(firstMs));
    std::printf("%-52s %8.1f ms\n", "opening to every card read and indexed", median(allMs));
    std::printf("\nsearch as you type, each keystroke to the list drawn again:\n");
    for (qsizetype t = 0; t < typings.size(); ++t)
        std::printf("  %-50s %8.1f ms median, %6.1f ms longest  (%s -> %d cards)\n",
                    typings[t].kind, median(keyMs[t]), largest(keyMs[t]),
                    qPrintable(typings[t].steps.join(QString())), found[t]);
    std::printf("  %-50s %8.1f ms median, %6.1f ms longest\n", "the first key of each search",
                median(firstKeyMs), largest(firstKeyMs));
    std::printf("\nchanges, from the command to the list drawn again:\n");
    for (const auto& [what, ms] :
         {std::pair{"a card saved from the form", &saveMs}, std::pair{"a card deleted", &deleteMs},
          std::pair{"the delete undone", &undoMs},
          std::pair{"a card changed by another connection", &otherMs},
          std::pair{"the whole card file read again (F5)", &wholeMs}})
        std::printf("  %-50s %8.1f ms median, %6.1f ms longest\n", what, median(*ms), largest(*ms));
    std::printf("\n%-52s %8.1f MiB\n", "the cards' UTF-8 text", double(textUtf8) / 1048576.0);
    std::printf("%-52s %8.1f MiB  %.2fx the text\n", "rows in memory (DataStore::memoryUsed)",
                double(rowsMemory) / 1048576.0, double(rowsMemory) / double(textUtf8));
    std::printf("%-52s %8.1f MiB  %.2fx the text\n", "search index (SearchIndex::memoryUsed)",
                double(indexMemory) / 1048576.0, double(indexMemory) / double(textUtf8));
    std::printf("%-52s %8.1f MiB  (before the window: %.1f MiB)\n", "resident, window open",
                double(resident) / 1024.0, double(residentBefore) / 1024.0);
    return 0;
}
