/*
 * Drops files on the program's windows the way the window system does and checks what becomes of
 * them. A database test builds a Program around one stored card, writes files, and as a rule sends
 * a drag-enter and then a drop to a widget. Cards read from a file are appended to the exchange
 * window's import store and messages land in the scripted prompter, so those two are what the
 * tests compare. Imported cards reach the mp table only after a click on the save button. Other
 * tests hand files over as the command line does, and compare the desktop entry's types with the
 * suffixes read.
 */
#include "TestDatabase.h"
#include "app/Windows.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "engine/DataStore.h"
#include "engine/formats/Formats.h"
#include "engine/widgets/GridView.h"
#include "exchange/ExchangeWindow.h"
#include "platform/keys.h"
#include "platform/prompter.h"
#include "shell/FileDrop.h"
#include "shell/MainWindow.h"

#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;
using exchange::ExchangeWindow;

namespace {

// The two cards differ in syntax on purpose: the first is version 2.1 with quoted-printable text
// and a bare CELL parameter, the second version 3.0 with plain UTF-8 and TYPE=. The expected rows
// below show the mapping: CELL fills yddh, WORK,VOICE fills bgdh, and the two ORG parts come out
// joined by a space.
const QByteArray kTwoCards = "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                             "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0=E4=B8=89\r\n"
                             "ORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E4=B8=B0=E7=A6=BE\r\n"
                             "TEL;CELL:13900000001\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:李四\r\nORG:东方贸易;销售部\r\n"
                             "TEL;TYPE=WORK,VOICE:010-62510000\r\nEMAIL:li@dongfang.cn\r\n"
                             "END:VCARD\r\n";

// The program as a user has it: the main window, and the windows it opens for dropped files.
struct Program {
    testsupport::TestDatabase db;
    context::AppState state;
    platform::ScriptedPrompter prompter;
    platform::KeyState keys;
    // Built from the members above, so it must stay declared after them: members are initialised
    // in order of declaration.
    context::AppContext ctx{db.tx(), state, prompter, keys, u"pb.ini"_s};
    std::unique_ptr<shell::MainWindow> main;

