#include "ToolFixture.h"
#include "manager/BackupsDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

QList<ToolWindow::Card> twoCards() {
    return {{u"10000001"_s, {{u"name"_s, u"张三"_s}}}, {u"10000002"_s, {{u"name"_s, u"李四"_s}}}};
}

struct Backups {
    ToolWindow t{twoCards()};
    manager::BackupsDialog* dialog = nullptr;
    Backups() {
        if (t.run(u"act_backups"_s))
            dialog = t.w->findChild<manager::BackupsDialog*>();
    }
    QTableWidget* table() { return dialog->findChild<QTableWidget*>(u"backupList"_s); }
    QPushButton* button(const QString& name) { return dialog->findChild<QPushButton*>(name); }
    void click(const QString& name) {
        QTest::mouseClick(button(name), Qt::LeftButton);
        t.waitLoaded();
    }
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
        QVERIFY2(b.t.prompter.shown.isEmpty(), qPrintable(b.t.prompter.shown.value(0).text));
        QCOMPARE(b.table()->rowCount(), 1);
        QCOMPARE(b.table()->item(0, 1)->text(), u"手动"_s);
        QCOMPARE(b.table()->item(0, 3)->text(), u"2"_s);
        QVERIFY(!b.button(u"restoreBackup"_s)->isEnabled());

        // The card file changes after the backup.
        QVERIFY(b.t.db.exec(u"DELETE FROM mp WHERE code = '10000001'"_s));
        QVERIFY(b.t.db.addCard(u"10000003"_s, {{u"name"_s, u"王五"_s}}));
        QVERIFY(b.t.db.addCard(u"10000004"_s, {{u"name"_s, u"赵六"_s}}));
        b.table()->selectRow(0);
        QVERIFY(b.button(u"restoreBackup"_s)->isEnabled());
        // Asked first: No leaves everything as it is.
        b.t.prompter.answers = {2};
        b.click(u"restoreBackup"_s);
        QCOMPARE(b.t.prompter.shown.size(), 1);
        QCOMPARE(b.t.prompter.shown[0].icon, platform::Icon::Question);
        QCOMPARE(b.t.codes(), (QStringList{u"10000002"_s, u"10000003"_s, u"10000004"_s}));

        b.table()->selectRow(0);
        b.t.prompter.answers = {1};
        b.click(u"restoreBackup"_s);
        QCOMPARE(b.t.prompter.shown.size(), 2);
        QCOMPARE(b.t.codes(), (QStringList{u"10000001"_s, u"10000002"_s}));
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

    void aServersCardFileGetsAPortableCopy() {
        if (!testsupport::TestDatabase::onPostgres())
            QSKIP("the portable copy is for a card file on a server");
        Backups b;
        QVERIFY(b.dialog);
        QVERIFY(!b.button(u"restoreBackup"_s)->isEnabled());
        QVERIFY(b.dialog->findChild<QLabel*>(u"backupHint"_s)->text().contains(u"pg_restore"));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"copy.db"_s);
        b.t.prompter.fileChoices << platform::FileChoice{1, path, u"copy.db"_s};
        b.click(u"backupNow"_s);
        QVERIFY2(b.t.prompter.shown.isEmpty(), qPrintable(b.t.prompter.shown.value(0).text));
        QCOMPARE(data::cardsInBackup(path), 2);
    }
};

QTEST_MAIN(TestBackupsDialog)
#include "tst_backupsdialog.moc"
