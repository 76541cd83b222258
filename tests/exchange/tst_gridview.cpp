/*
 * Runs a GridView on a DataStore filled from a fresh test database and checks both directions:
 * what the store holds appears in the model and on screen, and what is typed into an editor
 * reaches the store and, after a save, the table. init() builds database, definition, store and
 * view before each test, and cleanup() takes the objects down again, so no test sees another's
 * edits. Model indexes count rows and columns from 0 while the store counts both from 1: at(1, 1)
 * and item (2, 2) are the same cell.
 */
#include "TestDatabase.h"
#include "engine/DataStore.h"
#include "engine/widgets/GridView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using engine::DataStore;
using engine::GridView;
using engine::RowStatus;

class TestGridView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void headingsAndRowsComeFromTheStore();
    void oddRowsAreGreen();
    void editingACellMarksTheRowChanged();
    void closingAnEditorOnANullCellKeepsItNull();
    void acceptTextCommitsAnOpenEditor();
    void cellEditsStayWithinTheColumnWidthInGbkBytes();
    void tabMovesThroughTheColumnsInOrder();
    void storeChangesReachTheGrid();
    void largeStoreStaysResponsive();
    void columnsAreAsWideAsTheirTextWithinTheirWidth();

private:
    QModelIndex at(int row0, int column0) const { return m_view->model()->index(row0, column0); }
    QLineEdit* openEditor(int row0, int column0);

    std::unique_ptr<testsupport::TestDatabase> m_db;
    engine::ViewDefinition m_def;
    std::unique_ptr<DataStore> m_store;
    std::unique_ptr<GridView> m_view;
};

void TestGridView::init() {
    m_db = std::make_unique<testsupport::TestDatabase>();
    QVERIFY(m_db->ok());
    // Only card 0001 gets a dwmc. The other two leave it null, and the tests for null cells and
    // for the painted background rely on those empty cells.
    QVERIFY(m_db->addCard(QStringLiteral("0001"),
                          {{QStringLiteral("name"), QStringLiteral("张三")},
                           {QStringLiteral("dwmc"), QStringLiteral("甲公司")}}));
    QVERIFY(
        m_db->addCard(QStringLiteral("0002"), {{QStringLiteral("name"), QStringLiteral("李四")}}));
    QVERIFY(
        m_db->addCard(QStringLiteral("0003"), {{QStringLiteral("name"), QStringLiteral("王五")}}));

    // One test object serves all the test methods, so the definition is emptied before it is
    // filled again.
    m_def = {};
    m_def.name = QStringLiteral("d_grid");
    m_def.table = QStringLiteral("mp");
    // The order here fixes the column numbers used throughout: code is model column 0, dwmc 1 and
    // name 2, or 1, 2 and 3 in the store. The numbers 8, 80 and 40 are widths in GBK bytes, in
    // which a hanzi takes two.
    m_def.columns = {{QStringLiteral("code"), 8, QStringLiteral("编号")},
                     {QStringLiteral("dwmc"), 80, QStringLiteral("单位名称")},
                     {QStringLiteral("name"), 40, QStringLiteral("姓名")}};
    m_def.updateTable = QStringLiteral("mp");
    m_def.keyColumns = {QStringLiteral("code")};

    m_store = std::make_unique<DataStore>();
    // The store gets the address of m_def, so the definition has to outlive it; that is why it is
    // a member and not a local.
    m_store->setDefinition(&m_def);
    m_store->setTransaction(&m_db->tx());
    QCOMPARE(m_store->retrieve(), 3);

    m_view = std::make_unique<GridView>();
    m_view->setStore(m_store.get());
    m_view->resize(600, 300);
    m_view->show();
    // Focus, editors and painting need a window that is really on screen, so no test starts before
    // it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestGridView::cleanup() {
    // Users go before what they use: the view was given a bare pointer to the store, and the store
    // one to the transaction inside the database object.
    m_view.reset();
    m_store.reset();
    m_db.reset();
}