    // The card is stored before the window opens. As 10000001 is then taken, imported cards are
    // numbered from 10000002, and the row counts expected below are one more than the cards
    // imported.
    Program() {
        db.exec(u"INSERT INTO pyb (xh, hn, py) VALUES ('1', '张', 'zhang');"
                u"INSERT INTO pyb (xh, hn, py) VALUES ('2', '三', 'san')"_s);
        db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京饭店"_s}, {u"name"_s, u"王五"_s}});
        // Both callbacks look up main when they are called, not when they are made. It is still
        // null while the MainWindow is being constructed, so they can run only after this
        // assignment.
        main = std::make_unique<shell::MainWindow>(
            ctx, [this](const QString& n) { app::openWindow(*main, n); });
        main->setFileOpener([this](const QString& n, const QStringList& files) {
            return app::openWindowWithFiles(*main, n, files);
        });
        main->show();
        main->open();
    }
    // The exchange window is a child of the main window and goes first, while its parent is still
    // whole; left to Qt it would be destroyed from a base-class destructor, after MainWindow's own
    // part is gone. Deleting null is fine when a test opened no window.
    ~Program() {
        delete exchangeWindow();
        main.reset();
    }
    // The file is closed, and so flushed, when f goes out of scope on return; a caller can drop
    // the path at once. A name used twice in one test overwrites the first file.
    QString write(const QString& name, const QByteArray& content) {
        const QString path = db.dir() + u'/' + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // A drop of the files, as the window system delivers it.
    bool drop(QWidget* target, const QStringList& files) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        mime.setUrls(urls);
        const QPoint at = target->rect().center();
        // The enter event comes first and decides: a target that refuses it gets no drop, and the
        // function returns false. Both events are delivered synchronously, so the mime data on the
        // stack outlives their use.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
    // Null until a drop has opened the window. grid() and gridRows() dereference the result, so
    // they need an open window.
    ExchangeWindow* exchangeWindow() { return main->findChild<ExchangeWindow*>(); }
    engine::DataStore& grid() { return exchangeWindow()->importStore(); }
    QStringList gridRows() {
        QStringList out;
        // Rows of the store count from 1. Empty cells leave adjacent bars: a card with a mobile
        // number but no bgdh reads "10000002|丰禾|张三|13900000001||zs".
        for (int r = 1; r <= grid().rowCount(); ++r) {
            QStringList cells;
            for (const char16_t* c : {u"code", u"dwmc", u"name", u"yddh", u"bgdh", u"xmpy"})
                cells << grid().itemString(r, c);
            out << cells.join(u'|');
        }
        return out;
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the _data slot of the same
// name, if there is one. Tests share nothing, since each makes its own Program; the database check
// stands before it because the constructor already writes to the database.
class TestFileDrop : public QObject {
    Q_OBJECT
private slots:
    void vcardOnTheMainWindowJoinsTheImportGrid() {
        FHL_REQUIRE_DATABASE();
        Program p;
        QVERIFY(p.drop(p.main.get(), {p.write(u"phone.vcf"_s, kTwoCards)}));
        ExchangeWindow* w = p.exchangeWindow();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->findChild<QTabWidget*>(u"tab_1"_s)->currentIndex(), 1);
        QCOMPARE(p.prompter.texts(), QStringList{u"用户导入成功!共2条数据。"_s});
        QCOMPARE(p.gridRows(), (QStringList{u"10000001|北京饭店|王五|||"_s,
                                            u"10000002|丰禾|张三|13900000001||zs"_s,
                                            u"10000003|东方贸易 销售部|李四||010-62510000|ls"_s}));
        QCOMPARE(w->findChild<QLabel*>(u"st_1"_s)->text(), u"共3条数据"_s);
        const QString dir = qEnvironmentVariable("FHL_SHOT_DIR");
        if (!dir.isEmpty())
            QVERIFY(w->grab().save(dir + u"/drop_vcard.png"));
        // Pending until 存盘.
        QCOMPARE(p.db.column(u"SELECT count(*) FROM mp"_s), QStringList{u"1"_s});
        // This click is what writes the pending rows: mp holds one card before it and three after
        // it.
        QTest::mouseClick(w->findChild<QPushButton*>(u"cb_4"_s), Qt::LeftButton);
        QCOMPARE(p.db.column(u"SELECT name FROM mp ORDER BY code"_s),
                 (QStringList{u"王五"_s, u"张三"_s, u"李四"_s}));
    }

    // The rows column counts the stored card too, so two imported cards give 3 and a file with
    // nothing usable gives 1. A file type that is refused outright opens no window at all, hence
    // the separate value -1.
    void eachKindOfFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("rows"); // in the import grid afterwards; -1: no window
        QString txt;
        // One line of 24 tab-separated fields, with the first and third filled: 23 tabs, then the
        // line end in place of a 24th.
        for (int i = 0; i < 24; ++i)
            txt += (i == 0   ? u"0042"_s
                    : i == 2 ? u"赵六"_s
                             : QString()) +
                   (i < 23 ? u"\t"_s : u"\r\n"_s);
        // An xlsx as the export writes it, taken by its headings like CSV.
        QByteArray xlsx;
        {
            // The temporary directory is deleted at the end of this block, so the bytes are read
            // back inside it and only they are kept.
            QTemporaryDir dir;
            const QList<engine::ColumnSpec> columns = {{u"name"_s, 40, u"姓名"_s},
                                                       {u"yddh"_s, 30, u"移动电话"_s}};
            const QList<engine::Record> rows = {{u"钱七"_s, u"0139"_s},
                                                {u"孙八"_s, engine::Cell()}};
            const QString path = dir.filePath(u"x.xlsx"_s);
            engine::formats::writeXlsx(path, columns, engine::formats::Rows::of(rows));
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            xlsx = f.readAll();
        }
        QTest::newRow("xlsx by its headings")
            << u"cards.xlsx"_s << xlsx << QStringList{u"用户导入成功!共2条数据。"_s} << 3;
        QTest::newRow("CSV by its headings")
            << u"cards.csv"_s
            << QByteArray("\xEF\xBB\xBF") + u"姓名,移动电话\r\n赵六,139\r\n"_s.toUtf8()
            << QStringList{u"用户导入成功!共1条数据。"_s} << 2;
        // The upper-case name also checks that the suffix is matched without regard to case.
        QTest::newRow("text exactly as 导入 reads it")
            << u"CARDS.TXT"_s << txt.toUtf8().prepend("\xEF\xBB\xBF")
            << QStringList{u"用户导入成功!共1条数据。"_s} << 2;
        QTest::newRow("a broken vCard") << u"broken.vcf"_s << QByteArray("BEGIN:VCARD\r\nFN:A\r\n")
                                        << QStringList{u"用户导入出错! 无效输入！"_s} << 1;
        QTest::newRow("a file of another type")
            << u"notes.pdf"_s << QByteArray("%PDF-1.4")
            << QStringList{u"用户导入出错! 非TXT文件！"_s} << -1;
        QTest::newRow("an old Excel file: the import reads none")
            << u"cards.xls"_s << QByteArray("\xD0\xCF")
            << QStringList{u"用户导入出错! 非TXT文件！"_s} << -1;
    }
    void eachKindOfFile() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, messages);
        QFETCH(int, rows);
        FHL_REQUIRE_DATABASE();
        Program p;
        QVERIFY(p.drop(p.main.get(), {p.write(name, content)}));
        QCOMPARE(p.prompter.texts(), messages);
        // Without a window there is no grid to count, so this branch has to return before grid()
        // is called.
        if (rows < 0) {
            QVERIFY(!p.exchangeWindow());
            QCOMPARE(p.prompter.shown.first().icon, platform::Icon::Stop);
            return;
        }
        QCOMPARE(p.grid().rowCount(), rows);
    }

