/*
 * Exports cards from the manager window through its export dialog and reads the written file back
 * with the import's readers, so that writer and reader are checked against each other. Each test
 * fills a ToolWindow with cards, queues the file to be chosen, runs the export action, sets the
 * dialog and clicks its button. The queued choice has to be there before the dialog asks for a
 * file. What comes back is compared by number of cards, by name or by further data.
 */
#include "ToolFixture.h"
#include "data/CardExtras.h"
#include "exchange/CardFiles.h"
#include "manager/ExportDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Qt Test runs each test once for every row of the slot with the same name plus _data, and QFETCH
// finds the columns by name and type.
class TestExportDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FHL_REQUIRE_DATABASE(); }

    // Which cards go into which type of file, read back by the import.
    void writesTheCardsChosen_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("type"); // the row of the type list
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("cards");
        QTest::newRow("all, vCard") << 0 << 0 << u"all.vcf"_s << 3;
        QTest::newRow("search result, CSV") << 1 << 3 << u"found.csv"_s << 2;
        QTest::newRow("selection, dBase") << 2 << 5 << u"chosen.dbf"_s << 1;
        QTest::newRow("all, xlsx") << 0 << 4 << u"all.xlsx"_s << 3;
    }
    void writesTheCardsChosen() {
        QFETCH(int, which);
        QFETCH(int, type);
        QFETCH(QString, file);
        QFETCH(int, cards);
        ToolWindow t({{u"10000001"_s, {{u"name"_s, u"张三"_s}, {u"dwmc"_s, u"杭州茶厂"_s}}},
                      {u"10000002"_s, {{u"name"_s, u"李四"_s}, {u"dwmc"_s, u"杭州书店"_s}}},
                      {u"10000003"_s, {{u"name"_s, u"王五"_s}, {u"dwmc"_s, u"上海饭店"_s}}}});
        // The search leaves the two cards whose company begins with 杭州, and one of them is then
        // selected. All, found and selected thus give 3, 2 and 1 cards, so a mixed-up choice shows
        // in the count.
        t.w->findChild<QLineEdit*>(u"search"_s)->setText(u"杭州"_s);
        QCOMPARE(t.w->shownCodes().size(), 2);
        QVERIFY(t.w->selectCode(u"10000002"_s));
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        t.prompter.fileChoices << platform::FileChoice{1, path, file};
        QVERIFY(t.run(u"act_export"_s));
        auto* dialog = t.w->findChild<manager::ExportDialog*>();
        QVERIFY(dialog);
        dialog->setWhich(manager::ExportDialog::Which(which));
        dialog->findChild<QComboBox*>(u"exportType"_s)->setCurrentIndex(type);
        if (cards == 3)
            ToolWindow::screenshot(dialog, u"export"_s);
        QCOMPARE(ToolWindow::unnamed(dialog), QStringList{});
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"exportButton"_s), Qt::LeftButton);
        // The message is built even when the check passes; value(0) gives an empty entry for an
        // empty list, where at(0) would fail.
        QVERIFY2(t.prompter.shown.isEmpty(), qPrintable(t.prompter.shown.value(0).text));
        QCOMPARE(t.prompter.fileDialogs.size(), 1);
        exchange::CardReadOptions options;
        options.replacing = true; // the numbers in the file are read as they are
        const auto read = exchange::readCardFile(path, t.db.tx(), options);
        QCOMPARE(read.code, cards);
        // The count alone would also pass with the wrong card; column 2 of a row read back is the
        // name.
        if (which == 2)
            QCOMPARE(read.rows.at(0).value(2).value_or(QString()), u"李四"_s);
    }

    // A card's further data goes into the vCard, CSV and xlsx files the window writes, as the
    // companion tool's export writes it, and comes back when the file is read.
    void theFurtherDataGoesWithTheCards_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        QTest::newRow("vCard") << 0 << u"more.vcf"_s;
        QTest::newRow("CSV") << 3 << u"more.csv"_s;
        QTest::newRow("xlsx") << 4 << u"more.xlsx"_s;
    }
    void theFurtherDataGoesWithTheCards() {
        QFETCH(int, type);
        QFETCH(QString, file);
        ToolWindow t({{u"10000001"_s,
                       {{u"name"_s, u"张三"_s}, {u"mail"_s, u"zs@x.cn"_s}, {u"qtdh"_s, u"1"_s}}},
                      {u"10000002"_s, {{u"name"_s, u"李四"_s}}}});
        data::CardExtras e;
        e.emails = {{u"home"_s, u"zs@home.cn"_s}};
        e.tags = {u"客户"_s, u"朋友"_s};
        // A birthday without a year, the form most easily lost on the way through a file.
        e.birthday = u"--03-14"_s;
        QString why;
        // The further data is committed before the export starts.
        QVERIFY(t.db.tx().begin());
        QVERIFY2(data::writeExtras(t.db.tx(), u"10000001"_s, e, &why), qPrintable(why));
        QVERIFY(t.db.tx().commit());
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        t.prompter.fileChoices << platform::FileChoice{1, path, file};
        QVERIFY(t.run(u"act_export"_s));
        auto* dialog = t.w->findChild<manager::ExportDialog*>();
        QVERIFY(dialog);
        dialog->findChild<QComboBox*>(u"exportType"_s)->setCurrentIndex(type);
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"exportButton"_s), Qt::LeftButton);
        QVERIFY2(t.prompter.shown.isEmpty(), qPrintable(t.prompter.shown.value(0).text));
        exchange::CardReadOptions options;
        options.replacing = true;
        const exchange::CardFileCards read = exchange::readCardFileCards(path, t.db.tx(), options);
        QCOMPARE(read.read.code, 2);
        // One entry for each card, though the second has no further data, so extras[0] belongs to
        // the first card read.
        QCOMPARE(read.extras.size(), 2);
        data::CardExtras back = read.extras[0];
        back.uid.clear(); // a vCard export gives every card one
        QCOMPARE(back, e);
    }
};

QTEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
