/*
 * Drives the card import and export window as a user would: by clicking buttons, typing and
 * pressing keys against a fresh test database. File dialogs and message boxes are answered by a
 * scripted prompter, which is loaded before the click and records what was shown. A test adds
 * cards, opens the window, clicks, then compares the messages, both grids, the written file and
 * the stored rows. Cards must be added before the window opens, because opening it reads the
 * table. Tables of data rows feed the same test body with different cases and expected results.
 */
#include "ScreenReader.h"
#include "TestDatabase.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "engine/Transaction.h"
#include "engine/formats/Formats.h"
#include "engine/widgets/GridView.h"
#include "exchange/Exchange.h"
#include "exchange/ExchangeWindow.h"
#include "platform/keys.h"
#include "platform/prompter.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using exchange::ExchangeWindow;
using platform::FileChoice;
using platform::Icon;

namespace {

// Values in one card record. The short-line import case depends on it too: 23 tabs separate
// exactly 24 values.
constexpr int kColumns = 24;
// Records and the grid's model count from 0, while the data store's items count from 1, so the
// same cell is kName in a record and kName + 1 in the store.
constexpr int kName = 2; // 0-based column of name
constexpr int kDwpy = 18;
constexpr int kXmpy = 19;

// Pads to four digits, so 7 becomes "0007". With equal lengths, sorting the numbers as text gives
// the same order as sorting them as integers, which the comparisons with storedCodes() rely on.
QString code(int i) {
    return QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
}

// A card with its number, company and name; every other column null.
engine::Record card(const QString& number, const QString& name) {
    engine::Record r(kColumns);
    r[0] = number;
    r[1] = name + u"公司";
    r[kName] = name;
    return r;
}

// The answer of a user who picked a file. Status 1 means chosen; the tests for dialogs that gave
// no file use 0 for cancelled and -1 for failed.
FileChoice chosen(const QString& path) {
    return {1, path, QFileInfo(path).fileName()};
}

// Reads at most the given number of bytes. A file that cannot be opened gives an empty array, so
// the comparison in the test fails with a readable difference.
QByteArray fileHead(const QString& path, int bytes) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test of its
// own: it fills the table for the slot of the same name, which then runs once per row.
class TestExchangeWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test, and before each row of a test with a data table, so no row sees
    // cards, answers or messages left by another.
    void init();
    void cleanup();

    void opensWithBothCounts_data();
    void opensWithBothCounts();
    void exportFileTypeFollowsTheName_data();
    void exportFileTypeFollowsTheName();
    void exportDialogNotChosenShowsNothing_data();
    void exportDialogNotChosenShowsNothing();
    void exportFailureTellsWhy();
    void exportTellsWhichValuesWereCut_data();
    void exportTellsWhichValuesWereCut();
    void exportTakesGridEditsButNeverSaves();
    void exitButton_data();
    void exitButton();
    void escapeAndCloseBoxAskFirst_data();
    void escapeAndCloseBoxAskFirst();
    void aWindowThatCouldNotReadSaysSo_data();
    void aWindowThatCouldNotReadSaysSo();
    void failingSaveKeepsEveryChange();
    void importDialogNotChosen_data();
    void importDialogNotChosen();
    void importAddsToTheGridAndSaves();
    void importNamesCardsAlreadyInTheFile();
    void sameFileTwiceThenSaveWritesNothing();
    void importErrorLeavesTheGridAsItWas_data();
    void importErrorLeavesTheGridAsItWas();
    void deleteImportSaveReplacesTheTable();
    void deleteOnEmptyGrid();
    void deleteThenExitAsks();
    void emptyPinyinStaysEmpty();
    void screenshots();

private:
    void addCards(int count);
    ExchangeWindow* openWindow();
    // Takes the object name of a button. As the tests below show, cb_1 exports, cb_2 exits, cb_3
    // imports, cb_4 saves and cb_5 empties the import grid.
    void click(const char* name);
    QString label(const char* name) const;
    QString writeImportFile(const QString& fileName, const QList<engine::Record>& records);
    // The ORDER BY is needed because the result is compared with lists in a fixed order, and SQL
    // promises no order without it.
    QStringList storedCodes() { return m_db->column(u"SELECT code FROM mp ORDER BY code"_s); }
    // Types into a cell of dw_2 and leaves the editor open.
    void typeIntoImportGrid(int row0, int column0, const QString& text);

    // Declared in order of dependence: the context is built from the objects above it, and the
    // window from the context. Keep this order when adding a member, and add it to init() and
    // cleanup() too.
    std::unique_ptr<testsupport::TestDatabase> m_db;
    std::unique_ptr<context::AppState> m_state;
    std::unique_ptr<platform::ScriptedPrompter> m_prompter;
    std::unique_ptr<platform::KeyState> m_keys;
    std::unique_ptr<context::AppContext> m_ctx;
    std::unique_ptr<ExchangeWindow> m_window;
};

void TestExchangeWindow::init() {
    m_db = std::make_unique<testsupport::TestDatabase>();
    // When this fails, Qt Test skips the test function itself, so no test runs against a database
    // that did not open.
    QVERIFY(m_db->ok());
    m_state = std::make_unique<context::AppState>();
    m_prompter = std::make_unique<platform::ScriptedPrompter>();
    m_keys = std::make_unique<platform::KeyState>();
    // The context is built on the very prompter the tests keep in m_prompter. That is how answers
    // loaded later in a test reach the window, and how its messages come back.
    m_ctx = std::make_unique<context::AppContext>(
        context::AppContext{m_db->tx(), *m_state, *m_prompter, *m_keys, QString()});
}

void TestExchangeWindow::cleanup() {
    // Reverse order of creation: the window goes first, while its context, prompter and database
    // connection still exist, and the database last.
    m_window.reset();
    m_ctx.reset();
    m_keys.reset();
    m_prompter.reset();
    m_state.reset();
    m_db.reset();
}