    void cardsLikeOnesHeldAreNamedInTheDetails() {
        FHL_REQUIRE_DATABASE();
        Program p;
        const QByteArray again = "BEGIN:VCARD\r\nVERSION:3.0\r\n" +
                                 u"FN:王五\r\nORG:北京饭店\r\n"_s.toUtf8() + "END:VCARD\r\n";
        QVERIFY(p.drop(p.main.get(), {p.write(u"again.vcf"_s, again)}));
        QCOMPARE(p.prompter.texts(), QStringList{u"用户导入成功!共1条数据。"_s});
        // A likely duplicate is still imported and counted; the message's details only warn of it
        // and give the code of the stored card.
        QVERIFY2(p.prompter.shown.first().details.startsWith(u"可能与已有名片重复："_s),
                 qPrintable(p.prompter.shown.first().details));
        QVERIFY(p.prompter.shown.first().details.contains(u"10000001"_s));
    }

    // A file with a bad card: the good cards join the grid, the bad one is named.
    void theGoodCardsOfAFileWithABadOne() {
        FHL_REQUIRE_DATABASE();
        Program p;
        const QByteArray file = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:=ZZ\r\n"
                                "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\n" +
                                u"FN:钱七\r\n"_s.toUtf8() + "END:VCARD\r\n";
        QVERIFY(p.drop(p.main.get(), {p.write(u"half.vcf"_s, file)}));
        QCOMPARE(p.prompter.texts(), QStringList{u"用户导入成功!共1条数据。"_s});
        QVERIFY2(
            p.prompter.shown.first().details.startsWith(
                u"有 1 张名片读不出来，没有放进表格：\n第 1 行：quoted-printable 编码有误（第 3 行）"_s),
            qPrintable(p.prompter.shown.first().details));
        QCOMPARE(p.grid().rowCount(), 2);
    }

    void dropOnTheImportPageAppendsToo() {
        FHL_REQUIRE_DATABASE();
        Program p;
        QVERIFY(p.drop(p.main.get(), {p.write(u"a.vcf"_s, kTwoCards)}));
        ExchangeWindow* w = p.exchangeWindow();
        auto* grid = w->findChild<engine::GridView*>(u"dw_2"_s);
        // Twice the same file: the second drop numbers its cards above the first's.
        QVERIFY(p.drop(grid->viewport(), {p.write(u"b.vcf"_s, kTwoCards)}));
        // One stored card and two from each drop make 5, and the numbering runs on to 10000005.
        // The second drop uses the window already open instead of making another.
        QCOMPARE(p.grid().rowCount(), 5);
        QCOMPARE(p.grid().itemString(5, u"code"), u"10000005"_s);
        QCOMPARE(p.main->findChildren<ExchangeWindow*>().size(), 1);
        QCOMPARE(w->findChild<QLabel*>(u"st_1"_s)->text(), u"共5条数据"_s);
    }