// Opens the cell's editor as a user would and finds it through indexWidget(), which also returns
// open editors. The result is null when no editor opened or it is not a QLineEdit, so callers
// check it before use.
QLineEdit* TestGridView::openEditor(int row0, int column0) {
    m_view->setFocus();
    m_view->setCurrentIndex(at(row0, column0));
    m_view->edit(at(row0, column0));
    return qobject_cast<QLineEdit*>(m_view->indexWidget(at(row0, column0)));
}

void TestGridView::headingsAndRowsComeFromTheStore() {
    QAbstractItemModel* model = m_view->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 3);
    QStringList headings;
    for (int c = 0; c < 3; ++c)
        headings << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headings, (QStringList{u"编号"_s, u"单位名称"_s, u"姓名"_s}));
    QCOMPARE(model->data(at(0, 1)).toString(), u"甲公司"_s);
    QCOMPARE(model->data(at(2, 2)).toString(), u"王五"_s);
    QCOMPARE(model->data(at(1, 1)).toString(), QString()); // null shows as nothing
}

void TestGridView::oddRowsAreGreen() {
    // Odd is meant in the store's count from 1: store rows 1 and 3, which are model rows 0 and 2,
    // are green.
    const QColor green(180, 255, 200);
    QAbstractItemModel* model = m_view->model();
    QCOMPARE(model->data(at(0, 0), Qt::BackgroundRole).value<QColor>(), green);
    QCOMPARE(model->data(at(1, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    QCOMPARE(model->data(at(2, 2), Qt::BackgroundRole).value<QColor>(), green);

    // And the style really paints it: sample the empty 单位名称 cells of rows 2 and 3.
    const QImage image = m_view->viewport()->grab().toImage();
    // visualRect() is in logical pixels but the grabbed image is in device pixels, so the centre
    // is scaled: at a ratio of 2 the point (150, 45) is read at (300, 90). In a cell with text the
    // centre could hit a letter instead of the background.
    const QRect second = m_view->visualRect(at(1, 1));
    const QRect third = m_view->visualRect(at(2, 1));
    QCOMPARE(image.pixelColor(second.center() * image.devicePixelRatio()), QColor(Qt::white));
    QCOMPARE(image.pixelColor(third.center() * image.devicePixelRatio()), green);
}

void TestGridView::editingACellMarksTheRowChanged() {
    QLineEdit* editor = openEditor(1, 1);
    QVERIFY(editor);
    editor->insert(u"乙公司"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    // The commit after Return may come through the event loop, so this polls. Once it has passed,
    // the status checks below can read the store directly.
    QTRY_COMPARE(m_store->itemString(2, 2), u"乙公司"_s);
    QCOMPARE(m_store->rowStatus(2), RowStatus::DataModified);
    QCOMPARE(m_store->rowStatus(1), RowStatus::NotModified);
    QCOMPARE(m_store->modifiedCount(), 1);
}

void TestGridView::closingAnEditorOnANullCellKeepsItNull() {
    QLineEdit* editor = openEditor(1, 1);
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    // Waiting until the editor is gone makes sure that a commit, if there were one, has happened
    // before the cell is tested for null.
    QTRY_VERIFY(!m_view->indexWidget(at(1, 1)));
    QVERIFY(m_store->isNull(2, 2));
    QCOMPARE(m_store->modifiedCount(), 0);

    // Clearing a value is a change to the empty text, not to null.
    editor = openEditor(0, 1);
    QVERIFY(editor);
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    // Cell(QString()) holds a value, the empty text, while Cell() would be null. Comparing cells
    // keeps the two apart.
    QTRY_COMPARE(m_store->item(1, 2), engine::Cell(QString()));
    QCOMPARE(m_store->rowStatus(1), RowStatus::DataModified);
}

void TestGridView::acceptTextCommitsAnOpenEditor() {
    QLineEdit* editor = openEditor(2, 2);
    QVERIFY(editor);
    editor->selectAll();
    editor->insert(u"赵六"_s);
    // Until something commits it, the typed text lives in the editor alone and the store still
    // gives the old name.
    QCOMPARE(m_store->itemString(3, 3), u"王五"_s);

    // The call goes to the store, not the view, yet it must fetch the text from the open editor.
    // It must also leave that editor open, since the same pointer is used again below.
    m_store->acceptText();
    QCOMPARE(m_store->itemString(3, 3), u"赵六"_s);
    QCOMPARE(m_store->rowStatus(3), RowStatus::DataModified);

    // The save asks for the edit in progress as well, so the typed text reaches the table.
    editor->setText(u"钱七"_s);
    QVERIFY(engine::saveView(*m_store, m_db->tx()));
    QCOMPARE(m_db->column(u"SELECT name FROM mp WHERE code = '0003'"_s), QStringList{u"钱七"_s});
}

void TestGridView::cellEditsStayWithinTheColumnWidthInGbkBytes() {
    // code holds 8 bytes: eight digits, or four hanzi.
    QLineEdit* editor = openEditor(0, 0);
    QVERIFY(editor);
    editor->selectAll();
    // The ninth digit would be byte 9 of 8 and is refused. Further down, five hanzi come as one
    // commit string of 10 bytes and are cut to the four that fit, not refused as a whole.
    QTest::keyClicks(editor, u"123456789"_s);
    QCOMPARE(editor->text(), u"12345678"_s);
    editor->selectAll();
    QInputMethodEvent typed; // how an input method hands over hanzi
    typed.setCommitString(u"一二三四五"_s);
    QApplication::sendEvent(editor, &typed);
    QCOMPARE(editor->text(), u"一二三四"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(m_store->itemString(1, 1), u"一二三四"_s);

    // A value stored too long by another program opens whole and may be shortened.
    const QString longName(30, u'长');
    // Thirty hanzi are 60 bytes in a column of 40. After one Backspace 58 are left, still too
    // many, so removing text is allowed while adding even a single x is not.
    m_store->setItem(2, 3, longName);
    editor = openEditor(1, 2);
    QCOMPARE(editor->text(), longName);
    // End drops any selection, so that Backspace removes the last character and not the whole
    // text.
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(editor->text(), QString(29, u'长'));
    QTest::keyClicks(editor, u"x"_s);
    QCOMPARE(editor->text(), QString(29, u'长'));
}

void TestGridView::tabMovesThroughTheColumnsInOrder() {
    m_view->setFocus();
    m_view->setCurrentIndex(at(0, 0));
    QList<QPair<int, int>> visited;
    // Four tabs from the first cell cross the end of a row: after (0, 2) comes (1, 0), not (0, 0).
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(m_view.get(), Qt::Key_Tab);
        visited.append({m_view->currentIndex().row(), m_view->currentIndex().column()});
    }
    QCOMPARE(visited, (QList<QPair<int, int>>{{0, 1}, {0, 2}, {1, 0}, {1, 1}}));
    // The store's current row follows the view: model row 1 is store row 2.
    QCOMPARE(m_store->currentRow(), 2);

    // Tab in an open editor hands the text over and goes on to the next column.
    QLineEdit* editor = openEditor(0, 1);
    QVERIFY(editor);
    editor->setText(u"丙公司"_s);
    QTest::keyClick(editor, Qt::Key_Tab);
    // Checked without waiting: with Tab the text has to be in the store by the time the key has
    // been handled.
    QCOMPARE(m_store->itemString(1, 2), u"丙公司"_s);
    QCOMPARE(m_view->currentIndex(), at(0, 2));
}

void TestGridView::storeChangesReachTheGrid() {
    m_store->appendRecords({{u"0004"_s, u"丁公司"_s, u"孙八"_s}});
    QCOMPARE(m_view->model()->rowCount(), 4);
    QCOMPARE(m_view->model()->data(at(3, 2)).toString(), u"孙八"_s);

    m_store->setItem(4, 3, u"周九"_s);
    QCOMPARE(m_view->model()->data(at(3, 2)).toString(), u"周九"_s);

    QSignalSpy resets(m_view->model(), &QAbstractItemModel::modelReset);
    {
        // While a Batch lives, the model holds back its reset; leaving the inner scope sends one
        // for all four deletions. The braces are therefore part of the test.
        GridView::Batch batch(*m_view);
        // Going from the last row to the first keeps the numbers of the rows still to be deleted
        // valid.
        for (int row = m_store->rowCount(); row >= 1; --row)
            m_store->deleteRow(row);
        QCOMPARE(resets.count(), 0);
    }
    QCOMPARE(resets.count(), 1);
    QCOMPARE(m_view->model()->rowCount(), 0);
}

void TestGridView::largeStoreStaysResponsive() {
    QList<engine::Record> records;
    constexpr int kRows = 100000;
    records.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        records.append({QString::number(10000 + i), u"某某公司"_s, u"某人"_s});
    QElapsedTimer timer;
    // The clock starts after the records are built, so only the work of store and grid is
    // measured.
    timer.start();
    m_store->appendRecords(records);
    m_view->scrollToBottom();
    // Three cards from init() come first, so the last model row is 100002, and its code is 10000 +
    // 99999 = 109999.
    m_view->setCurrentIndex(at(kRows + 2, 2));
    // repaint() paints at once, where update() would only queue it, so the painting counts in the
    // time.
    m_view->viewport()->repaint();
    QCOMPARE(m_view->model()->rowCount(), kRows + 3);
    QCOMPARE(m_view->model()->data(at(kRows + 2, 0)).toString(),
             QString::number(10000 + kRows - 1));
    // Generous: reading every row up front or sizing rows to their contents takes far longer.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

void TestGridView::columnsAreAsWideAsTheirTextWithinTheirWidth() {
    const QString longName = u"中国杭州西湖区文三路云栖信息技术有限公司驻上海办事处"_s;
    QVERIFY(m_db->addCard(u"0004"_s, {{u"dwmc"_s, longName}, {u"yzbm"_s, u"310012-0000-0000"_s}}));
    engine::ViewDefinition def = m_def;
    // The columns differ from those of init(): column 2 is now zhic, which no card fills, and
    // column 3 is yzbm, whose stored text has 16 characters for a width of 10. The long name is 26
    // hanzi, 52 bytes, and so within the 80 of dwmc.
    def.columns = {{u"code"_s, 8, u"编号"_s},
                   {u"dwmc"_s, 80, u"单位名称"_s},
                   {u"zhic"_s, 20, u"职务"_s},
                   {u"yzbm"_s, 10, u"邮编"_s}};
    m_store->setDefinition(&def);
    m_store->setTransaction(&m_db->tx());
    QCOMPARE(m_store->retrieve(), 4);
    const QFontMetrics cells(m_view->font());
    const QFontMetrics heading(m_view->horizontalHeader()->font());
    const auto width = [&](int column) { return m_view->columnWidth(column); };
    // A long company name is not cut.
    QVERIFY(width(1) > cells.horizontalAdvance(longName));
    // An empty column takes no more room than its heading needs.
    QVERIFY(width(2) >= heading.horizontalAdvance(u"职务"_s));
    // Three digits' worth of room is allowed for margins around the heading.
    QVERIFY(width(2) < heading.horizontalAdvance(u"职务"_s) + 3 * cells.horizontalAdvance(u'0'));
    // Text over the column's width (stored by another program) does not widen it further
    // than ten bytes' worth.
    QVERIFY(width(3) < cells.horizontalAdvance(u"310012-0000-0000"_s));
    // A tenth is allowed off, so the check does not hang on the exact way the width is measured.
    QVERIFY(width(3) >= cells.horizontalAdvance(u"0123456789"_s) * 9 / 10);
    // Narrower text after another retrieval: the grid fits again.
    m_db->exec(u"DELETE FROM mp WHERE code = '0004'"_s);
    QCOMPARE(m_store->retrieve(), 3);
    // With card 0004 gone the longest dwmc is 甲公司, so the column must shrink as well as grow on a
    // retrieval.
    QVERIFY(width(1) < cells.horizontalAdvance(longName) / 2);
    QVERIFY(width(1) > cells.horizontalAdvance(u"甲公司"_s));
}

QTEST_MAIN(TestGridView)
#include "tst_gridview.moc"