void TestExchangeWindow::addCards(int count) {
    // Counts from 1, so addCards(3) stores 0001 to 0003 with the names 名片1 to 名片3. The company is
    // the same for all of them, which the test for likely duplicates uses.
    for (int i = 1; i <= count; ++i) {
        QVERIFY(m_db->addCard(
            code(i), {{u"name"_s, u"名片"_s + QString::number(i)}, {u"dwmc"_s, u"丰禾公司"_s}}));
    }
}

ExchangeWindow* TestExchangeWindow::openWindow() {
    // Assigning here destroys a window left from an earlier call in the same test. The window is
    // owned by m_window, unlike one made by ExchangeWindow::open().
    m_window = std::make_unique<ExchangeWindow>(*m_ctx);
    m_window->show();
    // QVERIFY returns without a value and so cannot be used in a function that returns a pointer.
    // Failure is passed on as null instead, and callers wrap the call in QVERIFY.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    return m_window.get();
}

void TestExchangeWindow::click(const char* name) {
    // Finds the button by object name at any depth, so it makes no difference whether it sits on a
    // tab page or directly in the window.
    auto* button = m_window->findChild<QPushButton*>(QLatin1StringView(name));
    QVERIFY2(button, name);
    // A button on the other tab page is out of sight: bring its page forward first.
    auto* tab = m_window->findChild<QTabWidget*>(u"tab_1"_s);
    // A button outside the tabs, such as cb_2, is on neither page, so the loop finds no match and
    // the current page stays in front.
    for (int i = 0; i < tab->count(); ++i) {
        if (tab->widget(i)->isAncestorOf(button))
            tab->setCurrentIndex(i);
    }
    // Checked before the click because a widget that is hidden could not be clicked by a user
    // either.
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

// A missing label yields a marker text rather than a null dereference, so the calling QCOMPARE
// fails and prints the marker.
QString TestExchangeWindow::label(const char* name) const {
    auto* l = m_window->findChild<QLabel*>(QLatin1StringView(name));
    return l ? l->text() : u"<no label>"_s;
}

QString TestExchangeWindow::writeImportFile(const QString& fileName,
                                            const QList<engine::Record>& records) {
    // Placed in the test database's own folder, next to the files the export tests write.
    const QString path = QDir(m_db->dir()).filePath(fileName);
    // Written with the same column definition the import grid uses, so a file made here has the
    // layout the window expects. The records need kColumns values, as card() gives them.
    const engine::formats::WriteResult written = engine::formats::writeText(
        path, exchange::dwSjdr().columns, engine::formats::Rows::of(records));
    // Only a warning, since QVERIFY cannot be used in a function returning a string. The path is
    // returned in either case.
    if (!written.ok)
        qWarning("cannot write %s: %s", qPrintable(path), qPrintable(written.error));
    return path;
}

void TestExchangeWindow::typeIntoImportGrid(int row0, int column0, const QString& text) {
    // Page 1 is the import page. It has to be in front before the grid can take the focus and open
    // an editor.
    m_window->findChild<QTabWidget*>(u"tab_1"_s)->setCurrentIndex(1);
    auto* grid = m_window->findChild<engine::GridView*>(u"dw_2"_s);
    QVERIFY(grid);
    // Row and column count from 0 here, as in Qt models; the matching store item is (row0 + 1,
    // column0 + 1).
    const QModelIndex at = grid->model()->index(row0, column0);
    grid->setFocus();
    grid->setCurrentIndex(at);
    grid->edit(at);
    // For a cell being edited, indexWidget() returns the open editor. The cast gives null if no
    // editor opened or if it is not a line edit.
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(at));
    QVERIFY(editor);
    // Setting the text does not commit it: the model still holds the old value until the editor
    // closes or the window takes the edit over.
    editor->setText(text);
}

void TestExchangeWindow::opensWithBothCounts_data() {
    QTest::addColumn<int>("cards");
    QTest::addColumn<QString>("count");
    QTest::newRow("empty table") << 0 << u"共0条数据"_s;
    QTest::newRow("ten cards") << 10 << u"共10条数据"_s;
}

void TestExchangeWindow::opensWithBothCounts() {
    QFETCH(int, cards);
    QFETCH(QString, count);
    // Both grids read the table on opening, so the two labels and the two row counts must agree
    // with this number.
    addCards(cards);
    QVERIFY(openWindow());
    QCOMPARE(m_window->objectName(), u"w_drdc"_s);
    QCOMPARE(m_window->windowTitle(), u"数据导入导出"_s);
    QCOMPARE(m_window->windowModality(), Qt::ApplicationModal);
    auto* tab = m_window->findChild<QTabWidget*>(u"tab_1"_s);
    QVERIFY(tab);
    QCOMPARE(tab->currentWidget()->objectName(), u"tabpage_1"_s);
    QCOMPARE(tab->tabText(0), u"导出数据"_s);
    QCOMPARE(tab->tabText(1), u"导入数据"_s);
    QCOMPARE(label("st_2"), count);
    QCOMPARE(label("st_1"), count);
    QCOMPARE(m_window->findChild<engine::GridView*>(u"dw_1"_s)->model()->rowCount(), cards);
    QCOMPARE(m_window->findChild<engine::GridView*>(u"dw_2"_s)->model()->rowCount(), cards);
    QVERIFY(m_prompter->shown.isEmpty());
    // Checked once with each page in front, so a control added to either page needs an accessible
    // name.
    QCOMPARE(testsupport::namelessControls(m_window.get()), QStringList());
    tab->setCurrentIndex(1);
    QCOMPARE(testsupport::namelessControls(m_window.get()), QStringList());
    tab->setCurrentIndex(0);

    // The import buttons stand left to right in this order, the exit button under the tabs.
    const auto x = [this](const char* name) {
        // Positions are relative to the parent widget, so these comparisons make sense only while
        // the three buttons share one parent. The order is delete, import, save.
        return m_window->findChild<QPushButton*>(QLatin1StringView(name))->x();
    };
    QVERIFY(x("cb_5") < x("cb_3") && x("cb_3") < x("cb_4"));
    QVERIFY(m_window->findChild<QPushButton*>(u"cb_2"_s)->y() > tab->geometry().bottom());
}

