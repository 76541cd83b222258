/*
 * Runs the undo of an import on a worker thread with its own database connection, while a local
 * event loop keeps the window responsive. Counts pass from worker to window through atomics and a
 * queued call; a cancel comes back through the stop flag, which the worker reads after a step. The
 * caller gets its result once the thread has ended.
 */
#include "manager/ImportUndo.h"

#include "context/AppContext.h"
#include "data/Backups.h"
#include "engine/Transaction.h"
#include "manager/ManagerWindow.h"
#include "manager/StepProgress.h"

#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace manager {

data::HistoryResult undoLastImport(ManagerWindow& window, qint64 action, bool* cancelled) {
    engine::Transaction& own = window.context().sqlca;
    // The backup is taken on the worker's connection, before its first write.
    own.takeBeforeFirstWrite();
    StepProgress progress(window, &window, u"undoImportProgress"_s, u"撤销导入"_s,
                          u"正在撤销最近一次导入…"_s);
    std::atomic<bool> stop = false;
    progress.whenCancelled([&stop] { stop = true; });

    // The worker's latest count, drawn by the window's thread; one drawing waits at a time.
    std::atomic<qint64> done = 0, total = 1;
    std::atomic<bool> drawing = false;
    QObject relay;
    const engine::Progress told = [&](qint64 d, qint64 t) {
        done = d;
        total = t;
        // Steps may come faster than the window draws: if 5000, 10000 and 15000 are reported while
        // one call waits, that single call draws 15000.
        if (!drawing.exchange(true)) {
            QMetaObject::invokeMethod(
                &relay,
                [&] {
                    if (!progress.report()(done, total))
                        stop = true;
                    drawing = false;
                },
                Qt::QueuedConnection);
        }
        if (UndoImportSteps::afterStep)
            UndoImportSteps::afterStep(d, t);
        return !stop;
    };

    data::HistoryResult result;
    const engine::ConnectionParameters parameters = own.parameters;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        engine::Transaction tx;
        tx.parameters = parameters;
        if (!tx.connect()) {
            result = {false, u"不能连接数据库："_s + tx.sqlErrText()};
            return;
        }
        result = data::undoLastImport(
            tx, [&tx](QString* why) { return data::backupBeforeReplacing(tx, why); },
            {UndoImportSteps::cards, told}, action);
        tx.disconnect();
    }));
    // The quit is connected before the start, so a quick worker cannot finish unnoticed.
    QEventLoop waiting;
    QObject::connect(worker.get(), &QThread::finished, &waiting, &QEventLoop::quit);
    // The change timer would otherwise fire inside the waiting loop and start reading cards in the
    // middle of the undo.
    window.holdChangeWatch(true);
    worker->start();
    waiting.exec();
    worker->wait();
    window.holdChangeWatch(false);
    *cancelled = !result.ok && stop;
    return result;
}

} // namespace manager
