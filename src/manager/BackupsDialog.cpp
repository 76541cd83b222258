/*
 * Lists the backups of a card file and lets the user make one or restore one. refresh() fills the
 * table from the catalog and keeps m_backups in the order of the rows, which is how a chosen row
 * leads back to its backup. backUpNow() and restoreChosen() run the long data calls under a
 * StepProgress, tell a cancel from a failure once the call is back, and read the list again when
 * the card file is SQLite. With any other driver the table is disabled and the backup button
 * writes a portable copy instead. backupsAction() makes the action that opens the dialog or brings
 * the open one forward.
 */
#include "manager/BackupsDialog.h"

#include "context/AppContext.h"
#include "engine/Transaction.h"
#include "manager/ManagerWindow.h"
#include "manager/StepProgress.h"
#include "platform/prompter.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace manager {
BackupsDialog::BackupsDialog(ManagerWindow& window) : QDialog(&window), m_window(window) {
    setObjectName(u"backupsDialog"_s);
    setWindowTitle(u"备份与恢复"_s);
    setAccessibleName(windowTitle());
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 460);
    m_table = new QTableWidget(this);
    m_table->setObjectName(u"backupList"_s);
    m_table->setAccessibleName(u"备份列表"_s);
    m_table->setColumnCount(4);
    m_table->setHorizontalHeaderLabels({u"备份时间"_s, u"种类"_s, u"大小"_s, u"名片数"_s});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_hint = new QLabel(this);
    m_hint->setObjectName(u"backupHint"_s);
    m_hint->setAccessibleName(u"说明"_s);
    m_hint->setWordWrap(true);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(this);
    m_backup = buttons->addButton(onSqlite() ? u"立即备份(&B)"_s : u"导出便携副本(&B)…"_s,
                                  QDialogButtonBox::ActionRole);
    m_backup->setObjectName(u"backupNow"_s);
    // Removes the shortcut mark wherever it stands, so “导出便携副本(&B)…” is announced as “导出便携副本…”.
    m_backup->setAccessibleName(m_backup->text().remove(u"(&B)"_s));
    m_restore = buttons->addButton(u"恢复所选备份(&R)…"_s, QDialogButtonBox::ActionRole);
    m_restore->setObjectName(u"restoreBackup"_s);
    m_restore->setAccessibleName(u"恢复所选备份"_s);
    QPushButton* close = buttons->addButton(u"关闭"_s, QDialogButtonBox::RejectRole);
    close->setObjectName(u"closeButton"_s);
    close->setAccessibleName(u"关闭"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_hint);
    layout->addWidget(m_table, 1);
    layout->addWidget(buttons);
    connect(m_backup, &QPushButton::clicked, this, &BackupsDialog::backUpNow);
    connect(m_restore, &QPushButton::clicked, this, &BackupsDialog::restoreChosen);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Connected before the first refresh(), so that the row selected there already switches the
    // restore button on.
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            [this] { m_restore->setEnabled(!m_table->selectedItems().isEmpty()); });
    refresh();
}

// QSQLITE is Qt's name for its SQLite driver; a connection with any other driver is treated as a
// server.
bool BackupsDialog::onSqlite() const {
    return m_window.context().sqlca.driverName() == u"QSQLITE";
}

// On SQLite this is the path the backup calls work from. Otherwise it only serves to suggest a
// file name for the portable copy.
QString BackupsDialog::cardFile() const {
    return m_window.context().sqlca.parameters.database;
}