void TestExchangeWindow::exportFileTypeFollowsTheName_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("head"); // the first bytes of the file; empty: no file

    // Lengths are given explicitly, so the array holds exactly the bytes to compare; the test
    // reads as many bytes from the file as this array has.
    const QByteArray dbase("\x03", 1);
    const QByteArray excel("\xD0\xCF\x11\xE0", 4);
    // The text file begins with the first heading in GBK: 编号.
    const QByteArray text("\xB1\xE0\xBA\xC5", 4);
    const QString ok = u"文件保存成功!"_s;
    const QString none = u"取消文件保存!"_s;
    QTest::newRow("a.dbf") << u"a.dbf"_s << ok << dbase;
    QTest::newRow("a.txt") << u"a.txt"_s << ok << text;
    QTest::newRow("a.xls") << u"a.xls"_s << ok << excel;
    // The name is not judged by its last extension alone: .txt inside the name wins over .xls at
    // the end, and the file really holds text.
    QTest::newRow("a.txt.xls is text") << u"a.txt.xls"_s << ok << text;
    QTest::newRow("upper-case DBF") << u"cards.DBF"_s << ok << dbase;
    QTest::newRow("mixed-case Txt") << u"Cards.Txt"_s << ok << text;
    // An extension the export does not know gives the message for a cancelled save and leaves no
    // file behind, although the dialog did return a path.
    QTest::newRow("csv") << u"cards.csv"_s << none << QByteArray();
}

void TestExchangeWindow::exportFileTypeFollowsTheName() {
    QFETCH(QString, fileName);
    QFETCH(QString, message);
    QFETCH(QByteArray, head);
    addCards(3);
    QVERIFY(openWindow());
    const QString path = QDir(m_db->dir()).filePath(fileName);
    // Must be loaded before the click, because the window asks for the file while the click is
    // being handled.
    m_prompter->fileChoices = {chosen(path)};
    click("cb_1");

    QCOMPARE(m_prompter->fileDialogs.size(), 1);
    const auto& dialog = m_prompter->fileDialogs.first();
    // The dialog's settings do not depend on the name chosen afterwards, so the same values are
    // expected for each row of the table.
    QVERIFY(dialog.save);
    QCOMPARE(dialog.title, u"请选择要导出的文件"_s);
    QCOMPARE(dialog.presetPath, u"名片数据.dbf"_s);
    QCOMPARE(dialog.defaultExtension, u"dbf"_s);
    QCOMPARE(dialog.filters, u"Dbase Files (*.dbf), *.dbf,Text Files (*.txt),*.txt,"
                             u"Excel Files (*.xls),*.xls"_s);

    QCOMPARE(m_prompter->shown.size(), 1);
    QCOMPARE(m_prompter->shown[0].caption, u"提示"_s);
    QCOMPARE(m_prompter->shown[0].text, message);
    QCOMPARE(m_prompter->shown[0].icon, Icon::Information);
    // An empty head in the table stands for no file, so this one line checks both that a good
    // export made the file and that a refused one did not.
    QCOMPARE(QFileInfo::exists(path), !head.isEmpty());
    if (!head.isEmpty())
        QCOMPARE(fileHead(path, int(head.size())), head);
}

void TestExchangeWindow::exportDialogNotChosenShowsNothing_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("cancelled") << 0;
    QTest::newRow("dialog failed") << -1;
}

void TestExchangeWindow::exportDialogNotChosenShowsNothing() {
    QFETCH(int, status);
    addCards(2);
    QVERIFY(openWindow());
    const QString path = QDir(m_db->dir()).filePath(u"a.dbf"_s);
    // A usable path is supplied along with the failing status on purpose: the window must go by
    // the status, or a.dbf would be written.
    m_prompter->fileChoices = {{status, path, u"a.dbf"_s}};
    click("cb_1");
    QCOMPARE(m_prompter->fileDialogs.size(), 1);
    QVERIFY(m_prompter->shown.isEmpty());
    QVERIFY(!QFileInfo::exists(path));
}

void TestExchangeWindow::exportFailureTellsWhy() {
    addCards(2);
    QVERIFY(openWindow());
    // The folder does not exist, so the file cannot be created. The short message stays general
    // and the reason goes into the details.
    m_prompter->fileChoices = {chosen(QDir(m_db->dir()).filePath(u"no/such/folder/a.txt"_s))};
    click("cb_1");
    QCOMPARE(m_prompter->texts(), QStringList{u"文件保存失败!"_s});
    QCOMPARE(m_prompter->shown[0].caption, u"提示"_s);
    QVERIFY(!m_prompter->shown[0].details.isEmpty());
}

// Each expected list is the full sequence of boxes. The success message comes first, and a second
// box follows only when something was cut.
void TestExchangeWindow::exportTellsWhichValuesWereCut_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("messages");
    const QString ok = u"文件保存成功!"_s;
    const QString head = u"有 1 张名片的内容比文件的字段长，导出时被截断了：\n"_s;
    // dBase fields are as wide as the columns; Excel cells hold 255 bytes; text holds all.
    // Each card cut is named by its own number.
    QTest::newRow("dbf") << u"a.dbf"_s
                         << QStringList{ok,
                                        u"有 2 张名片的内容比文件的字段长，导出时被截断了：\n"
                                        u"编号 0002：单位名称、经营范围\n编号 0003：单位名称"_s};
    QTest::newRow("xls") << u"a.xls"_s << QStringList{ok, head + u"编号 0002：经营范围"_s};
    QTest::newRow("txt") << u"a.txt"_s << QStringList{ok};
}

