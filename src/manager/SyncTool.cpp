/*
 * Builds the menu action that synchronises the cards with the CardDAV address book in the
 * settings. A click checks address and password on the window's thread, then hands the work to a
 * worker thread with its own database connection. The worker posts its progress back to the dialog
 * and fills a shared result, which the finished handler reads to show the summary or the error.
 */
#include "manager/SyncTool.h"

#include "engine/Transaction.h"
#include "manager/ManagerWindow.h"
#include "platform/prompter.h"
#include "sync/Credentials.h"
#include "sync/Synchronizer.h"

#include <QAction>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>

#include <atomic>
#include <memory>

namespace manager {
namespace {

// One line of counts, then a line for each conflict and each note.
QString summaryText(const carddav::SyncSummary& s) {
    QString text = QStringLiteral("发出 %1 张，收到 %2 张，合并 %3 张，冲突 %4 张；"
                                  "这里删除 %5 张，服务器上删除 %6 张。")
                       .arg(s.sent)
                       .arg(s.received)
                       .arg(s.merged)
                       .arg(s.conflicts.size())
                       .arg(s.deletedHere)
                       .arg(s.deletedThere);
    // The three values go in with one arg() call, so a label that itself holds "%3" stays as it is
    // instead of being filled in.
    for (const carddav::SyncConflict& c : s.conflicts)
        text += QStringLiteral("\n冲突：%1（%2）%3 两边改得不一样，保留了这里的；"
                               "服务器上的版本在这张名片的历史里。")
                    .arg(c.code, c.label, c.fields.join(u"、"));
    for (const QString& note : s.notes)
        text += u'\n' + note;
    return text;
}

void runSync(ManagerWindow& window, QAction* action) {
    context::AppContext& ctx = window.context();
    const carddav::SyncSettings settings = carddav::readSyncSettings(ctx.settingsFile);
    // Both checks come before the action is disabled or the dialog made, so an early return has
    // nothing to undo.
    if (settings.url.isEmpty()) {
        ctx.prompter.message(QStringLiteral("同步"),
                             QStringLiteral("设置文件里没有 [carddav] 一节的 url=（通讯录或服务器的"
                                            "地址），怎样设置见帮助里的“和手机同步”。"),
                             platform::Icon::Information);
        return;
    }
    // No terminal to ask at here: the secret store or the password file.
    const carddav::Password password = carddav::findPassword(settings, {});
    if (!password.found) {
        ctx.prompter.message(QStringLiteral("同步"), password.error, platform::Icon::Stop);
        return;
    }
    // Stays disabled until the finished handler, so that a second sync cannot start beside this
    // one.
    action->setEnabled(false);
    auto* progress =
        new QProgressDialog(QStringLiteral("正在同步……"), QStringLiteral("停止"), 0, 0, &window);
    progress->setObjectName(QStringLiteral("syncProgress"));
    progress->setAccessibleName(QStringLiteral("同步进度"));
    progress->setWindowTitle(QStringLiteral("同步"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // A stage that reaches its maximum, say 40 of 40, must not hide the dialog while another may
    // follow.
    progress->setAutoClose(false);
    progress->setAutoReset(false);

    // Shared pointers, because runSync returns while the worker still uses both. The flag is
    // atomic since both threads touch it at once; the result is read only after the worker has
    // ended.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<carddav::SyncSummary>();
    QObject::connect(progress, &QProgressDialog::canceled, progress, [stop] { *stop = true; });
    const engine::ConnectionParameters parameters = ctx.sqlca.parameters;
    const carddav::SyncAccount account{QUrl(settings.url, QUrl::StrictMode), settings.user,
                                       password.password};
    QPointer<QProgressDialog> shown(progress);
    QThread* worker = QThread::create([=] {
        // A connection of this thread's own: the window's stays with the window.
        engine::Transaction tx;
        tx.parameters = parameters;
        if (!tx.connect()) {
            result->error = u"不能连接数据库：" + tx.sqlErrText();
            return;
        }
        carddav::Synchronizer sync(tx, account);
        *result = sync.run([=](const QString& stage, qint64 done, qint64 total) {
            // Widgets may be touched only on the window's thread, so the update is queued there.
            QMetaObject::invokeMethod(
                shown,
                [=] {
                    if (!shown)
                        return;
                    shown->setLabelText(stage);
                    // The maximum goes first: a value of 150 would be ignored while the bar still
                    // ended at 100.
                    shown->setMaximum(int(total));
                    shown->setValue(int(done));
                },
                Qt::QueuedConnection);
            // The flag is read only here, so a click on 停止 is passed on with the next progress
            // report.
            return !*stop;
        });
        tx.disconnect();
    });
    // With the window as context the handler runs on its thread, also after a failed connection.
    QObject::connect(
        worker, &QThread::finished, &window, [&window, action, progress, worker, result] {
            worker->deleteLater();
            progress->deleteLater();
            action->setEnabled(true);
            window.reloadCards();
            context::AppContext& ctx = window.context();
            if (result->ok)
                ctx.prompter.message(QStringLiteral("同步"), summaryText(*result),
                                     result->inStep() ? platform::Icon::Information
                                                      : platform::Icon::Exclamation);
            else
                ctx.prompter.message(QStringLiteral("同步"), u"同步失败：" + result->error,
                                     platform::Icon::Stop);
        });
    progress->show();
    worker->start();
}

} // namespace

QAction* syncAction(ManagerWindow& window) {
    auto* action = new QAction(QStringLiteral("同步(&S)"), &window);
    action->setObjectName(QStringLiteral("act_sync"));
    action->setToolTip(QStringLiteral("和设置里的 CardDAV 通讯录（手机）双向同步"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    QObject::connect(action, &QAction::triggered, &window,
                     [&window, action] { runSync(window, action); });
    return action;
}

} // namespace manager