    // A window that saves would change the cards part-way through the main window's read.
    void aDropWhileCardsArriveWaitsForThem() {
        FHL_REQUIRE_DATABASE();
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("the server's driver hands over every row at once");
        Program p;
        QVERIFY(p.db.tx().begin());
        QSqlQuery q(p.db.tx().database());
        q.prepare(u"INSERT INTO mp (code, dwmc) VALUES (?, ?)"_s);
        // Starts at 2 because 10000001 is already stored, which makes 1000 cards in all.
        for (int i = 2; i <= 1000; ++i) {
            q.addBindValue(QString::number(10000000 + i));
            q.addBindValue(u"公司%1"_s.arg(i));
            QVERIFY(q.exec());
        }
        QVERIFY(p.db.tx().commit());
        QVERIFY(p.main->showCards(u"dw_mp_z"_s));
        // Guards the test itself: if every card had arrived by now, the drop would have nothing to
        // wait for.
        QVERIFY(p.main->cards().retrieving());
        QVERIFY(p.drop(p.main.get(), {p.write(u"phone.vcf"_s, kTwoCards)}));
        QVERIFY(p.exchangeWindow());
        // The read was finished, not cut short: all 1000 cards are in the main window's store.
        QVERIFY(!p.main->cards().retrieving());
        QCOMPARE(p.main->cards().rowCount(), 1000);
    }

    // Files handed over on the command line are a drop, once the first card is drawn.
    void filesHandedOverOpenAsADropOnceTheFirstCardIsDrawn() {
        FHL_REQUIRE_DATABASE();
        Program p;
        const QStringList files{p.write(u"phone.vcf"_s, kTwoCards),
                                p.write(u"notes.pdf"_s, "%PDF-1.4")};
        app::openFilesWhenDrawn(*p.main, files);
        // Nothing may happen during the call itself; the files are taken up later, from the event
        // loop that QTRY_VERIFY runs.
        QVERIFY(!p.exchangeWindow());
        QTRY_VERIFY(p.exchangeWindow());
        // The refused file is reported first although it was given second.
        QCOMPARE(p.prompter.texts(),
                 (QStringList{u"用户导入出错! 非TXT文件！"_s, u"用户导入成功!共2条数据。"_s}));
        QCOMPARE(p.prompter.shown.first().details, u"notes.pdf"_s);
        QCOMPARE(p.grid().rowCount(), 3);
    }

    // "Open with 丰禾录" is offered for the files the program reads, and only for those.
    void theDesktopEntryClaimsWhatIsRead() {
        // Read by hand: QSettings takes the ";" between the types for a comment.
        QFile file(QStringLiteral(FHL_SOURCE_DIR "/packaging/fenghelu.desktop.in"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QMap<QString, QString> entry;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            // Skips blank lines and the group heading, which have no key before an equals sign.
            // The split is at the first one, so a value may contain others.
            if (equals > 0)
                entry.insert(QString::fromUtf8(line.left(equals)),
                             QString::fromUtf8(line.mid(equals + 1)));
        }
        QVERIFY(entry.value(u"Exec"_s).endsWith(u" %F"_s));
        const QStringList claimed = entry.value(u"MimeType"_s).split(u';', Qt::SkipEmptyParts);
        QVERIFY(!claimed.isEmpty());
        const QMimeDatabase types;
        for (const QString& name : claimed) {
            const QMimeType type = types.mimeTypeForName(name);
            QVERIFY2(type.isValid(), qPrintable(name));
            // One readable suffix is enough for a claimed type, as a type may list several.
            bool read = false;
            for (const QString& suffix : type.suffixes())
                read = read || !shell::windowForDroppedFile(u"x."_s + suffix).isEmpty();
            QVERIFY2(read, qPrintable(u"claimed, not read: "_s + name));
        }
        // The other direction: each suffix the program reads must belong to a claimed type.
        // Matching goes by extension alone, because no file x.* exists to look into.
        for (const QString& suffix : shell::cardFileSuffixes() + shell::photoSuffixes()) {
            const QMimeType type =
                types.mimeTypeForFile(u"x."_s + suffix, QMimeDatabase::MatchExtension);
            QVERIFY2(claimed.contains(type.name()),
                     qPrintable(u"read, not claimed: ."_s + suffix + u' ' + type.name()));
        }
    }

    // Sends the event itself, since drop() can only carry file URLs.
    void aDragWithoutFilesIsRefused() {
        FHL_REQUIRE_DATABASE();
        Program p;
        QMimeData mime;
        mime.setText(u"张三"_s);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(p.main.get(), &enter);
        QVERIFY(!enter.isAccepted());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestFileDrop)
#include "tst_filedrop.moc"