void TestExchangeWindow::exportTellsWhichValuesWereCut() {
    QFETCH(QString, fileName);
    QFETCH(QStringList, messages);
    if (testsupport::TestDatabase::onPostgres())
        QSKIP("the server keeps every value within its column");
    addCards(3);
    // Stored by another program, longer than the columns: 100 and 300 bytes.
    QVERIFY(m_db->exec(u"UPDATE mp SET dwmc = '"_s + QString(50, u'长') + u"', jyfw = '"_s +
                       QString(150, u'宽') + u"' WHERE code = '0002'"_s));
    // 41 characters are 82 bytes, too long for the dBase field but far below 255. Card 0003 is
    // therefore named in the dbf row and missing from the xls row.
    QVERIFY(
        m_db->exec(u"UPDATE mp SET dwmc = '"_s + QString(41, u'长') + u"' WHERE code = '0003'"_s));
    QVERIFY(openWindow());
    m_prompter->fileChoices = {chosen(QDir(m_db->dir()).filePath(fileName))};
    click("cb_1");
    QCOMPARE(m_prompter->texts(), messages);
    if (messages.size() > 1) {
        QCOMPARE(m_prompter->shown[1].icon, Icon::Exclamation);
        // Drops the heading up to the first line break. The details must hold just the lines that
        // name the cards, here for 0002 and, with dBase, 0003.
        QCOMPARE(m_prompter->shown[1].details, messages[1].section(u'\n', 1));
    }
}

void TestExchangeWindow::exportTakesGridEditsButNeverSaves() {
    addCards(10);
    QVERIFY(openWindow());
    auto* grid = m_window->findChild<engine::GridView*>(u"dw_1"_s);
    // Model row 1 is the second card, 0002. The edit and the appended card exist only in the
    // export grid, so finding them in the file shows that the export writes the grid and does not
    // read the table again.
    QVERIFY(grid->model()->setData(grid->model()->index(1, kName), u"改过的名字"_s));
    m_window->exportStore().appendRecords({card(u"0099"_s, u"新名片"_s)});

    const QString path = QDir(m_db->dir()).filePath(u"out.txt"_s);
    m_prompter->fileChoices = {chosen(path)};
    click("cb_1");
    QCOMPARE(m_prompter->texts(), QStringList{u"文件保存成功!"_s});
    // The progress display was fed up to the last row.
    QCOMPARE(m_window->lastProgress().total, 11);
    QCOMPARE(m_window->lastProgress().done, 11);

    // Read back with the same columns the export wrote. On success the code is the number of rows,
    // and the appended card is the last, at index 10.
    const engine::formats::ReadResult back =
        engine::formats::importFile(path, exchange::dwSjdr().columns);
    QCOMPARE(back.code, 11);
    QCOMPARE(back.rows[1][kName], engine::Cell(u"改过的名字"_s));
    QCOMPARE(back.rows[10][0], engine::Cell(u"0099"_s));

    // The export grid's changes never reach the table, and leaving does not ask about them.
    m_prompter->clear();
    click("cb_2");
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_prompter->shown.isEmpty());
    QCOMPARE(m_db->column(u"SELECT name FROM mp WHERE code = '0002'"_s), QStringList{u"名片2"_s});
    QCOMPARE(storedCodes().size(), 10);
}

// Answers count the buttons from 1: Yes is 1, No is 2, Cancel is 3. Rows without a pending change
// carry 0, which is not used because no question is asked.
void TestExchangeWindow::exitButton_data() {
    QTest::addColumn<bool>("pending");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("duplicate"); // the save fails on a number already stored
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QStringList>("messages");

    const QString asked = u"数据未保存！是否存盘?"_s;
    QTest::newRow("nothing pending") << false << 0 << false << true << u"名片1"_s << QStringList();
    QTest::newRow("yes saves and closes")
        << true << 1 << false << true << u"新名字"_s << QStringList{asked, u"数据保存成功!"_s};
    // After Yes the window may close only if the save worked. Here the number is taken, so the
    // error follows the question, the window stays and the stored name is the old one.
    QTest::newRow("yes with a failing save stays")
        << true << 1 << true << false << u"名片1"_s
        << QStringList{asked, u"数据保存出错,请查明是否主键重复!"_s};
    QTest::newRow("no drops the changes")
        << true << 2 << false << true << u"名片1"_s << QStringList{asked};
    QTest::newRow("cancel stays") << true << 3 << false << false << u"名片1"_s
                                  << QStringList{asked};
}

void TestExchangeWindow::exitButton() {
    QFETCH(bool, pending);
    QFETCH(int, answer);
    QFETCH(bool, duplicate);
    QFETCH(bool, closed);
    QFETCH(QString, storedName);
    QFETCH(QStringList, messages);
    addCards(3);
    QVERIFY(openWindow());
    // Card 0002 is already stored, so inserting this row fails and takes the whole save with it,
    // including the edit made below.
    if (duplicate)
        m_window->importStore().appendRecords({card(code(2), u"重号"_s)});
    if (pending) {
        // Still in the editor when the button is clicked: the edit counts as a change.
        typeIntoImportGrid(0, kName, u"新名字"_s);
    }
    // A single answer is enough: the boxes after the question are plain messages.
    m_prompter->answers = {answer};
    click("cb_2");

    QCOMPARE(m_prompter->texts(), messages);
    if (!messages.isEmpty()) {
        const auto& question = m_prompter->shown[0];
        QCOMPARE(question.caption, u"退出"_s);
        QCOMPARE(question.icon, Icon::Question);
        QCOMPARE(question.buttons, platform::Buttons::YesNoCancel);
        QCOMPARE(question.defaultButton, 1);
    }
    QCOMPARE(!m_window->isVisible(), closed);
    QCOMPARE(m_db->column(u"SELECT name FROM mp WHERE code = '0001'"_s), QStringList{storedName});
    // Store item (1, 3) is the cell typed into as (0, 2). When the window stays open, the text
    // must have left the editor and still be in the store.
    if (!closed && pending)
        QCOMPARE(m_window->importStore().itemString(1, kName + 1), u"新名字"_s);
}

