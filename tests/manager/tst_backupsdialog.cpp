/*
 * Drives the backup dialog from the open manager window by clicking its buttons and scripting the
 * answers to its prompts, then compares the card file, the list of backups, the files on disk and
 * the status line. Each test that runs builds its own Backups, so no state passes from one to the
 * next. The tests of the backup folder skip on PostgreSQL, and the one of the portable copy runs
 * only there.
 */
#include "ToolFixture.h"
#include "data/Backups.h"
#include "manager/BackupsDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

QList<ToolWindow::Card> twoCards() {
    return {{u"10000001"_s, {{u"name"_s, u"张三"_s}}}, {u"10000002"_s, {{u"name"_s, u"李四"_s}}}};
}

// Enough cards that copying the card file takes several steps.
bool addManyCards(ToolWindow& t) {
    // The recursion counts 1 to 6000 and printf pads the number to seven digits behind a 2, so 42
    // becomes 20000042 and no code meets one from twoCards. Each hex(randomblob(36)) adds 72
    // characters, which gives the file its size. printf and randomblob are SQLite's, so only tests
    // that skip PostgreSQL can call this.
    return t.db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     u"WHERE i < 6000) INSERT INTO mp (code, name, dwmc, dwdz) "
                     u"SELECT printf('2%07d', i), '某人', hex(randomblob(36)), "
                     u"hex(randomblob(36)) FROM n"_s);
}

struct Backups {
    ToolWindow t{twoCards()};
    manager::BackupsDialog* dialog = nullptr;
    Backups() {
        // The dialog is looked up as soon as the command returns, so the command must leave it
        // open without blocking. Without the action or the dialog the pointer stays null, and the
        // helpers below need it set.
        if (t.run(u"act_backups"_s))
            dialog = t.w->findChild<manager::BackupsDialog*>();
    }
    QTableWidget* table() { return dialog->findChild<QTableWidget*>(u"backupList"_s); }
    QPushButton* button(const QString& name) { return dialog->findChild<QPushButton*>(name); }
    // The tests read their results right after this, so a button's work has to be done when the
    // click returns. What may still run then is the window's reading of the cards, which
    // waitLoaded gives up to ten seconds.
    void click(const QString& name) {
        QTest::mouseClick(button(name), Qt::LeftButton);
        t.waitLoaded();
    }
    // Every file in the backups folder, temporary ones included.
    QStringList files() {
        // Hidden and system files count, so a leftover part is found whatever its attributes. A
        // folder that does not exist lists as empty, and sorting by name lets two listings be
        // compared directly.
        return QDir(data::backupFolder(t.db.path()))
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QString status() { return t.w->statusBar()->currentMessage(); }
};

} // namespace

class TestBackupsDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FHL_REQUIRE_DATABASE(); }

    void makesABackupAndRestoresIt() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("backups in a folder beside the card file are SQLite's");
        Backups b;
        QVERIFY(b.dialog);
        QCOMPARE(b.table()->rowCount(), 0);
        b.click(u"backupNow"_s);
        // A failure would have shown a message, so an empty list means that none came up. value(0)
        // gives a default entry where [0] would fail on an empty list.
        QVERIFY2(b.t.prompter.shown.isEmpty(), qPrintable(b.t.prompter.shown.value(0).text));
        QCOMPARE(b.table()->rowCount(), 1);
        // Column 1 tells how a backup came about, 手动 for one asked for and 自动 for one made before
        // a restore; column 3 is its number of cards.
        QCOMPARE(b.table()->item(0, 1)->text(), u"手动"_s);
        QCOMPARE(b.table()->item(0, 3)->text(), u"2"_s);

        // The card file changes after the backup.
        QVERIFY(b.t.db.exec(u"DELETE FROM mp WHERE code = '10000001'"_s));
        // Two cards less one plus two makes three, so the content about to be replaced differs in
        // number from the backup of two, and the list can tell them apart later.
        QVERIFY(b.t.db.addCard(u"10000003"_s, {{u"name"_s, u"王五"_s}}));
        QVERIFY(b.t.db.addCard(u"10000004"_s, {{u"name"_s, u"赵六"_s}}));
        b.table()->selectRow(0);
        QVERIFY(b.button(u"restoreBackup"_s)->isEnabled());
        // Asked first: No leaves everything as it is.
        b.t.prompter.answers = {2};
        // Answer 2 is No; the second attempt below gives 1, which is Yes.
        b.click(u"restoreBackup"_s);
        QCOMPARE(b.t.prompter.shown.size(), 1);
        QCOMPARE(b.t.prompter.shown[0].icon, platform::Icon::Question);
        QCOMPARE(b.t.codes(), (QStringList{u"10000002"_s, u"10000003"_s, u"10000004"_s}));

        b.table()->selectRow(0);
        b.t.prompter.answers = {1};
        b.click(u"restoreBackup"_s);
        QCOMPARE(b.t.prompter.shown.size(), 2);
        QCOMPARE(b.t.codes(), (QStringList{u"10000001"_s, u"10000002"_s}));
        // The card file being right is not enough: the window's own list must have been read again
        // too.
        QCOMPARE(b.t.w->shownCodes(), (QStringList{u"10000001"_s, u"10000002"_s}));
        // The content it replaced was backed up first: two backups now, the newest of the
        // three cards it replaced.
        QCOMPARE(b.table()->rowCount(), 2);
        QCOMPARE(b.table()->item(0, 3)->text(), u"3"_s);
        QCOMPARE(b.table()->item(0, 1)->text(), u"自动"_s);
        QCOMPARE(b.table()->item(1, 3)->text(), u"2"_s);
        ToolWindow::screenshot(b.dialog, u"backups"_s);
        QCOMPARE(ToolWindow::unnamed(b.dialog), QStringList{});
    }

    // The newest backup is current and chosen, so that the keys work without a click, also in
    // a list of one.
    void theKeysMoveThroughTheBackups() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("backups in a folder beside the card file are SQLite's");
        Backups b;
        QVERIFY(!b.button(u"restoreBackup"_s)->isEnabled());
        b.click(u"backupNow"_s);
        QTableWidget* list = b.table();
        // Qt keeps the current row and the selected rows apart, so currentRow alone would not show
        // that a row is chosen.
        const auto chosenRows = [list] {
            QList<int> rows;
            for (const QModelIndex& i : list->selectionModel()->selectedRows())
                rows << i.row();
            return rows;
        };
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(chosenRows(), QList<int>{0});
        QVERIFY(b.button(u"restoreBackup"_s)->isEnabled());
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        // Down has nowhere to go in a list of one and must not drop the choice.
        QCOMPARE(chosenRows(), QList<int>{0});
        b.click(u"backupNow"_s);
        QCOMPARE(list->rowCount(), 2);
        // The second backup goes in above the first, and the choice moves to it instead of
        // following the older one down to row 1.
        QCOMPARE(chosenRows(), QList<int>{0});
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(chosenRows(), QList<int>{1});
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(chosenRows(), QList<int>{0});
        QVERIFY(b.button(u"restoreBackup"_s)->isEnabled());
    }

    // The window shows the restored cards, also when there are as many as before and only
    // their content differs.
    void theWindowShowsTheRestoredCards() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("backups in a folder beside the card file are SQLite's");
        Backups b;
        b.click(u"backupNow"_s);
        QVERIFY(b.t.w->selectCode(u"10000002"_s));
        // This goes straight to the database, past the window, so the window has to be told to
        // read its cards again. The count stays at two, so only the name can show whether a later
        // reading took place.
        QVERIFY(b.t.db.exec(u"UPDATE mp SET name = '李斯' WHERE code = '10000002'"_s));
        b.t.w->readEveryCard();
        b.t.waitLoaded();
        // The column is found by its caption and the names are sorted, so neither the order of the
        // columns nor that of the rows matters.
        const auto shownNames = [&b] {
            QStringList names;
            const QAbstractItemModel* model = b.t.w->findChild<QTableView*>(u"cardList"_s)->model();
            for (int r = 0; r < model->rowCount(); ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    if (model->headerData(c, Qt::Horizontal).toString() == u"姓名"_s)
                        names << model->index(r, c).data().toString();
                }
            }
            names.sort();
            return names;
        };
        // The window must show the changed name first, or the last comparison could pass on a list
        // that was never read again.
        QCOMPARE(shownNames(), (QStringList{u"张三"_s, u"李斯"_s}));
        QCOMPARE(b.table()->rowCount(), 1);
        b.table()->selectRow(0);
        b.t.prompter.answers = {1};
        b.click(u"restoreBackup"_s);
        QCOMPARE(b.t.cell(u"10000002"_s, u"name"_s), u"李四"_s);
        QTRY_COMPARE(shownNames(), (QStringList{u"张三"_s, u"李四"_s}));
    }

    // Making a backup shows its progress; a cancel leaves no file behind, not even a part.
    void aBackupShowsProgressAndCanBeCancelled() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("backups in a folder beside the card file are SQLite's");
        Backups b;
        QVERIFY(addManyCards(b.t));
        {
            // The click falls at the first look that finds 500 or more, so the exact value varies
            // and only staying below 1000 is checked. The block ends this watch before the second
            // backup starts.
            ProgressWatch watch(u"backupProgress"_s, 500);
            b.click(u"backupNow"_s);
            QVERIFY(watch.shown && watch.cancelled);
            QVERIFY2(watch.highest < 1000, qPrintable(QString::number(watch.highest)));
        }
        QVERIFY2(b.t.prompter.shown.isEmpty(), qPrintable(b.t.prompter.shown.value(0).text));
        QCOMPARE(b.files(), QStringList{});
        QCOMPARE(b.table()->rowCount(), 0);
        QCOMPARE(b.status(), u"已取消备份，没有留下备份文件。"_s);

        ProgressWatch watch(u"backupProgress"_s);
        b.click(u"backupNow"_s);
        QVERIFY(watch.shown);
        QCOMPARE(watch.highest, 1000);
        QCOMPARE(b.table()->rowCount(), 1);
        // The 6000 added cards and the two of the fixture.
        QCOMPARE(b.table()->item(0, 3)->text(), u"6002"_s);
    }

    // A restore shows its progress and is done whole or not at all: a cancel while the backup
    // is checked and rebuilt, or while the current content is backed up, changes nothing and
    // leaves the backups as they were; the last step, putting it in place, cannot be cancelled.
    void aRestoreIsDoneOrNotAtAll_data() {
        QTest::addColumn<int>("cancelAt");
        QTest::addColumn<bool>("restored");
        // The first two values fall into different stages of the restore. At 1000 the button is
        // already greyed, and the watch clicks only an enabled one, so that row ends like -1,
        // which never clicks.
        QTest::newRow("cancelled while rebuilding") << 300 << false;
        QTest::newRow("cancelled while backing up the current content") << 800 << false;
        QTest::newRow("the last step is not cancelled") << 1000 << true;
        QTest::newRow("not cancelled") << -1 << true;
    }
    void aRestoreIsDoneOrNotAtAll() {
        QFETCH(int, cancelAt);
        QFETCH(bool, restored);
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("backups in a folder beside the card file are SQLite's");
        Backups b;
        QVERIFY(addManyCards(b.t));
        b.click(u"backupNow"_s);
        QCOMPARE(b.table()->rowCount(), 1);
        // Deleting through the window, not by SQL, gives it something to undo, and leaves 6001
        // cards against the backup's 6002.
        QVERIFY(b.t.w->selectCode(u"10000001"_s));
        b.t.w->deleteSelected();
        b.t.waitLoaded();
        QVERIFY(b.t.w->findChild<QAction*>(u"act_undo"_s)->isEnabled());
        const QStringList before = b.t.everything();
        const QStringList files = b.files();
        b.table()->selectRow(0);
        b.t.prompter.answers = {1};
        // Started after the backup and bound to the restore's dialog by name, so the progress of
        // the backup above does not count.
        ProgressWatch watch(u"restoreProgress"_s, cancelAt);
        b.click(u"restoreBackup"_s);
        QVERIFY(watch.shown);
        QCOMPARE(b.t.prompter.shown.size(), 1); // the question alone
        if (!restored) {
            QVERIFY(watch.cancelled);
            QCOMPARE(b.t.everything(), before);
            QCOMPARE(b.files(), files);
            QCOMPARE(b.status(), u"已取消恢复，名片库没有改动。"_s);
            // The content is still the one the deletion belongs to, so its undo must survive the
            // cancel.
            QVERIFY(b.t.w->findChild<QAction*>(u"act_undo"_s)->isEnabled());
            return;
        }
        QVERIFY(!watch.cancelled);
        // Shows that the greyed button was really seen, so the missing click is not just a dialog
        // that closed too early.
        QVERIFY(watch.lastStepSeen);
        QCOMPARE(b.t.codes().size(), 6002);
        QCOMPARE(b.table()->rowCount(), 2);
        // What was done before belongs to the content replaced: nothing is left to undo.
        QVERIFY(!b.t.w->findChild<QAction*>(u"act_undo"_s)->isEnabled());
    }

    void aServersCardFileGetsAPortableCopy() {
        if (!testsupport::TestDatabase::onPostgres())
            QSKIP("the portable copy is for a card file on a server");
        Backups b;
        QVERIFY(b.dialog);
        QVERIFY(!b.button(u"restoreBackup"_s)->isEnabled());
        QVERIFY(b.dialog->findChild<QLabel*>(u"backupHint"_s)->text().contains(u"pg_restore"));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"copy.db"_s);
        // Cancelled, it leaves nothing in the folder.
        b.t.prompter.fileChoices << platform::FileChoice{1, path, u"copy.db"_s};
        {
            // With 0 the click comes as soon as the dialog has any progress value, because two
            // cards are copied too quickly to wait for a later one.
            ProgressWatch watch(u"backupProgress"_s, 0);
            b.click(u"backupNow"_s);
            QVERIFY(watch.shown && watch.cancelled);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        QCOMPARE(b.status(), u"已取消，没有写便携副本。"_s);

        // Each backup asks for a file, so each gets its own scripted choice.
        b.t.prompter.fileChoices << platform::FileChoice{1, path, u"copy.db"_s};
        b.click(u"backupNow"_s);
        QVERIFY2(b.t.prompter.shown.isEmpty(), qPrintable(b.t.prompter.shown.value(0).text));
        // Counts the cards in the written file itself, not in the server's card file.
        QCOMPARE(data::cardsInBackup(path), 2);
    }
};

QTEST_MAIN(TestBackupsDialog)
#include "tst_backupsdialog.moc"