// Table and list are emptied before the driver is looked at, so on a server both stay empty and
// restoreChosen() has nothing to pick.
void BackupsDialog::refresh() {
    m_table->setRowCount(0);
    m_backups.clear();
    if (!onSqlite()) {
        m_hint->setText(
            u"名片库在服务器上，这里没有自动备份。“导出便携副本”把全部名片、行业、"
            u"拼音和历史写进一个 SQLite 名片库文件（与 fenghelu-cli backup 相同）；"
            u"它可以直接打开：在 pb.ini 的 [database] 里写 dbms=SQLite、database=副本的路径。"
            u"服务器上的名片库请由管理员用 pg_dump / pg_restore 备份和恢复。"_s);
        m_restore->setEnabled(false);
        m_table->setEnabled(false);
        return;
    }
    m_hint->setText(u"备份放在名片库旁边的 %1 里：写入以前自动备份，最新的 10 份和最近 30 天"
                    u"每天最新的一份保留。恢复时先备份现在的名片库，再用所选的备份替换。"_s.arg(
                        QDir::toNativeSeparators(data::backupFolder(cardFile()))));
    m_backups = data::backupCatalog(cardFile());
    m_table->setRowCount(int(m_backups.size()));
    const QLocale locale(QLocale::Chinese, QLocale::China);
    // Row r has to show m_backups[r], since restoreChosen() uses the row as an index. Sorting in
    // the table would break that link.
    for (int r = 0; r < m_backups.size(); ++r) {
        const data::BackupEntry& b = m_backups[r];
        auto* taken = new QTableWidgetItem(b.file.taken.toString(u"yyyy-MM-dd HH:mm:ss"_s));
        taken->setToolTip(QDir::toNativeSeparators(b.file.path));
        m_table->setItem(r, 0, taken);
        m_table->setItem(r, 1, new QTableWidgetItem(b.handMade ? u"手动"_s : u"自动"_s));
        m_table->setItem(r, 2, new QTableWidgetItem(locale.formattedDataSize(b.file.bytes)));
        // A negative count marks a backup whose cards could not be counted; it is listed all the
        // same.
        m_table->setItem(
            r, 3, new QTableWidgetItem(b.cards < 0 ? u"读不出来"_s : QString::number(b.cards)));
    }
    // The last column keeps stretching to the dialog's edge.
    for (int c = 0; c + 1 < m_table->columnCount(); ++c)
        m_table->resizeColumnToContents(c);
    // Off until a row is selected. The setCurrentCell below selects the first row and so turns it
    // on again through the selection signal; with no backups it stays off.
    m_restore->setEnabled(false);
    // The newest current and chosen: in a table of one, arrows with no current row do nothing.
    if (m_table->rowCount() > 0)
        m_table->setCurrentCell(0, 0);
}

void BackupsDialog::backUpNow() {
    engine::Transaction& tx = m_window.context().sqlca;
    QString why;
    if (!onSqlite()) {
        // A database named cards, copied on 5 March 2024 at 14:07:09, gets the suggestion
        // cards-20240305-140709.db.
        const QString preset = QFileInfo(cardFile()).fileName() + u'-' +
                               QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s) + u".db";
        const platform::FileChoice choice = m_window.context().prompter.saveFile(
            u"便携副本存为"_s, preset, u"db"_s, u"SQLite 名片库 (*.db),*.db"_s);
        // Without a chosen file nothing has been started yet, so this ends without a message.
        if (choice.status != 1)
            return;
        bool ok = false;
        bool cancelled = false;
        {
            // The block ends the progress before any message is shown, so the cancel flag has to
            // be read inside it, while the object still exists.
            StepProgress progress(m_window, this, u"backupProgress"_s, u"备份与恢复"_s,
                                  u"正在写便携副本…"_s);
            ok = data::writePortableCopy(tx, choice.path, &why, progress.report());
            // A cancel counts only if the copy was not completed. One that arrives after the last
            // step leaves a finished copy, which is reported as a success.
            cancelled = !ok && progress.cancelled();
        }
        if (cancelled) {
            m_window.statusBar()->showMessage(u"已取消，没有写便携副本。"_s, 8000);
            return;
        }
        if (!ok) {
            m_window.context().prompter.message(u"备份与恢复"_s, u"备份失败：" + why,
                                                platform::Icon::Stop);
            return;
        }
        m_window.statusBar()->showMessage(u"已把便携副本写到 "_s + choice.path, 10000);
        return;
    }
    QString path;
    bool cancelled = false;
    {
        StepProgress progress(m_window, this, u"backupProgress"_s, u"备份与恢复"_s,
                              u"正在备份名片库…"_s);
        path = data::takeBackup(tx, &why, progress.report());
        // An empty path means that no backup was made. If there is a path, a late cancel is
        // ignored and the backup is kept.
        cancelled = path.isEmpty() && progress.cancelled();
    }
    if (cancelled) {
        m_window.statusBar()->showMessage(u"已取消备份，没有留下备份文件。"_s, 8000);
        refresh();
        return;
    }
    // The backup is marked as made by hand only once it exists: with an empty path the second call
    // is not run. Both calls are given the same why, so the message carries the reason of the step
    // that failed.
    if (path.isEmpty() || !data::noteHandMade(path, &why)) {
        m_window.context().prompter.message(u"备份与恢复"_s, u"备份失败：" + why,
                                            platform::Icon::Stop);
        refresh();
        return;
    }
    m_window.statusBar()->showMessage(u"已备份到 "_s + QDir::toNativeSeparators(path), 10000);
    refresh();
}