void TestExchangeWindow::escapeAndCloseBoxAskFirst_data() {
    QTest::addColumn<bool>("escape"); // or the close box
    QTest::addColumn<bool>("pending");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("stored");
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    // The named type matters: the column holds KeyboardModifiers, and a bare Qt::NoModifier would
    // be stored as the single-flag enum, which Qt Test rejects as a type mismatch.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Esc, nothing pending") << true << false << 0 << true << 3 << none;
    QTest::newRow("Esc, stay") << true << true << 3 << false << 3 << none;
    QTest::newRow("Esc, drop") << true << true << 2 << true << 3 << none;
    QTest::newRow("Shift+Esc, nothing pending")
        << true << false << 0 << true << 3 << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Esc, stay")
        << true << true << 3 << false << 3 << Qt::KeyboardModifiers(Qt::ControlModifier);
    // The pending change is one deleted row, so saving on the way out leaves 2 of the 3 cards.
    QTest::newRow("close box, save") << false << true << 1 << true << 2 << none;
    QTest::newRow("close box, stay") << false << true << 3 << false << 3 << none;
}

void TestExchangeWindow::escapeAndCloseBoxAskFirst() {
    QFETCH(bool, escape);
    QFETCH(bool, pending);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(int, stored);
    QFETCH(Qt::KeyboardModifiers, held);
    addCards(3);
    // Opened the way the program does it, as a window that owns itself. The QPointer turns null
    // when it is deleted. m_window stays empty here, so click() and label() cannot be used in this
    // test.
    QPointer<ExchangeWindow> window = ExchangeWindow::open(*m_ctx);
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    if (pending)
        window->importStore().deleteRow(1);
    m_prompter->answers = {answer};
    if (escape) // pressed in the grid, which leaves the key to the window
        QTest::keyClick(window->findChild<engine::GridView*>(u"dw_1"_s), Qt::Key_Escape, held);
    else
        window->close();
    if (pending) {
        // value(0) gives a default entry when nothing was shown, so a missing question fails the
        // comparison instead of reading past the end. The next line can then use the index.
        QCOMPARE(m_prompter->shown.value(0).text, u"数据未保存！是否存盘?"_s);
        QCOMPARE(m_prompter->shown[0].caption, u"退出"_s);
    } else {
        QVERIFY(m_prompter->shown.isEmpty());
    }
    if (closed) {
        // The deletion may come only once the event loop runs, so the check is repeated until the
        // pointer is null or the time is up.
        QTRY_VERIFY(window.isNull()); // an opened window deletes itself
    } else {
        QVERIFY(window->isVisible());
        // The rows that stay open all have a pending deletion, and refusing to leave must not lose
        // it.
        QCOMPARE(window->importStore().deletedCount(), 1);
        // A window that stayed open has not deleted itself, so the test has to.
        delete window.data();
    }
    QCOMPARE(storedCodes().size(), stored);
}

void TestExchangeWindow::aWindowThatCouldNotReadSaysSo_data() {
    QTest::addColumn<bool>("locked"); // or the table gone
    QTest::newRow("table gone") << false;
    // The locking case uses SQLite's own statement and connection option, so it is left out on
    // PostgreSQL.
    if (!testsupport::TestDatabase::onPostgres())
        QTest::newRow("file locked") << true;
}

void TestExchangeWindow::aWindowThatCouldNotReadSaysSo() {
    QFETCH(bool, locked);
    addCards(3);
    // Two extra connections: one for the window, one to hold the lock. Both end with this
    // function, which is why the window is released explicitly further down.
    engine::Transaction own;
    engine::Transaction locker;
    if (locked) {
        // The window's connection gives up at once instead of waiting out Qt's busy timeout.
        own.parameters = m_db->parameters();
        own.parameters.dbParm = u"QSQLITE_BUSY_TIMEOUT=0"_s;
        QVERIFY(own.connect());
        // Replaces the context from init() before the window is opened, so the window reads
        // through the connection that does not wait.
        m_ctx = std::make_unique<context::AppContext>(
            context::AppContext{own, *m_state, *m_prompter, *m_keys, QString()});
        locker.parameters = m_db->parameters();
        QVERIFY(locker.connect());
        // Started after the cards were added and before the window opens; the lock is held until
        // the ROLLBACK below.
        QVERIFY(QSqlQuery(locker.database()).exec(u"BEGIN EXCLUSIVE"_s));
    } else {
        QVERIFY(m_db->exec(u"DROP TABLE mp"_s));
    }
    QVERIFY(openWindow());
    QCOMPARE(m_prompter->shown.size(), 1);
    QCOMPARE(m_prompter->shown[0].icon, Icon::Stop);
    // Only the beginning is compared, as what follows it differs between a locked file and a
    // missing table.
    QVERIFY2(m_prompter->shown[0].text.startsWith(u"读取数据出错："_s),
             qPrintable(m_prompter->shown[0].text));
    // Neither page looks like an empty table, nor offers what would act on rows it lacks.
    QCOMPARE(label("st_2"), u"读取名片出错，不能导出"_s);
    QCOMPARE(label("st_1"), u"读取名片出错，不能导入"_s);
    // Export, delete, import and save are all switched off. With an empty grid taken for the real
    // table, an import or a save would act on a wrong picture of what is stored.
    for (const char* name : {"cb_1", "cb_5", "cb_3", "cb_4"})
        QVERIFY2(!m_window->findChild<QPushButton*>(QLatin1StringView(name))->isEnabled(), name);
    // Leaving must still work and must not ask, since an unread table has no pending changes: the
    // count of messages stays at one.
    click("cb_2");
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_prompter->shown.size(), 1);
    // Has to happen before own goes out of scope, because the window was built on that connection.
    m_window.reset();
    if (locked) {
        // Releases the lock, so that the test database's connection can read the table again and
        // show the three cards are still there.
        QVERIFY(QSqlQuery(locker.database()).exec(u"ROLLBACK"_s));
        QCOMPARE(storedCodes().size(), 3);
    }
}

