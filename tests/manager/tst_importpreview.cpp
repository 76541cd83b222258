#include "ToolFixture.h"
#include "cli/Commands.h"
#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "engine/ViewDefinition.h"
#include "engine/formats/Formats.h"
#include "exchange/Exchange.h"
#include "manager/ImportPreviewDialog.h"
#include "manager/ImportUndo.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A company longer than its column (80 bytes), a card like the one held, a card cut short.
const QString kCompany =
    u"杭州西湖龙井茶叶种植加工销售与文化旅游发展集团股份有限公司浙江省杭州市西湖区龙井村分公司"_s;

QByteArray phoneExport() {
    return (u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王五\r\nORG:"_s + kCompany +
            u"\r\nTEL;TYPE=CELL:13900139000\r\nEND:VCARD\r\n"
            u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:张三\r\nTITLE:经理\r\n"
            u"TEL;TYPE=CELL:138 0013 8000\r\nTEL;TYPE=WORK:0571-88886666\r\nEND:VCARD\r\n"
            u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:坏卡\r\n"
            u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:赵六\r\nEND:VCARD\r\n"_s)
        .toUtf8();
}

// The companion tool, in the card file's folder, replaces the cards by those of phoneExport().
int replaceByTheTool(ToolWindow& t, bool replace = true) {
    const QString old = QDir::currentPath();
    QDir::setCurrent(t.db.dir());
    QFile vcf(u"new.vcf"_s);
    int tool = -1;
    if (t.db.writeSettingsFile() && vcf.open(QIODevice::WriteOnly) &&
        vcf.write(phoneExport()) >= 0) {
        vcf.close();
        QStringList arguments{u"fenghelu-cli"_s, u"import"_s, u"new.vcf"_s, u"--skip-bad"_s};
        if (replace)
            arguments << u"--replace"_s;
        tool = cli::run(arguments);
    }
    QDir::setCurrent(old);
    return tool;
}

struct Import {
    QTemporaryDir dir;
    ToolWindow t{{{u"10000001"_s,
                   {{u"name"_s, u"张三"_s},
                    {u"yddh"_s, u"13800138000"_s},
                    {u"bgdh"_s, u"0571-87961111"_s}}}}};
    manager::ImportPreviewDialog* dialog = nullptr;
    Import() {
        const QString path = dir.filePath(u"phone.vcf"_s);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(phoneExport());
        file.close();
        t.prompter.fileChoices << platform::FileChoice{1, path, u"phone.vcf"_s};
        if (t.run(u"act_import"_s))
            dialog = t.w->findChild<manager::ImportPreviewDialog*>();
    }
    QTableWidget* table() { return dialog->findChild<QTableWidget*>(u"importTable"_s); }
    QString mark(int row) { return table()->item(row, 0)->text(); }
    QString nameOf(const QString& name) {
        const QStringList v =
            t.db.column(u"SELECT code FROM mp WHERE name = '"_s + name + u"' ORDER BY code"_s);
        return v.join(u',');
    }
};

} // namespace

class TestImportPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FHL_REQUIRE_DATABASE(); }

    void showsWhatNeedsALookBeforeSaving() {
        Import i;
        QVERIFY(i.dialog);
        QCOMPARE(i.dialog->preview().cards.size(), 3);
        QCOMPARE(i.table()->rowCount(), 4);
        QStringList headings;
        for (int c = 0; c < i.table()->columnCount(); ++c)
            headings << i.table()->horizontalHeaderItem(c)->text();
        QCOMPARE(headings, (QStringList{u"需要留意"_s, u"处理"_s, u"编号"_s, u"姓名"_s,
                                        u"单位名称"_s, u"职务"_s, u"移动电话"_s, u"办公电话"_s,
                                        u"电子信箱"_s, u"单位地址"_s, u"更多资料"_s}));
        QVERIFY2(i.mark(0).contains(u"截断：单位名称"), qPrintable(i.mark(0)));
        QVERIFY2(i.mark(1).contains(u"像已有名片 10000001"), qPrintable(i.mark(1)));
        QCOMPARE(i.mark(2), QString());
        QVERIFY2(i.mark(3).startsWith(u"读不出来：第 14 行"), qPrintable(i.mark(3)));
        auto* choice = i.table()->findChild<QComboBox*>(u"importChoice1"_s);
        QVERIFY(choice);
        QCOMPARE(choice->currentText(), u"合并到 10000001"_s);
        QVERIFY(i.dialog->findChild<QLabel*>(u"importSummary"_s)->text().contains(u"1 张读不出来"));
        QCOMPARE(i.t.codes(), QStringList{u"10000001"_s}); // nothing saved yet
        ToolWindow::screenshot(i.dialog, u"import-preview"_s);
        QCOMPARE(ToolWindow::unnamed(i.dialog), QStringList{});
    }

    // Each choice for the look-alike, saved in one go and undone from the file menu.
    void savesAsChosenAndUndoes_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("zhangsan");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("furtherPhones");
        QTest::newRow("merge") << int(exchange::ImportChoice::Merge) << u"10000001"_s << u"经理"_s
                               << QStringList{u"0571-88886666"_s};
        QTest::newRow("add anyway") << int(exchange::ImportChoice::Add) << u"10000001,10000003"_s
                                    << u"<null>"_s << QStringList{};
        QTest::newRow("skip") << int(exchange::ImportChoice::Skip) << u"10000001"_s << u"<null>"_s
                              << QStringList{};
    }
    void savesAsChosenAndUndoes() {
        QFETCH(int, choice);
        QFETCH(QString, zhangsan);
        QFETCH(QString, title);
        QFETCH(QStringList, furtherPhones);
        Import i;
        QVERIFY(i.dialog);
        auto* box = i.table()->findChild<QComboBox*>(u"importChoice1"_s);
        box->setCurrentIndex(box->findData(choice));
        QTest::mouseClick(i.dialog->findChild<QPushButton*>(u"importButton"_s), Qt::LeftButton);
        i.t.waitLoaded();
        QVERIFY2(i.t.prompter.shown.isEmpty(), qPrintable(i.t.prompter.shown.value(0).text));
        QCOMPARE(i.nameOf(u"张三"_s), zhangsan);
        QCOMPARE(i.t.cell(u"10000001"_s, u"zhic"_s), title);
        QCOMPARE(i.t.cell(u"10000001"_s, u"bgdh"_s), u"0571-87961111"_s);
        QStringList phones;
        for (const auto& p : data::readExtras(i.t.db.tx(), u"10000001"_s).phones)
            phones << p.value;
        QCOMPARE(phones, furtherPhones);
        // The company cut into its column, kept whole beside the card.
        const QString wang = i.nameOf(u"王五"_s);
        QCOMPARE(wang.split(u',').size(), 1);
        QVERIFY(kCompany.startsWith(i.t.cell(wang, u"dwmc"_s)));
        QVERIFY(i.t.cell(wang, u"dwmc"_s).size() < kCompany.size());
        QCOMPARE(data::readExtras(i.t.db.tx(), wang).whole.value(u"dwmc"_s), kCompany);
        QVERIFY(!i.nameOf(u"赵六"_s).isEmpty());
        QVERIFY(i.nameOf(u"坏卡"_s).isEmpty());

        QVERIFY(i.t.run(u"act_undoImport"_s));
        i.t.waitLoaded();
        QCOMPARE(i.t.codes(), QStringList{u"10000001"_s});
        QCOMPARE(i.t.cell(u"10000001"_s, u"zhic"_s), u"<null>"_s);
        QVERIFY(data::readExtras(i.t.db.tx(), u"10000001"_s).phones.isEmpty());
        // Ctrl+Z afterwards does not take it back a second time.
        i.t.undo();
        QCOMPARE(i.t.codes(), QStringList{u"10000001"_s});
    }

    // The save shows its progress; a cancel after the last card writes nothing and keeps the
    // preview open, from which the cards can still be saved.
    void aSaveShowsProgressAndCanBeCancelled() {
        Import i;
        QVERIFY(i.dialog);
        const QStringList before = i.t.everything();
        auto* save = i.dialog->findChild<QPushButton*>(u"importButton"_s);
        {
            ProgressWatch watch(u"importSaveProgress"_s, 1000);
            QTest::mouseClick(save, Qt::LeftButton);
            QVERIFY(watch.shown && watch.cancelled);
        }
        QVERIFY2(i.t.prompter.shown.isEmpty(), qPrintable(i.t.prompter.shown.value(0).text));
        QCOMPARE(i.t.everything(), before);
        QCOMPARE(i.t.w->statusBar()->currentMessage(), u"已取消导入，没有写入任何名片。"_s);
        QVERIFY(i.dialog->isVisible());
        QVERIFY(!i.t.w->findChild<QAction*>(u"act_undo"_s)->isEnabled());

        ProgressWatch watch(u"importSaveProgress"_s);
        QTest::mouseClick(save, Qt::LeftButton);
        i.t.waitLoaded();
        QVERIFY(watch.shown);
        QCOMPARE(i.t.codes().size(), 3);
    }

    // The undo is one transaction: refused at the card merged into, it leaves the added cards
    // where they are too.
    void anUndoRefusedHalfwayChangesNothing() {
        Import i;
        QVERIFY(i.dialog);
        QTest::mouseClick(i.dialog->findChild<QPushButton*>(u"importButton"_s), Qt::LeftButton);
        i.t.waitLoaded();
        // As the desktop does when the preview closes.
        i.t.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(i.t.w.get()));
        QCOMPARE(i.t.codes().size(), 3);
        QVERIFY(i.t.refuseChangesOf(u"10000001"_s));
        const QStringList imported = i.t.everything();
        i.t.undo();
        QCOMPARE(i.t.everything(), imported);
        QCOMPARE(i.t.prompter.shown.size(), 1);
        QVERIFY2(i.t.prompter.shown[0].text.contains(u"没有撤销导入"),
                 qPrintable(i.t.prompter.shown[0].text));
    }

    // A card file dropped on the window opens the same preview; other files are not taken.
    void aDroppedFileOpensThePreview() {
        QTemporaryDir dir;
        ToolWindow t{{}};
        const QString card = dir.filePath(u"phone.vcf"_s), other = dir.filePath(u"notes.pdf"_s);
        for (const QString& path : {card, other}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(phoneExport());
        }
        auto drop = [&](const QString& path) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(path)});
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(t.w.get(), &enter);
            if (!enter.isAccepted())
                return false;
            QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(t.w.get(), &event);
            return event.isAccepted();
        };
        QVERIFY(!drop(other));
        QVERIFY(drop(card));
        QTRY_VERIFY(t.w->findChild<manager::ImportPreviewDialog*>());
        QCOMPARE(t.w->findChild<manager::ImportPreviewDialog*>()->preview().cards.size(), 3);
    }

    // What a card brings beside the columns shown is told in its row before it is saved.
    void showsWhatACardBringsBesideItsColumns() {
        QTemporaryDir dir;
        ToolWindow t{{}};
        const QString path = dir.filePath(u"phone.vcf"_s);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王五\r\nCATEGORIES:客户,VIP\r\n"
                  u"BDAY:1980-03-14\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE=CELL:2\r\nTEL;TYPE=CELL:3\r\n"
                  u"NOTE:展会认识\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:赵六\r\n"
                  u"END:VCARD\r\n"_s.toUtf8());
        out.close();
        t.prompter.fileChoices << platform::FileChoice{1, path, u"phone.vcf"_s};
        QVERIFY(t.run(u"act_import"_s));
        auto* dialog = t.w->findChild<manager::ImportPreviewDialog*>();
        QVERIFY(dialog);
        auto* table = dialog->findChild<QTableWidget*>(u"importTable"_s);
        const int last = table->columnCount() - 1;
        QCOMPARE(table->item(0, last)->text(),
                 u"标签：客户、VIP；生日：1980-03-14；另有电话 1 个；有备注"_s);
        QCOMPARE(table->item(0, last)->toolTip(),
                 table->item(0, last)->text() + u"\n备注：展会认识"_s);
        QCOMPARE(table->item(1, last)->text(), QString());
    }

    // A file none of whose cards can be read is refused with each reason once.
    void aFileOfOnlyBadCardsIsRefusedOnce_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("reasons");
        QTest::newRow("vCard neither in UTF-8 nor in GBK, naming no charset")
            << u"big5.vcf"_s
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN:\xA1\x20;\r\nEND:VCARD\r\n"
                          "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:A\r\n")
            << QStringList{u"第 1 行：不是有效的 GBK 文本（第 3 行）"_s,
                           u"第 5 行：名片没有 END:VCARD，文件就结束了"_s};
        QTest::newRow("CSV whose rows are longer than its heading")
            << u"cards.csv"_s << QByteArray("姓名,手机\r\n张三,1,2\r\n李四,3,4\r\n")
            << QStringList{u"第 2 行：3 个值，标题只有 2 个"_s,
                           u"第 3 行：3 个值，标题只有 2 个"_s};
    }
    void aFileOfOnlyBadCardsIsRefusedOnce() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, reasons);
        QTemporaryDir dir;
        ToolWindow t{{}};
        const QString path = dir.filePath(file);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(content) == content.size());
        out.close();
        t.prompter.fileChoices << platform::FileChoice{1, path, file};
        QVERIFY(t.run(u"act_import"_s));
        QVERIFY(!t.w->findChild<manager::ImportPreviewDialog*>());
        QCOMPARE(t.prompter.shown.size(), 1);
        const QString text = t.prompter.shown[0].text;
        for (const QString& reason : reasons)
            QVERIFY2(text.count(reason) == 1, qPrintable(text));
        QCOMPARE(t.db.column(u"SELECT code FROM mp"_s), QStringList{});
    }

    // A file exported from here holds numbers already taken: each card gets a new one, and its
    // row says so (the text reader keeps the file's numbers, the vCard reader renumbers).
    void renumbersACardWhoseNumberIsTaken_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("text") << u"cards.txt"_s;
        QTest::newRow("vCard") << u"cards.vcf"_s;
    }
    void renumbersACardWhoseNumberIsTaken() {
        QFETCH(QString, file);
        ToolWindow t{{{u"10000001"_s, {{u"name"_s, u"张三"_s}, {u"yddh"_s, u"13800138000"_s}}}}};
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        if (file.endsWith(u".txt")) {
            engine::Record card(data::kCardColumnCount);
            card[0] = u"10000001"_s;
            card[data::cardColumnIndex(u"name")] = u"张三"_s;
            card[data::cardColumnIndex(u"yddh")] = u"13800138000"_s;
            const QList<engine::Record> cards{card};
            QVERIFY(engine::formats::writeText(path, exchange::dwSjdr().columns,
                                               engine::formats::Rows::of(cards))
                        .ok);
        } else {
            QFile vcf(path);
            QVERIFY(vcf.open(QIODevice::WriteOnly));
            vcf.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:张三\r\nTEL;TYPE=CELL:13800138000\r\n"
                      "X-FHL-CODE:10000001\r\nEND:VCARD\r\n");
        }
        auto* dialog = manager::openImportPreview(*t.w, path);
        QVERIFY(dialog);
        auto* table = dialog->findChild<QTableWidget*>(u"importTable"_s);
        QVERIFY2(table->item(0, 0)->text().contains(u"编号 10000001 已被占用"),
                 qPrintable(table->item(0, 0)->text()));
        QCOMPARE(dialog->preview().cards.at(0).card.value(0), u"10000002"_s);
        dialog->choose(0, exchange::ImportChoice::Add);
        QVERIFY(dialog->save());
        QCOMPARE(t.codes(), (QStringList{u"10000001"_s, u"10000002"_s}));
    }

    // A file of cards whose numbers are all taken (an export from here read back) notes each
    // one; the summary shows the first few and counts the rest, however many there are.
    void manyNotesAreCountedNotListed() {
        ToolWindow t{{{u"10000001"_s, {{u"name"_s, u"张三"_s}}}}};
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ours.vcf"_s);
        QByteArray vcards;
        for (int i = 0; i < 8; ++i)
            vcards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:某人" + QByteArray::number(i) +
                      "\r\nX-FHL-CODE:10000001\r\nEND:VCARD\r\n";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(vcards);
        file.close();
        auto* dialog = manager::openImportPreview(*t.w, path);
        QVERIFY(dialog);
        QCOMPARE(dialog->preview().notes.size(), 8);
        const QString summary = dialog->findChild<QLabel*>(u"importSummary"_s)->text();
        QCOMPARE(summary.split(u'\n').size(), 1 + 5 + 1); // what is there, five notes, the rest
        QVERIFY2(summary.endsWith(u"……另有 3 条说明。"_s), qPrintable(summary));
    }

    // With no import made here, the menu takes back the last import that replaced the cards.
    void undoesTheLastReplacingImportOfAnotherProgram() {
        ToolWindow t{{{u"10000001"_s, {{u"name"_s, u"张三"_s}}}}};
        QCOMPARE(replaceByTheTool(t), 0);
        QCOMPARE(t.codes().size(), 3);
        // Asked first: No does nothing.
        t.prompter.answers = {2};
        QVERIFY(t.run(u"act_undoImport"_s));
        QCOMPARE(t.codes().size(), 3);
        t.prompter.answers = {1};
        QVERIFY(t.run(u"act_undoImport"_s));
        t.waitLoaded();
        QCOMPARE(t.prompter.shown.size(), 2);
        QCOMPARE(t.codes(), QStringList{u"10000001"_s});
        QCOMPARE(t.cell(u"10000001"_s, u"name"_s), u"张三"_s);
    }

    // The question names the import the menu takes back, appending or replacing, and nothing is
    // asked when there is none.
    void namesTheImportItUndoes_data() {
        QTest::addColumn<int>("imports"); // by the tool: 0 none, 1 replacing, 2 appending
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("none") << 0 << u"没有可以撤销的导入。"_s << QStringList{u"10000001"_s};
        QTest::newRow("replacing") << 1 << u"替换了全部名片的导入吗？名片库会回到导入以前。"_s
                                   << QStringList{u"10000001"_s};
        QTest::newRow("appending")
            << 2 << u"的导入吗？它新增的名片会放进回收站。"_s << QStringList{u"10000001"_s};
    }
    void namesTheImportItUndoes() {
        QFETCH(int, imports);
        QFETCH(QString, asked);
        QFETCH(QStringList, after);
        ToolWindow t{{{u"10000001"_s, {{u"name"_s, u"张三"_s}}}}};
        if (imports > 0)
            QCOMPARE(replaceByTheTool(t, imports == 1), 0);
        t.prompter.answers = {1};
        QVERIFY(t.run(u"act_undoImport"_s));
        t.waitLoaded();
        QVERIFY(!t.prompter.shown.isEmpty());
        QVERIFY2(t.prompter.shown[0].text.contains(asked), qPrintable(t.prompter.shown[0].text));
        QCOMPARE(t.codes(), after);
    }

    // The undo takes back only the import the person was asked about: when another program
    // imported meanwhile, nothing is undone.
    void anImportMeanwhileIsNotUndoneUnasked() {
        ToolWindow t{{{u"10000001"_s, {{u"name"_s, u"张三"_s}}}}};
        QCOMPARE(replaceByTheTool(t), 0);
        data::ImportToUndo asked;
        QString why;
        QVERIFY2(data::importToUndo(t.db.tx(), &asked, &why), qPrintable(why));
        QVERIFY(asked.action > 0 && !asked.appended && !asked.undone);
        QCOMPARE(replaceByTheTool(t, false), 0);
        const QStringList imported = t.codes();
        QCOMPARE(imported.size(), 6);
        const data::HistoryResult r = data::undoLastImport(t.db.tx(), {}, {}, asked.action);
        QVERIFY(!r.ok);
        QCOMPARE(r.message, u"名片库刚被别人改动过，没有撤销；请再试一次。"_s);
        QCOMPARE(t.codes(), imported);
        data::ImportToUndo now;
        QVERIFY2(data::importToUndo(t.db.tx(), &now, &why), qPrintable(why));
        QVERIFY(now.action > asked.action && now.appended);
        QVERIFY(data::undoLastImport(t.db.tx(), {}, {}, now.action).ok);
        QCOMPARE(t.codes().size(), 3);
    }

    // Undoing a replacing import runs in steps on a thread of its own; 取消 at any step, even
    // after the last write, leaves cards, history and further data exactly as they were. The
    // worker waits at the chosen step until 取消 has been clicked, so no timing decides.
    void undoingAReplacingImportCanBeCancelled_data() {
        QTest::addColumn<qint64>("cancelAt"); // cards done when 取消 is clicked; -1 never
        QTest::newRow("before any write") << qint64(0);
        QTest::newRow("amid the deletes") << qint64(2);
        QTest::newRow("with the further data back") << qint64(4);
        QTest::newRow("after the last write") << qint64(5);
        QTest::newRow("not cancelled") << qint64(-1);
    }
    void undoingAReplacingImportCanBeCancelled() {
        QFETCH(qint64, cancelAt);
        ToolWindow t{{{u"10000001"_s, {{u"name"_s, u"张三"_s}}}}};
        data::CardExtras more;
        more.uid = u"uid-zhang"_s;
        more.note = u"老朋友"_s;
        QString why;
        QVERIFY(t.db.tx().begin());
        QVERIFY2(data::writeExtras(t.db.tx(), u"10000001"_s, more, &why), qPrintable(why));
        QVERIFY(t.db.tx().commit());
        const QStringList beforeImport = t.everything();
        QCOMPARE(replaceByTheTool(t), 0);
        QCOMPARE(t.codes().size(), 3);
        const QStringList imported = t.everything();

        // One card a step: three cards go, the further data of one comes back, then its card.
        manager::UndoImportSteps::cards = 1;
        std::atomic<bool> reached = false;
        QSemaphore clicked;
        QList<qint64> steps;
        manager::UndoImportSteps::afterStep = [&](qint64 done, qint64 total) {
            steps << done;
            QCOMPARE_LE(done, total);
            if (done == cancelAt && !reached.exchange(true))
                clicked.tryAcquire(1, 20000);
        };
        bool cancelClicked = false;
        QTimer look;
        look.setInterval(0);
        connect(&look, &QTimer::timeout, [&] {
            auto* dialog = t.w->findChild<QProgressDialog*>(u"undoImportProgress"_s);
            if (!reached || cancelClicked || !dialog || !dialog->isVisible())
                return;
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
            cancelClicked = true;
            clicked.release();
        });
        look.start();
        t.prompter.answers = {1};
        const bool ran = t.run(u"act_undoImport"_s);
        look.stop();
        manager::UndoImportSteps::afterStep = {};
        manager::UndoImportSteps::cards = 5000;
        QVERIFY(ran);
        t.waitLoaded();
        QVERIFY2(t.prompter.shown.size() == 1, qPrintable(t.prompter.shown.value(1).text));
        // Counted on to the end, or up to the cancel and no further.
        QList<qint64> expected{0, 1, 2, 3, 4, 5};
        if (cancelAt >= 0)
            expected = expected.mid(0, cancelAt + 1);
        QCOMPARE(steps, expected);
        if (cancelAt >= 0) {
            QVERIFY(cancelClicked);
            QCOMPARE(t.everything(), imported);
            QCOMPARE(t.w->statusBar()->currentMessage(), u"已取消撤销导入，名片没有改动。"_s);
        } else {
            QVERIFY(!cancelClicked);
            QCOMPARE(t.codes(), QStringList{u"10000001"_s});
            QCOMPARE(data::readExtras(t.db.tx(), u"10000001"_s), more);
            QVERIFY(t.everything() != beforeImport); // the history has the import and its undo
            QCOMPARE(t.w->shownCodes(), QStringList{u"10000001"_s});
        }
    }

    // The card to merge into went away before the save: nothing of the file is saved.
    void aFailedSaveWritesNothing() {
        Import i;
        QVERIFY(i.dialog);
        QVERIFY(i.t.db.exec(u"DELETE FROM mp WHERE code = '10000001'"_s));
        QVERIFY(!i.dialog->save());
        QCOMPARE(i.t.prompter.shown.size(), 1);
        QVERIFY(i.t.prompter.shown[0].text.contains(u"没有写入任何名片"));
        QCOMPARE(i.t.codes(), QStringList{});
        QCOMPARE(i.t.db.column(u"SELECT COUNT(*) FROM mp_more"_s), QStringList{u"0"_s});
    }
};

QTEST_MAIN(TestImportPreview)
#include "tst_importpreview.moc"