void BackupsDialog::restoreChosen() {
    // Whole rows are selected, so this holds the cells of one row, and the first of them is enough
    // to find it.
    const QList<QTableWidgetItem*> chosen = m_table->selectedItems();
    if (chosen.isEmpty() || !onSqlite())
        return;
    // A copy, so it stays valid even if refresh() refills m_backups while the question or the
    // progress is up.
    const data::BackupEntry entry = m_backups.value(chosen.first()->row());
    const QString when = entry.file.taken.toString(u"yyyy-MM-dd HH:mm:ss"_s);
    const int answer = m_window.context().prompter.message(
        u"恢复备份"_s,
        u"用 %1 的备份（%2 张名片）替换现在的名片库吗？\n现在的名片库会先备份，恢复以后也能再换回来。"_s
            .arg(when)
            .arg(entry.cards),
        platform::Icon::Question, platform::Buttons::YesNo, 2);
    if (answer != 1)
        return;
    QString taken;
    QString why;
    bool ok = false;
    bool cancelled = false;
    {
        StepProgress progress(m_window, this, u"restoreProgress"_s, u"恢复备份"_s,
                              u"正在检查和准备 %1 的备份…"_s.arg(when));
        const engine::Progress report = progress.report();
        // Putting the backup in place is one step: it is done whole, or not at all.
        const engine::Progress steps = [&](qint64 done, qint64 total) {
            // Done reaching total means that the preparation is over and the exchange comes next.
            // With a total of 100, calls up to 99 go straight to report; the call at 100 looks for
            // a cancel one last time and only then announces the last step. A call with 0 of 0
            // counts as the last one too.
            if (done >= total) {
                if (progress.cancelled())
                    return false;
                progress.lastStep(u"正在换上备份…"_s);
            }
            return report(done, total);
        };
        ok = data::restoreBackup(m_window.context().sqlca, entry.file.path, &taken, &why, steps);
        cancelled = !ok && progress.cancelled();
    }
    if (cancelled) {
        m_window.statusBar()->showMessage(u"已取消恢复，名片库没有改动。"_s, 8000);
        refresh();
        return;
    }
    if (!ok) {
        m_window.context().prompter.message(u"恢复备份"_s, why, platform::Icon::Stop);
        refresh();
        return;
    }
    m_window.statusBar()->showMessage(u"已恢复 %1 的备份；恢复以前的名片库备份在 %2。"_s.arg(
                                          when, QDir::toNativeSeparators(taken)),
                                      12000);
    // What could be undone was done to the content just replaced, not to the cards now in place.
    m_window.forgetUndo();
    // The whole card file is another now: its history says nothing of what changed.
    m_window.readEveryCard();
    refresh();
}

// Keeps to one dialog for each window. An open dialog is a child of the window and is found there;
// a closed one deletes itself, so the next trigger makes a new one. The action belongs to the
// window as well.
QAction* backupsAction(ManagerWindow& window) {
    auto* action = new QAction(u"备份与恢复"_s, &window);
    action->setObjectName(u"act_backups"_s);
    QObject::connect(action, &QAction::triggered, &window, [&window] {
        if (auto* open = window.findChild<BackupsDialog*>()) {
            open->raise();
            open->activateWindow();
            return;
        }
        (new BackupsDialog(window))->show();
    });
    return action;
}

} // namespace manager