void TestExchangeWindow::failingSaveKeepsEveryChange() {
    addCards(3);
    QVERIFY(openWindow());
    engine::DataStore& grid = m_window->importStore();
    // A deletion, a change and a new card that would all save, and one number already stored.
    grid.deleteRow(3);
    grid.setItem(1, kName + 1, u"改名"_s);
    grid.appendRecords({card(u"0100"_s, u"新人"_s), card(code(2), u"重号"_s)});
    click("cb_4");

    QCOMPARE(m_prompter->texts(), QStringList{u"数据保存出错,请查明是否主键重复!"_s});
    QCOMPARE(m_prompter->shown[0].caption, u"错误"_s);
    QCOMPARE(m_prompter->shown[0].icon, Icon::Stop);
    QCOMPARE(m_prompter->shown[0].details, u"编号 0002 已经有了，不能重复保存。"_s);
    QVERIFY(!m_prompter->shown[0].details.isEmpty());
    QVERIFY(m_window->isVisible());
    // The save is all or nothing: the deletion, the new name and card 0100 were valid, yet none of
    // them may be stored.
    QCOMPARE(storedCodes(), (QStringList{code(1), code(2), code(3)}));
    QCOMPARE(m_db->column(u"SELECT name FROM mp WHERE code = '0001'"_s), QStringList{u"名片1"_s});
    QCOMPARE(grid.deletedCount(), 1);
    // One changed card and two new ones make 3 modified rows, and 2 + 2 make 4 rows. These marks
    // must survive the failure, or a second save would have nothing to write.
    QCOMPARE(grid.modifiedCount(), 3);
    QCOMPARE(grid.rowCount(), 4);

    // Mended in the grid, the same changes save.
    grid.setItem(4, 1, u"0101"_s);
    m_prompter->clear();
    click("cb_4");
    QCOMPARE(m_prompter->texts(), QStringList{u"数据保存成功!"_s});
    QCOMPARE(m_prompter->shown[0].caption, u"提示"_s);
    QCOMPARE(storedCodes(), (QStringList{code(1), code(2), u"0100"_s, u"0101"_s}));
    QCOMPARE(grid.modifiedCount(), 0);
    QCOMPARE(grid.deletedCount(), 0);
    QVERIFY(m_window->isVisible());
}

void TestExchangeWindow::importDialogNotChosen_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Icon>("icon");
    // Unlike the export, which stays silent when no file is chosen, the import shows a message for
    // both a cancelled and a failed dialog.
    QTest::newRow("cancelled") << 0 << u"提示"_s << u"用户取消导入!"_s << Icon::Information;
    QTest::newRow("dialog failed") << -1 << u"出错"_s << u"用户导入出错!"_s << Icon::Stop;
}

void TestExchangeWindow::importDialogNotChosen() {
    QFETCH(int, status);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(Icon, icon);
    addCards(2);
    QVERIFY(openWindow());
    // Changing the store directly does not touch the label. That st_1 then shows 2 - 1 = 1 proves
    // the count is refreshed even after a cancelled import, while st_2 keeps 2.
    m_window->importStore().deleteRow(1); // the label is set again from the grid
    m_prompter->fileChoices = {{status, QString(), QString()}};
    click("cb_3");

    QCOMPARE(m_prompter->fileDialogs.size(), 1);
    const auto& dialog = m_prompter->fileDialogs.first();
    QVERIFY(!dialog.save);
    QCOMPARE(dialog.title, u"请选择需要导入的文件"_s);
    QCOMPARE(dialog.defaultExtension, u"dbf"_s);
    // Excel is offered for export but not here.
    QCOMPARE(dialog.filters, u"Dbase Files (*.dbf), *.dbf,Text Files (*.txt),*.txt"_s);
    QCOMPARE(m_prompter->shown.size(), 1);
    QCOMPARE(m_prompter->shown[0].caption, caption);
    QCOMPARE(m_prompter->shown[0].text, text);
    QCOMPARE(m_prompter->shown[0].icon, icon);
    QCOMPARE(label("st_1"), u"共1条数据"_s);
    QCOMPARE(label("st_2"), u"共2条数据"_s);
}

void TestExchangeWindow::importAddsToTheGridAndSaves() {
    addCards(10);
    QVERIFY(openWindow());
    const QString path =
        writeImportFile(u"new.txt"_s, {card(u"0101"_s, u"甲"_s), card(u"0102"_s, u"乙"_s),
                                       card(u"0103"_s, u"丙"_s)});
    m_prompter->fileChoices = {chosen(path)};
    click("cb_3");

    QCOMPARE(m_prompter->texts(), QStringList{u"用户导入成功!共3条数据。"_s});
    QCOMPARE(m_prompter->shown[0].caption, u"提示"_s);
    QCOMPARE(m_prompter->shown[0].icon, Icon::Information);
    QCOMPARE(label("st_1"), u"共13条数据"_s);
    QCOMPARE(label("st_2"), u"共10条数据"_s); // the export grid is a copy of its own
    QCOMPARE(m_window->exportStore().rowCount(), 10);
    QCOMPARE(m_window->findChild<engine::GridView*>(u"dw_2"_s)->model()->rowCount(), 13);
    QCOMPARE(storedCodes().size(), 10); // nothing written before the save

    // Forgets the messages recorded so far, so the next comparison sees just those of the save.
    m_prompter->clear();
    click("cb_4");
    QCOMPARE(m_prompter->texts(), QStringList{u"数据保存成功!"_s});
    QCOMPARE(storedCodes().size(), 13);
    QCOMPARE(m_db->column(u"SELECT name FROM mp WHERE code = '0102'"_s), QStringList{u"乙"_s});
}

void TestExchangeWindow::importNamesCardsAlreadyInTheFile() {
    addCards(2);
    QVERIFY(openWindow());
    // The number is new, so this is no key conflict. The match with stored card 0002 rests on the
    // name and the company alone.
    engine::Record again = card(u"0102"_s, u"名片2"_s);
    // The stored company is 丰禾公司, and the two still count as the same, so the comparison does not
    // take 有限 as a difference.
    again[1] = u"丰禾有限公司"_s;
    const QString path = writeImportFile(u"new.txt"_s, {card(u"0101"_s, u"甲"_s), again});
    m_prompter->fileChoices = {chosen(path)};
    click("cb_3");
    // A likely duplicate does not stop the import: both cards are counted, and the hint appears
    // only in the details of the success message.
    QCOMPARE(m_prompter->texts(), QStringList{u"用户导入成功!共2条数据。"_s});
    QCOMPARE(
        m_prompter->shown[0].details,
        u"可能与已有名片重复：\n第 2 张（名片2，丰禾有限公司）：与已有名片 0002 姓名相同，单位相同"_s);
}

void TestExchangeWindow::sameFileTwiceThenSaveWritesNothing() {
    addCards(2);
    QVERIFY(openWindow());
    const QString path =
        writeImportFile(u"new.txt"_s, {card(u"0101"_s, u"甲"_s), card(u"0102"_s, u"乙"_s)});
    // One choice for each of the two clicks, used in order.
    m_prompter->fileChoices = {chosen(path), chosen(path)};
    click("cb_3");
    click("cb_3");
    QCOMPARE(m_prompter->texts(),
             (QStringList{u"用户导入成功!共2条数据。"_s, u"用户导入成功!共2条数据。"_s}));
    // 2 stored and 2 + 2 imported cards. The import accepts numbers that are already in the grid;
    // it is the save that refuses them.
    QCOMPARE(label("st_1"), u"共6条数据"_s);

    m_prompter->clear();
    click("cb_4");
    QCOMPARE(m_prompter->texts(), QStringList{u"数据保存出错,请查明是否主键重复!"_s});
    // The first copy would have gone in before the second failed: rolled back as well.
    QCOMPARE(storedCodes(), (QStringList{code(1), code(2)}));
    QCOMPARE(m_window->importStore().modifiedCount(), 4);
}

void TestExchangeWindow::importErrorLeavesTheGridAsItWas_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("detailed");

    // The extension decides before the content does: this line would be too short as well, yet the
    // message is about the file type.
    QTest::newRow("unknown extension")
        << u"cards.csv"_s << QByteArray("0201\tx\n") << u"用户导入出错! 非TXT文件！"_s << false;
    QTest::newRow("empty text file")
        << u"empty.txt"_s << QByteArray() << u"用户导入出错! 空文件！"_s << false;
    // Second line: too few values. The reader names the line.
    QTest::newRow("short line") << u"short.txt"_s
                                << QByteArray("0201" + QByteArray(23, '\t') + "\n0202\tx\n")
                                << u"用户导入出错! 无效输入！"_s << true;
}

void TestExchangeWindow::importErrorLeavesTheGridAsItWas() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(bool, detailed);
    addCards(3);
    QVERIFY(openWindow());
    // The grid holds changes of its own already; an import that fails touches none of them.
    engine::DataStore& grid = m_window->importStore();
    // Deleting one of 3 cards and adding one leaves 3 rows, 1 deletion and 1 modified row, the
    // same counts that are checked after the failed import.
    grid.deleteRow(2);
    grid.appendRecords({card(u"0100"_s, u"新人"_s)});
    // A copy of the contents taken before the import, so the comparison covers the values and the
    // order of the rows as well as the counts.
    QList<engine::Record> before;
    for (int r = 1; r <= grid.rowCount(); ++r)
        before.append(grid.record(r));

    const QString path = QDir(m_db->dir()).filePath(fileName);
    {
        // The block closes the file, and so writes it out, before the import opens it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    m_prompter->fileChoices = {chosen(path)};
    click("cb_3");

    QCOMPARE(m_prompter->texts(), QStringList{message});
    QCOMPARE(m_prompter->shown[0].caption, u"提示"_s);
    QCOMPARE(m_prompter->shown[0].icon, Icon::Stop);
    if (detailed)
        QVERIFY(m_prompter->shown[0].details.contains(u'2'));
    QList<engine::Record> after;
    for (int r = 1; r <= grid.rowCount(); ++r)
        after.append(grid.record(r));
    QCOMPARE(after, before);
    QCOMPARE(grid.deletedCount(), 1);
    QCOMPARE(grid.modifiedCount(), 1);
    QCOMPARE(label("st_1"), u"共3条数据"_s);
}

void TestExchangeWindow::deleteImportSaveReplacesTheTable() {
    addCards(10);
    QVERIFY(openWindow());
    // Number 0002 is stored already and is reused on purpose: the save can succeed only if the old
    // cards are deleted before the new ones are inserted.
    QList<engine::Record> incoming = {card(code(2), u"换了人"_s), card(u"0201"_s, u"甲"_s),
                                      card(u"0202"_s, u"乙"_s)};
    incoming[1][5] = u"010-12345678"_s;
    incoming[2][15] = QString(); // the text file cannot tell empty from null: both null
    incoming[2][15].reset();
    const QString path = writeImportFile(u"new.txt"_s, incoming);

    click("cb_5");
    QVERIFY(m_prompter->shown.isEmpty());
    QCOMPARE(label("st_1"), u"共0条数据"_s);
    QCOMPARE(storedCodes().size(), 10); // nothing written until the save
    // The grid is empty, but the ten removed cards are remembered as deletions, which is what the
    // save needs to clear the table.
    QCOMPARE(m_window->importStore().deletedCount(), 10);

    m_prompter->fileChoices = {chosen(path)};
    click("cb_3");
    QCOMPARE(label("st_1"), u"共3条数据"_s);
    m_prompter->clear();
    click("cb_4");
    QCOMPARE(m_prompter->texts(), QStringList{u"数据保存成功!"_s});

    QCOMPARE(storedCodes(), (QStringList{code(2), u"0201"_s, u"0202"_s}));
    // A separate store reads the table afresh, so the check does not depend on what the window
    // still holds in memory.
    engine::DataStore check;
    check.setDefinition(&exchange::dwSjdr());
    check.setTransaction(&m_db->tx());
    QCOMPARE(check.retrieve(), 3);
    // Looks the row up by its number in column 1 rather than by position, so the order in which
    // the cards come back does not matter. The whole record is compared, nulls included.
    for (int r = 1; r <= 3; ++r)
        QCOMPARE(check.record(check.findText(1, *incoming[r - 1][0])), incoming[r - 1]);
}

void TestExchangeWindow::deleteOnEmptyGrid() {
    QVERIFY(openWindow());
    // With no rows there is nothing to mark as deleted, so no change is pending and the exit below
    // must not ask.
    click("cb_5");
    QCOMPARE(label("st_1"), u"共0条数据"_s);
    QVERIFY(m_prompter->shown.isEmpty());
    click("cb_2");
    QVERIFY(m_prompter->shown.isEmpty());
    QVERIFY(!m_window->isVisible());
}

void TestExchangeWindow::deleteThenExitAsks() {
    addCards(4);
    QVERIFY(openWindow());
    // Imported rows not saved yet are simply dropped by the delete.
    const QString path = writeImportFile(u"new.txt"_s, {card(u"0201"_s, u"甲"_s)});
    m_prompter->fileChoices = {chosen(path)};
    click("cb_3");
    click("cb_5");
    // 4 and not 5: the imported card was never stored, so it leaves no deletion behind, and no
    // modified row remains either.
    QCOMPARE(m_window->importStore().deletedCount(), 4);
    QCOMPARE(m_window->importStore().modifiedCount(), 0);

    m_prompter->clear();
    // Cancel first. The window and its four deletions must still be there for the second attempt,
    // which answers Yes and empties the table.
    m_prompter->answers = {3};
    click("cb_2");
    QCOMPARE(m_prompter->texts(), QStringList{u"数据未保存！是否存盘?"_s});
    QVERIFY(m_window->isVisible());

    m_prompter->clear();
    m_prompter->answers = {1};
    click("cb_2");
    QCOMPARE(m_prompter->texts(), (QStringList{u"数据未保存！是否存盘?"_s, u"数据保存成功!"_s}));
    QVERIFY(!m_window->isVisible());
    QVERIFY(storedCodes().isEmpty());
}

void TestExchangeWindow::emptyPinyinStaysEmpty() {
    QVERIFY(openWindow());
    // card() leaves both pinyin columns null although a name and a company are given. The import
    // must keep them so and not fill them in from the names.
    engine::Record incoming = card(u"0301"_s, u"欧阳娜娜"_s);
    const QString path = writeImportFile(u"new.txt"_s, {incoming});
    m_prompter->fileChoices = {chosen(path)};
    click("cb_3");
    QCOMPARE(m_window->importStore().rowCount(), 1);
    // Checked in the store before the save and in the table after it, since either step could fill
    // the value in. The column() helper shows a null as the text <null>.
    QVERIFY(m_window->importStore().isNull(1, kDwpy + 1));
    QVERIFY(m_window->importStore().isNull(1, kXmpy + 1));
    click("cb_4");
    QCOMPARE(m_db->column(u"SELECT dwpy FROM mp"_s), QStringList{u"<null>"_s});
    QCOMPARE(m_db->column(u"SELECT xmpy FROM mp"_s), QStringList{u"<null>"_s});
}

// Pictures of both pages for a look by eye; only when FHL_SHOT_DIR names a folder.
void TestExchangeWindow::screenshots() {
    // Without the variable the test is skipped, so an ordinary run writes no pictures.
    const QString dir = qEnvironmentVariable("FHL_SHOT_DIR");
    if (dir.isEmpty())
        QSKIP("FHL_SHOT_DIR not set");
    const QStringList names = {u"张伟"_s, u"王芳"_s, u"李娜"_s, u"刘洋"_s, u"陈静"_s};
    const QStringList companies = {u"丰禾科技有限公司"_s, u"东方贸易公司"_s, u"长江建材厂"_s,
                                   u"华北物流集团"_s, u"南山茶业"_s};
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(m_db->addCard(code(i + 1), {{u"name"_s, names[i]},
                                            {u"dwmc"_s, companies[i]},
                                            {u"zhic"_s, u"经理"_s},
                                            {u"bgdh"_s, u"010-6543210"_s + QString::number(i)}}));
    }
    QVERIFY(openWindow());
    const QString path = writeImportFile(u"new.txt"_s, {card(u"0101"_s, u"赵六"_s)});
    m_prompter->fileChoices = {chosen(path)};
    // The window opens on the export page, so this picture is taken before any click. Saving
    // fails, and the test with it, if the folder does not exist.
    QVERIFY(m_window->grab().save(dir + u"/drdc_export.png"));
    // Clicking the import button brings its page forward, so the second picture shows the import
    // grid with the five stored cards and the imported one.
    click("cb_3");
    QVERIFY(m_window->grab().save(dir + u"/drdc_import.png"));
}

// Supplies main() with an application object, which the widgets need. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestExchangeWindow)
#include "tst_exchangewindow.moc"
