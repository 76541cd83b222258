/*
 * Drives the card manager window with simulated keys, clicks and input-method events over a test
 * database, and checks both what the window shows and what table mp holds. A test builds its own
 * Manager, which fills the database, opens the window on it and waits for the first load; then it
 * chooses cards, acts, and compares. Writes reach the database at once but the list catches up
 * later, so waitLoaded() stands between an action and a look at the list. Questions and file
 * choices are scripted in the prompter beforehand. Changes by others are played through a second
 * connection to the same database or through the command line tool.
 */
#include "TestDatabase.h"
#include "UserFolders.h"
#include "cli/Commands.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "data/CardExtras.h"
#include "data/SchemaVersion.h"
#include "manager/CardForm.h"
#include "manager/ManagerWindow.h"
#include "manager/RecordView.h"
#include "manager/Sidebar.h"
#include "manager/TagDialog.h"
#include "platform/keys.h"
#include "platform/prompter.h"

#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Four cards on a card file at the current version, the window open on them.
struct Manager {
    // The order of the members matters: ctx is built from db, state, prompter and keys, so they
    // must be declared before it.
    testsupport::TestDatabase db;
    context::AppState state;
    platform::ScriptedPrompter prompter;
    platform::KeyState keys;
    context::AppContext ctx{db.tx(), state, prompter, keys, u"pb.ini"_s};
    // Declared last, so it is destroyed first, while the context and the database it works on
    // still exist. It is filled late in the constructor, once the cards are there.
    std::unique_ptr<manager::ManagerWindow> w;

    // The SQL in before runs after the cards are added and before the window opens, so the first
    // load already sees its effect. An UPDATE passed here gives a card one row of history, and a
    // DELETE puts a card in the bin, without any action in the window.
    explicit Manager(const QString& before = {}) {
        QString why;
        // A failed upgrade only prints a warning and the test goes on, so look for this message
        // first when later comparisons fail without a clear cause.
        if (data::upgradeCardFile(db.tx(), &why) != data::UpgradeResult::Upgraded)
            qWarning("upgrade: %s", qPrintable(why));
        // Pinyin for just the hanzi whose initials the tests derive: 王明 gives wang and ming, so
        // wm; 北京饭店 gives bei, jing, fan and dian, so bjfd. A test that derives initials from other
        // hanzi needs their rows here too.
        db.exec(u"INSERT INTO pyb (xh, hn, py) VALUES ('1', '王', 'wang');"
                u"INSERT INTO pyb (xh, hn, py) VALUES ('2', '北', 'bei');"
                u"INSERT INTO pyb (xh, hn, py) VALUES ('3', '京', 'jing');"
                u"INSERT INTO pyb (xh, hn, py) VALUES ('4', '饭', 'fan');"
                u"INSERT INTO pyb (xh, hn, py) VALUES ('5', '店', 'dian');"
                u"INSERT INTO pyb (xh, hn, py) VALUES ('6', '明', 'ming')"_s);
        // The expected lists of the tests rest on what these cards share: 杭州 and the digits 5622
        // are in the first and third, 商业 in the second and fourth. The highest number is 10000004,
        // so a new card is expected to get 10000005.
        db.addCard(u"10000001"_s, {{u"name"_s, u"张三"_s},
                                   {u"xmpy"_s, u"zs"_s},
                                   {u"dwmc"_s, u"杭州西湖茶叶有限公司"_s},
                                   {u"yddh"_s, u"130 5201 5622"_s},
                                   {u"mail"_s, u"zhangsan@xihutea.example"_s},
                                   {u"hyfl"_s, u"农业"_s}});
        db.addCard(u"10000002"_s, {{u"name"_s, u"李四"_s},
                                   {u"xmpy"_s, u"ls"_s},
                                   {u"dwmc"_s, u"北京饭店"_s},
                                   {u"bgdh"_s, u"010-65122345"_s},
                                   {u"hyfl"_s, u"商业"_s}});
        db.addCard(u"10000003"_s, {{u"name"_s, u"王五"_s},
                                   {u"dwmc"_s, u"杭州电子厂"_s},
                                   {u"jtdh"_s, u"0571-87965622"_s},
                                   {u"hyfl"_s, u"电子"_s}});
        db.addCard(u"10000004"_s,
                   {{u"name"_s, u"阿明"_s}, {u"dwmc"_s, u"上海书店"_s}, {u"hyfl"_s, u"商业"_s}});
        if (!before.isEmpty())
            db.exec(before);
        w = std::make_unique<manager::ManagerWindow>(ctx);
        w->open();
        w->activateWindow();
        // Key clicks and shortcuts depend on the window being active, so this must come before any
        // test sends a key.
        if (!QTest::qWaitForWindowActive(w.get()))
            qWarning("the window is not active: its keys will not work");
        // The result is dropped here: after a timeout the test starts on an unfinished list and
        // fails at its first comparison of the cards.
        waitLoaded();
    }
    // Runs the event loop in short waits, so the load can make progress, for at most 10 seconds.
    // Returns true at once when nothing is loading. The answer is read from the window again at
    // the end, so a load that finishes just at the deadline still counts.
    bool waitLoaded() {
        QDeadlineTimer deadline(10000);
        while (w->loading() && !deadline.hasExpired())
            QTest::qWait(5);
        return !w->loading();
    }
    QLineEdit* search() { return w->findChild<QLineEdit*>(u"search"_s); }
    QTableView* list() { return w->findChild<QTableView*>(u"cardList"_s); }
    manager::Sidebar* sidebar() { return w->findChild<manager::Sidebar*>(); }
    manager::RecordView* record() { return w->findChild<manager::RecordView*>(); }
    // The codes in the order of the list's rows, after sidebar, search and sorting; cards() below
    // tells what is stored instead, by code.
    QStringList shown() { return w->shownCodes(); }
    QStringList cards() { return db.column(u"SELECT code FROM mp ORDER BY code"_s); }
    // Reads the stored value past the window. The answer <gone> means that no such card is in mp,
    // which keeps a missing card apart from an empty value. Both arguments are pasted into the SQL
    // as they are, so pass plain column names and codes only.
    QString cell(const QString& code, const QString& column) {
        const QStringList v =
            db.column(u"SELECT "_s + column + u" FROM mp WHERE code = '"_s + code + u"'"_s);
        return v.isEmpty() ? u"<gone>"_s : v.first();
    }
    // Chooses these cards in the list, the first one current.
    void choose(const QStringList& codes) {
        // Clearing first lets an empty list of codes mean that nothing is chosen.
        list()->clearSelection();
        bool first = true;
        // Goes by rows, so the order of the codes passed has no effect, and codes the list does
        // not show are passed over. With the rows 4 2 3 1, choosing 1 and 2 selects the row of 2
        // first. Row r must stand for the same card in the model and in shownCodes().
        for (int r = 0; r < list()->model()->rowCount(); ++r) {
            if (!codes.contains(w->shownCodes()[r]))
                continue;
            const QModelIndex index = list()->model()->index(r, 0);
            // The first match replaces the old selection and the later ones add to it; Rows widens
            // the single index of column 0 to the whole row.
            list()->selectionModel()->setCurrentIndex(
                index, (first ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                           QItemSelectionModel::Rows);
            first = false;
        }
    }
    // The focus is set first because it decides what a key means: Delete in the list deletes
    // cards, Delete in the search box does not.
    void key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        target->setFocus();
        QTest::keyClick(target, k, mods);
    }
    // Text as an input method sends it: a preedit that must not count, then the commit.
    static void commitTo(QWidget* target, const QString& text) {
        // Both events are delivered before this returns, so the caller can compare at once. The
        // preedit differs from the committed text on purpose: if it were taken as typed, the text
        // and the cards found would both be wrong.
        QInputMethodEvent preedit(u"hangzhou"_s, {});
        QCoreApplication::sendEvent(target, &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(target, &commit);
    }
    void commit(const QString& text) { commitTo(search(), text); }
    // The value stays empty for kinds that stand alone, such as All, Bin and RecentlyChanged;
    // Industry and Tag need it to say which one.
    bool chooseInSidebar(manager::Filter::Kind kind, const QString& value = {}) {
        return sidebar()->choose({kind, value});
    }
    // Null while the window has no form, so the tests check it before use.
    manager::CardForm* form() { return w->findChild<manager::CardForm*>(); }
};

// For comparisons where the order of the codes does not matter. It takes a copy, so the caller's
// list keeps its order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared. A slot whose name ends
// in _data is not a test: it fills the rows for the test of the same name, which then runs once
// per row and reads them with QFETCH.
class TestManagerWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all the tests, so the user folders are in place before the first window
    // opens.
    void initTestCase() {
        FHL_REQUIRE_DATABASE();
        testsupport::useOwnUserFolders();
    }

    void opensWithItsMenusAndEveryCard() {
        Manager m;
        QVERIFY(m.w->windowTitle().contains(u"名片管理"));
        for (const char* name :
             {"menu_file", "menu_edit", "menu_view", "menu_card", "menu_tools", "menu_help"})
            QVERIFY2(m.w->menuBar()->findChild<QMenu*>(QString::fromLatin1(name)), name);
        // With no sorting asked for, the cards come by number.
        QCOMPARE(m.shown(),
                 (QStringList{u"10000001"_s, u"10000002"_s, u"10000003"_s, u"10000004"_s}));
        // Every control a screen reader meets has a name.
        for (QWidget* child : m.w->findChildren<QWidget*>()) {
            // Looks only at visible widgets that can take the focus. Direct children of a scroll
            // area, such as its viewport, are parts of that control and are left out. The test for
            // a parent must come before the parent is used.
            if (child->isVisible() && child->focusPolicy() != Qt::NoFocus &&
                !child->inherits("QScrollBar") && child->parentWidget() &&
                !child->parentWidget()->inherits("QAbstractScrollArea"))
                QVERIFY2(!child->accessibleName().isEmpty() || child->inherits("QToolButton") ||
                             child->inherits("QHeaderView"),
                         child->metaObject()->className());
        }
    }

    // The keyboard alone: find, go to the list, choose a card, open it, leave it.
    void usableWithTheKeyboardAlone() {
        Manager m;
        m.key(m.w.get(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(m.search(), u"5622"_s);
        // The Tab goes to whatever has the focus, not to a named widget, so the order search,
        // sidebar, list is itself under test.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m.sidebar());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m.list());
        // The search leaves two rows, 10000001 and 10000003, so after two Downs the second one is
        // chosen and the record pane has followed it.
        QTest::keyClick(m.list(), Qt::Key_Down);
        QTest::keyClick(m.list(), Qt::Key_Down);
        QCOMPARE(m.w->selectedCodes(), QStringList{u"10000003"_s});
        QCOMPARE(m.record()->code(), u"10000003"_s);
        QTest::keyClick(m.list(), Qt::Key_Return);
        manager::CardForm* form = m.form();
        QVERIFY(form);
        QCOMPARE(form->code(), u"10000003"_s);
        QTest::keyClick(form, Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    }

    // Each keystroke or commit of an input method narrows the list at once.
    void findsAsYouType_data() {
        // The column codes holds the cards expected, in the order of the list; inputMethod chooses
        // between a commit and single keystrokes.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("inputMethod");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("part of a company, committed")
            << u"杭州"_s << true << QStringList{u"10000001"_s, u"10000003"_s};
        QTest::newRow("initials of a name, typed")
            << u"zs"_s << false << QStringList{u"10000001"_s};
        // Two different phone fields match: 130 5201 5622 of the first card and 0571-87965622 of
        // the third.
        QTest::newRow("last digits of a phone")
            << u"5622"_s << false << QStringList{u"10000001"_s, u"10000003"_s};
        // The phone is stored as 130 5201 5622, so the typed digits match only when its blanks are
        // ignored.
        QTest::newRow("digits across the blanks")
            << u"52015622"_s << false << QStringList{u"10000001"_s};
        // The address is stored in small letters; the capitals here check that case does not
        // matter.
        QTest::newRow("part of an e-mail") << u"XIHUTEA"_s << false << QStringList{u"10000001"_s};
        QTest::newRow("nothing like it") << u"qqq"_s << false << QStringList{};
    }
    void findsAsYouType() {
        QFETCH(QString, typed);
        QFETCH(bool, inputMethod);
        QFETCH(QStringList, codes);
        Manager m;
        m.key(m.w.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), m.search());
        if (inputMethod) {
            m.commit(typed);
        } else {
            QTest::keyClicks(m.search(), typed);
        }
        // Also proves that nothing of the preedit stayed in the box.
        QCOMPARE(m.search()->text(), typed);
        // Compared without a wait: the list has to be narrowed by the time the keystroke or commit
        // has been handled, not by a later load.
        QCOMPARE(m.shown(), codes);
        m.search()->clear();
        QCOMPARE(m.shown().size(), 4);
    }

    // Further phones and e-mails are searched as the card's own.
    void findsByTheFurtherData() {
        Manager m;
        testsupport::TestDatabase* db = &m.db;
        data::CardExtras more;
        more.phones = {{u"cell"_s, u"+86 139-0000-1111"_s}};
        more.emails = {{u"home"_s, u"ming@home.example"_s}};
        QString why;
        // The extras are written straight to the database inside a transaction of their own, and
        // the window is not told, hence reloadCards() below.
        QVERIFY(db->tx().begin());
        QVERIFY2(data::writeExtras(db->tx(), u"10000004"_s, more, &why), qPrintable(why));
        QVERIFY(db->tx().commit());
        // A card stored without initials is found by them too.
        QVERIFY(db->addCard(u"10000009"_s, {{u"name"_s, u"王明"_s}, {u"dwmc"_s, u"北京饭店"_s}}));
        m.w->reloadCards();
        QVERIFY(m.waitLoaded());
        // The phone is stored as +86 139-0000-1111, so this match runs across a hyphen.
        QTest::keyClicks(m.search(), u"00001111"_s);
        QCOMPARE(m.shown(), QStringList{u"10000004"_s});
        m.search()->setText(u"ming@home"_s);
        QCOMPARE(m.shown(), QStringList{u"10000004"_s});
        // No initials were given for this card, so wm can only come from the hanzi of its name by
        // way of the pinyin table.
        m.search()->setText(u"wm"_s);
        QCOMPARE(m.shown(), QStringList{u"10000009"_s});
        // Neither of the two cards was given initials of its company, so both are found by those
        // derived from 北京饭店.
        m.search()->setText(u"bjfd"_s);
        QCOMPARE(m.shown(), (QStringList{u"10000002"_s, u"10000009"_s}));
    }

    void sortsByAColumnInTheProgramsOrder() {
        Manager m;
        QHeaderView* header = m.list()->horizontalHeader();
        const int nameColumn = 0;
        // A point just inside the column's left edge and halfway down the header, in the
        // coordinates of the header's viewport, which is the widget that gets the click.
        const QPoint at(header->sectionViewportPosition(nameColumn) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        // 阿明 李四 王五 张三: by pinyin, as GBK orders its hanzi.
        QCOMPARE(m.shown(),
                 (QStringList{u"10000004"_s, u"10000002"_s, u"10000003"_s, u"10000001"_s}));
        m.choose({u"10000002"_s, u"10000003"_s, u"10000004"_s, u"10000001"_s});
        // A second click on the same column turns the order round.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(m.shown(),
                 (QStringList{u"10000001"_s, u"10000003"_s, u"10000002"_s, u"10000004"_s}));
        // The chosen cards stay chosen whole, whichever way the list is sorted.
        QCOMPARE(m.list()->selectionModel()->selectedIndexes().size(),
                 4 * m.list()->model()->columnCount());
        // A search keeps the order, and the chosen card it shows.
        m.choose({u"10000002"_s, u"10000003"_s});
        m.commit(u"杭州"_s);
        QCOMPARE(m.shown(), (QStringList{u"10000001"_s, u"10000003"_s}));
        // 10000002 is of 北京饭店, so the search hides it and it leaves the selection; 10000003 is
        // still shown and stays chosen.
        QCOMPARE(m.w->selectedCodes(), QStringList{u"10000003"_s});
    }

    void theSidebarNarrowsTheList() {
        // Prepares both special entries: the UPDATE makes 10000003 the one recently changed card,
        // and the card inserted and deleted again is known only to the bin. The four cards just
        // added do not count as changed.
        Manager m(u"UPDATE mp SET zhic = '经理' WHERE code = '10000003';"
                  u"INSERT INTO mp (code, name) VALUES ('10000005', '走了');"
                  u"DELETE FROM mp WHERE code = '10000005'"_s);
        using K = manager::Filter::Kind;
        QVERIFY(m.chooseInSidebar(K::Industry, u"商业"_s));
        QCOMPARE(m.shown(), (QStringList{u"10000002"_s, u"10000004"_s}));
        // Search and sidebar work together: 商业 leaves the second and fourth card, and 北京 keeps
        // only the second of them.
        m.commit(u"北京"_s);
        QCOMPARE(m.shown(), QStringList{u"10000002"_s});
        m.search()->clear();
        QVERIFY(m.chooseInSidebar(K::RecentlyChanged));
        QCOMPARE(m.shown(), QStringList{u"10000003"_s});
        QVERIFY(m.chooseInSidebar(K::Bin));
        QCOMPARE(m.shown(), QStringList{u"10000005"_s});
        QVERIFY(m.chooseInSidebar(K::All));
        QCOMPARE(m.shown().size(), 4);
        // The entries tell their counts.
        QStringList texts;
        // The numbers follow from the cards: two in 商业, one in the bin, and four in all, since the
        // deleted card is not counted among them.
        for (QTreeWidgetItemIterator it(m.sidebar()); *it; ++it)
            texts << (*it)->text(0);
        QVERIFY2(texts.contains(u"商业 (2)"_s), qPrintable(texts.join(u',')));
        QVERIFY(texts.contains(u"回收站 (1)"_s));
        QVERIFY(texts.contains(u"全部名片 (4)"_s));
    }

    void showsTheWholeRecordOfTheChosenCard() {
        Manager m(u"UPDATE mp SET dwmc = '杭州西湖茶叶公司' WHERE code = '10000001'"_s);
        m.choose({u"10000001"_s});
        QCOMPARE(m.record()->code(), u"10000001"_s);
        // A pixmap that is not null shows only that a code was drawn; its content is not checked
        // here.
        QVERIFY(!m.record()->findChild<QLabel*>(u"qrCode"_s)->pixmap().isNull());
        auto* history = m.record()->findChild<QTreeWidget*>(u"history"_s);
        // One change before the window opened makes one row. Its column 3 names the field with the
        // old and the new value.
        QCOMPARE(history->topLevelItemCount(), 1);
        QCOMPARE(history->topLevelItem(0)->text(3),
                 u"单位名称：杭州西湖茶叶有限公司 → 杭州西湖茶叶公司"_s);
    }

    void aVersionIsBroughtBack() {
        Manager m(u"UPDATE mp SET name = '张三丰' WHERE code = '10000001'"_s);
        m.choose({u"10000001"_s});
        auto* history = m.record()->findChild<QTreeWidget*>(u"history"_s);
        auto* restore = m.record()->findChild<QPushButton*>(u"restoreVersion"_s);
        // There is nothing to bring back until a version is chosen in the history.
        QVERIFY(!restore->isEnabled());
        history->setCurrentItem(history->topLevelItem(0));
        // The answer must be ready before the click, because the question is asked while the click
        // is handled. Here 1 agrees; the test of the bin uses 2 for no.
        m.prompter.answers = {1};
        QTest::mouseClick(restore, Qt::LeftButton);
        QCOMPARE(m.cell(u"10000001"_s, u"name"_s), u"张三"_s);
        QVERIFY(m.waitLoaded());
        // The content replaced is itself a version now, and the card stays chosen.
        QCOMPARE(m.record()->code(), u"10000001"_s);
        // The first row came from the UPDATE and the second from bringing the version back. The
        // history widget found earlier is still valid, as the reload fills it again and does not
        // replace it.
        QCOMPARE(history->topLevelItemCount(), 2);
        QCOMPARE(m.w->selectedCodes(), QStringList{u"10000001"_s});
    }

    void deleteGoesToTheBinAndBackWithUndo() {
        Manager m;
        m.choose({u"10000001"_s, u"10000003"_s});
        // Delete in the sidebar or the search box is not a delete of the cards.
        m.key(m.sidebar(), Qt::Key_Delete);
        m.key(m.search(), Qt::Key_Delete);
        QCOMPARE(m.cards().size(), 4);
        m.key(m.list(), Qt::Key_Delete);
        // The table is compared before waitLoaded() and the list after it: the delete is stored at
        // once, while the list needs its load.
        QCOMPARE(m.cards(), (QStringList{u"10000002"_s, u"10000004"_s}));
        QVERIFY(m.waitLoaded());
        QCOMPARE(m.shown(), (QStringList{u"10000002"_s, u"10000004"_s}));
        m.key(m.list(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m.cards().size(), 4);
        QVERIFY(m.waitLoaded());
        QCOMPARE(m.shown().size(), 4);
        // The undo chooses the cards it brought back; their order is not part of the check, so it
        // is sorted away.
        QCOMPARE(sorted(m.w->selectedCodes()), (QStringList{u"10000001"_s, u"10000003"_s}));
        // Nothing more to undo.
        m.key(m.list(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m.cards().size(), 4);
    }

    // Each Ctrl+Z takes back the step before the one it undid last, not that one again.
    void undoGoesBackOneStepAtATime() {
        Manager m;
        // Two separate deletes make two steps to undo. The wait between them lets the second
        // choice work on the list without the first card.
        for (const QString& code : {u"10000001"_s, u"10000003"_s}) {
            m.choose({code});
            m.key(m.list(), Qt::Key_Delete);
            QVERIFY(m.waitLoaded());
        }
        QCOMPARE(m.cards(), (QStringList{u"10000002"_s, u"10000004"_s}));
        // The card deleted last, 10000003, comes back first, then 10000001. If the undo counted as
        // a new step of its own, the second Ctrl+Z would delete 10000003 again.
        const QList<QStringList> afterEachUndo = {
            {u"10000002"_s, u"10000003"_s, u"10000004"_s},
            {u"10000001"_s, u"10000002"_s, u"10000003"_s, u"10000004"_s},
        };
        for (const QStringList& cards : afterEachUndo) {
            m.key(m.list(), Qt::Key_Z, Qt::ControlModifier);
            QVERIFY(m.waitLoaded());
            QCOMPARE(m.cards(), cards);
        }
        // The undos asked nothing and reported nothing, and with no step left the action is
        // disabled.
        QVERIFY(m.prompter.shown.isEmpty());
        QVERIFY(!m.w->findChild<QAction*>(u"act_undo"_s)->isEnabled());
    }

    void restoredFromTheBin() {
        Manager m;
        m.choose({u"10000002"_s});
        m.key(m.list(), Qt::Key_Delete);
        QVERIFY(m.waitLoaded());
        QVERIFY(m.chooseInSidebar(manager::Filter::Kind::Bin));
        QCOMPARE(m.shown(), QStringList{u"10000002"_s});
        m.choose({u"10000002"_s});
        QVERIFY(m.record()->findChild<QLabel*>(u"recordState"_s)->text().contains(u"回收站"));
        m.key(m.list(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(m.cell(u"10000002"_s, u"dwmc"_s), u"北京饭店"_s);
        QVERIFY(m.waitLoaded());
        // The sidebar still stands on the bin, which is empty after the card was restored.
        QCOMPARE(m.shown(), QStringList{});
        // Emptying the bin asks first; no leaves it as it is.
        m.choose({});
        QVERIFY(m.chooseInSidebar(manager::Filter::Kind::All));
        m.choose({u"10000004"_s});
        m.key(m.list(), Qt::Key_Delete);
        QVERIFY(m.waitLoaded());
        // The question comes inside emptyBin(), so its answer is set just before each call: first
        // 2 for no, then 1 for yes.
        m.prompter.answers = {2};
        m.w->emptyBin();
        QCOMPARE(m.prompter.shown.last().caption, u"清空回收站"_s);
        // The delete left one row for the card in mp_history, and that row is what the bin still
        // has of it. After the yes below the count is 0.
        QCOMPARE(m.db.column(u"SELECT COUNT(*) FROM mp_history WHERE code = '10000004'"_s),
                 QStringList{u"1"_s});
        m.prompter.answers = {1};
        m.w->emptyBin();
        QCOMPARE(m.db.column(u"SELECT COUNT(*) FROM mp_history WHERE code = '10000004'"_s),
                 QStringList{u"0"_s});
    }

    void aNewCardGetsTheNextNumberAndItsInitials() {
        Manager m;
        m.key(m.list(), Qt::Key_N, Qt::ControlModifier);
        manager::CardForm* form = m.form();
        QVERIFY(form);
        // One more than the highest number, 10000004.
        QCOMPARE(form->field(u"code")->text(), u"10000005"_s);
        // Entered as an input method does it. The form fills in both fields of initials from the
        // committed text, 王明 to wm and 北京饭店 to bjfd, before anything is saved.
        Manager::commitTo(form->field(u"name"), u"王明"_s);
        Manager::commitTo(form->field(u"dwmc"), u"北京饭店"_s);
        QCOMPARE(form->field(u"xmpy")->text(), u"wm"_s);
        QCOMPARE(form->field(u"dwpy")->text(), u"bjfd"_s);
        QTest::mouseClick(form->findChild<QPushButton*>(u"saveCard"_s), Qt::LeftButton);
        QCOMPARE(m.cell(u"10000005"_s, u"xmpy"_s), u"wm"_s);
        QVERIFY(m.waitLoaded());
        QCOMPARE(m.w->selectedCodes(), QStringList{u"10000005"_s});
    }

    // A number taken meanwhile by someone else: the new card takes the next one, nothing typed
    // is lost.
    void aNewCardWhoseNumberIsTakenMeanwhile() {
        Manager m;
        manager::CardForm* form = m.w->newCard();
        QVERIFY(form);
        // The number is only proposed when the form opens; it is not reserved, so another session
        // can still take it before the save.
        QCOMPARE(form->code(), u"10000005"_s);
        form->field(u"name")->setText(u"后来的"_s);
        // A second connection with the same parameters stands for another user. Its insert must be
        // committed before the form saves, or the number would not yet be taken for the window's
        // own connection.
        engine::Transaction other;
        other.parameters = m.db.parameters();
        QVERIFY(other.connect());
        QVERIFY(other.begin());
        QSqlQuery insert(other.database());
        QVERIFY(insert.exec(u"INSERT INTO mp (code, name) VALUES ('10000005', '先到的')"_s));
        QVERIFY(other.commit());
        // This save stores nothing. It moves the form on to 10000006, says so, and leaves it to
        // the user to save again; the typed name is still there for the second try.
        QVERIFY(!form->save());
        QVERIFY(m.prompter.shown.last().text.contains(u"改用编号 10000006"));
        QCOMPARE(form->field(u"code")->text(), u"10000006"_s);
        QVERIFY(form->save());
        QCOMPARE(m.cell(u"10000005"_s, u"name"_s), u"先到的"_s);
        QCOMPARE(m.cell(u"10000006"_s, u"name"_s), u"后来的"_s);
    }

    // Widths are GBK bytes: 40 hanzi fit the company's 80, 41 do not, and nothing is saved.
    void aTooLongValueIsRefused() {
        Manager m;
        m.choose({u"10000002"_s});
        m.key(m.list(), Qt::Key_E, Qt::ControlModifier);
        manager::CardForm* form = m.form();
        QVERIFY(form);
        auto* save = form->findChild<QPushButton*>(u"saveCard"_s);
        // 41 hanzi at 2 bytes each make 82 bytes, and the message has to name both this length and
        // the limit of 80.
        form->field(u"dwmc")->setText(QString(41, u'茶'));
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(m.prompter.shown.size(), 1);
        QVERIFY(m.prompter.shown.last().text.contains(u"“单位名称”最多 80 个字节"));
        QVERIFY(m.prompter.shown.last().text.contains(u"82"));
        QCOMPARE(m.cell(u"10000002"_s, u"dwmc"_s), u"北京饭店"_s);
        QVERIFY(form->isVisible());
        // 40 hanzi make exactly 80 bytes, the longest value that fits.
        form->field(u"dwmc")->setText(QString(40, u'茶'));
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(m.cell(u"10000002"_s, u"dwmc"_s), QString(40, u'茶'));
        // Still the one message from the refused save: the good one went through without another.
        QCOMPARE(m.prompter.shown.size(), 1);
    }

    // A card changed elsewhere while its form is open is not overwritten; the user may read
    // it again.
    void aCardChangedMeanwhileIsNotOverwritten() {
        Manager m;
        m.choose({u"10000002"_s});
        manager::CardForm* form = m.w->editCard();
        QVERIFY(form);
        engine::Transaction other;
        other.parameters = m.db.parameters();
        QVERIFY(other.connect());
        QVERIFY(other.begin());
        QSqlQuery change(other.database());
        QVERIFY(change.exec(u"UPDATE mp SET dwmc = '北京大饭店' WHERE code = '10000002'"_s));
        QVERIFY(other.commit());
        // Typed after the other user's commit, so the form now holds a value that differs both
        // from what it read and from what is stored.
        form->field(u"dwmc")->setText(u"北京小饭店"_s);
        // Answer 1 chooses to read the card again. The save still returns false, and the stored
        // name replaces the one typed in the form.
        m.prompter.answers = {1};
        QVERIFY(!form->save());
        QVERIFY(m.prompter.shown.last().text.contains(u"已被别的窗口、程序或用户改动"));
        QCOMPARE(m.cell(u"10000002"_s, u"dwmc"_s), u"北京大饭店"_s);
        QCOMPARE(form->field(u"dwmc")->text(), u"北京大饭店"_s);
        // Read again, the next save goes through.
        form->field(u"zhic")->setText(u"经理"_s);
        QVERIFY(form->save());
        QCOMPARE(m.cell(u"10000002"_s, u"zhic"_s), u"经理"_s);
        QCOMPARE(m.cell(u"10000002"_s, u"dwmc"_s), u"北京大饭店"_s);
    }

    void tagsOnEverySelectedCard() {
        Manager m;
        m.choose({u"10000001"_s, u"10000002"_s});
        m.key(m.list(), Qt::Key_T, Qt::ControlModifier);
        auto* dialog = m.w->findChild<manager::TagDialog*>();
        QVERIFY(dialog);
        dialog->tagBox()->setEditText(u"客户"_s);
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"tagOk"_s), Qt::LeftButton);
        QVERIFY(m.waitLoaded());
        QVERIFY(m.chooseInSidebar(manager::Filter::Kind::Tag, u"客户"_s));
        QCOMPARE(m.shown(), (QStringList{u"10000001"_s, u"10000002"_s}));
        // The plain search looks at tags as well, not only at the fields of the card.
        m.search()->setText(u"客户"_s);
        QCOMPARE(m.shown(), (QStringList{u"10000001"_s, u"10000002"_s}));
        m.search()->clear();
        m.choose({u"10000002"_s});
        // Takes the tag from the chosen card only. The sidebar still stands on 客户, so 10000002
        // drops out of the list and 10000001 stays.
        m.w->removeTag(u"客户"_s);
        QVERIFY(m.waitLoaded());
        QCOMPARE(m.shown(), QStringList{u"10000001"_s});
        m.choose({u"10000001"_s});
        QVERIFY(m.record()->furtherText().contains(u"标签：客户"));
        // The title is checked first, so that the next line surely reads the tag column; both must
        // change if the columns are moved.
        QCOMPARE(m.list()->model()->headerData(7, Qt::Horizontal).toString(), u"标签"_s);
        QCOMPARE(m.list()->model()->index(0, 7).data().toString(), u"客户"_s);
    }

    // The companion tool adds a card while the window is open: the list shows it, with the
    // search typed and the chosen card kept.
    void followsTheCompanionTool() {
        Manager m;
        const QString old = QDir::currentPath();
        // The tool is run in this process and given a bare file name, so the current folder has to
        // be the one with the settings file and the vCard.
        QDir::setCurrent(m.db.dir());
        QVERIFY(m.db.writeSettingsFile());
        QFile vcf(u"new.vcf"_s);
        QVERIFY(vcf.open(QIODevice::WriteOnly));
        vcf.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xe6\x96\xb0\xe6\x9d\xa5\r\n"
                  "ORG:\xe5\x8c\x97\xe4\xba\xac\xe6\x96\xb0\xe5\x85\xac\xe5\x8f\xb8\r\n"
                  "END:VCARD\r\n");
        vcf.close();
        // The search leaves 10000002 alone in the list. The imported card has to match it as well,
        // or the count below would never reach 2.
        m.commit(u"北京"_s);
        m.choose({u"10000002"_s});
        const int tool = cli::run({u"fenghelu-cli"_s, u"import"_s, u"new.vcf"_s});
        QDir::setCurrent(old);
        QCOMPARE(tool, 0);
        // Nothing tells the window to reload: it has to notice the tool's change by itself, so the
        // check is repeated for up to 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m.shown().size(), 2, 10000);
        QVERIFY(m.waitLoaded());
        QCOMPARE(m.search()->text(), u"北京"_s);
        QCOMPARE(m.w->selectedCodes(), QStringList{u"10000002"_s});
        QCOMPARE(m.record()->code(), u"10000002"_s);
    }

    // A change made here or by another connection shows in the list, in its sorted place and
    // in the search, and only the cards changed are read again: the whole card file only when
    // its history cannot tell what changed (a card added under a lower number).
    void changesShowWithoutReadingEveryCard_data() {
        // The text in change selects a branch of the test below and must match it exactly. The
        // column wholeReads is how many times the whole card file may be read after the window has
        // opened.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("sidebar"); // entries among the sidebar's
        QTest::addColumn<int>("wholeReads");
        const QString c1 = u"10000001"_s, c2 = u"10000002"_s, c3 = u"10000003"_s,
                      c4 = u"10000004"_s;
        // Counts after the change: the edit moves 10000004 from 商业 to 电子, so 2 and 1 become 1 and
        // 2. The deleted card 10000002 is of 商业, which also leaves 1 there, with 3 cards in all
        // and 1 in the bin.
        const QStringList edited = {u"电子 (2)"_s, u"商业 (1)"_s, u"全部名片 (4)"_s};
        const QStringList deleted = {u"商业 (1)"_s, u"全部名片 (3)"_s, u"回收站 (1)"_s};
        const QStringList added = {u"全部名片 (5)"_s};
        // Sorted by name: 阿明 李四 王五 张三 (4 2 3 1); the edit makes 阿明 赵六 of 电子.
        QTest::newRow("edited here: in its sorted place")
            << u"edit here"_s << u""_s << QStringList{c2, c3, c1, c4} << QStringList{c4} << edited
            << 0;
        QTest::newRow("edited here: found by its new name")
            << u"edit here"_s << u"赵六"_s << QStringList{c4} << QStringList{c4} << edited << 0;
        // With the name changed to 赵六 the old name finds nothing, and a card that is not shown is
        // not chosen either.
        QTest::newRow("edited here: not by its old one")
            << u"edit here"_s << u"阿明"_s << QStringList{} << QStringList{} << edited << 0;
        QTest::newRow("edited elsewhere: in its sorted place")
            << u"edit elsewhere"_s << u""_s << QStringList{c2, c3, c1, c4} << QStringList{c3}
            << edited << 0;
        // 10000003 was chosen before the change, but the search hides it, so nothing is left
        // chosen.
        QTest::newRow("edited elsewhere: found by its new name")
            << u"edit elsewhere"_s << u"赵六"_s << QStringList{c4} << QStringList{} << edited << 0;
        QTest::newRow("deleted here") << u"delete here"_s << u""_s << QStringList{c4, c3, c1}
                                      << QStringList{} << deleted << 0;
        QTest::newRow("deleted here: the cards after it still found")
            << u"delete here"_s << u"5622"_s << QStringList{c3, c1} << QStringList{} << deleted
            << 0;
        QTest::newRow("deleted here and undone")
            << u"delete and undo here"_s << u""_s << QStringList{c4, c2, c3, c1} << QStringList{c2}
            << QStringList{u"商业 (2)"_s, u"全部名片 (4)"_s} << 0;
        QTest::newRow("deleted elsewhere")
            << u"delete elsewhere"_s << u""_s << QStringList{c4, c3, c1} << QStringList{c3}
            << deleted << 0;
        QTest::newRow("deleted elsewhere: the cards after it still found")
            << u"delete elsewhere"_s << u"杭州"_s << QStringList{c3, c1} << QStringList{c3}
            << deleted << 0;
        // 陈七 comes after 阿明 and before 李四 by pinyin, so the new card stands second.
        QTest::newRow("added elsewhere under the next number")
            << u"add elsewhere"_s << u""_s << QStringList{c4, u"10000005"_s, c2, c3, c1}
            << QStringList{c3} << added << 0;
        QTest::newRow("added elsewhere under a lower number")
            << u"add lower elsewhere"_s << u""_s << QStringList{c4, u"09999999"_s, c2, c3, c1}
            << QStringList{c3} << added << 1;
        // Two changes show here: 10000001 becomes 阿大 and moves to the front, and 10000004, now 赵六,
        // is last. The emptied history costs the one whole read.
        QTest::newRow("changed elsewhere after the history was emptied")
            << u"history emptied elsewhere"_s << u""_s << QStringList{c1, c2, c3, c4}
            << QStringList{c3} << edited << 1;
        QTest::newRow("tagged here") << u"tag here"_s << u"客户"_s << QStringList{c3}
                                     << QStringList{c3} << QStringList{u"客户 (1)"_s} << 0;
    }
    void changesShowWithoutReadingEveryCard() {
        QFETCH(QString, change);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, sidebar);
        QFETCH(int, wholeReads);
        Manager m;
        m.list()->sortByColumn(0, Qt::AscendingOrder);
        m.choose({u"10000003"_s});
        const QStringList before = m.shown();
        // Set up after the first load, so the read that opened the window is not counted.
        QSignalSpy reads(m.w.get(), &manager::ManagerWindow::everyCardRead);
        // Runs the statements on a connection of its own and waits until the list differs from
        // before. The statements must therefore change which cards are shown or their order: a
        // change that leaves both alone would run into the timeout. A failed check inside returns
        // from the lambda only, though the test is still marked as failed.
        auto elsewhere = [&](const QStringList& statements) {
            const QStringList shownBefore = m.shown();
            engine::Transaction other;
            other.parameters = m.db.parameters();
            QVERIFY(other.connect());
            QSqlQuery query(other.database());
            for (const QString& sql : statements)
                QVERIFY2(query.exec(sql), qPrintable(sql));
            other.disconnect(); // a server counts the session's rows when it ends
            // The window looks every second; once is enough here when the card file tells.
            m.w->checkForChanges();
            QTRY_VERIFY_WITH_TIMEOUT(m.shown() != shownBefore, 15000);
            QVERIFY(m.waitLoaded());
        };
        if (change == u"edit here") {
            m.choose({u"10000004"_s});
            manager::CardForm* form = m.w->editCard();
            QVERIFY(form);
            form->field(u"name")->setText(u"赵六"_s);
            form->field(u"hyfl")->setText(u"电子"_s);
            QVERIFY(form->save());
        } else if (change == u"edit elsewhere") {
            elsewhere({u"UPDATE mp SET name = '赵六', hyfl = '电子' WHERE code = '10000004'"_s});
        } else if (change == u"delete here") {
            m.choose({u"10000002"_s});
            m.w->deleteSelected();
        } else if (change == u"delete and undo here") {
            // The undo follows the delete without a wait, so it must also work before the list has
            // caught up with the delete.
            m.choose({u"10000002"_s});
            m.w->deleteSelected();
            m.w->undo();
        } else if (change == u"delete elsewhere") {
            elsewhere({u"DELETE FROM mp WHERE code = '10000002'"_s});
        } else if (change == u"add elsewhere") {
            elsewhere({u"INSERT INTO mp (code, name) VALUES ('10000005', '陈七')"_s});
        } else if (change == u"add lower elsewhere") {
            elsewhere({u"INSERT INTO mp (code, name) VALUES ('09999999', '陈七')"_s});
        } else if (change == u"history emptied elsewhere") {
            // Two rounds are needed: the first makes the window take note of a change in the
            // history, the second removes that history and changes another card.
            elsewhere({u"UPDATE mp SET name = '赵六', hyfl = '电子' WHERE code = '10000004'"_s});
            // The change seen last is gone from the history, and a later one may take its
            // number.
            elsewhere({u"DELETE FROM mp_history"_s,
                       u"UPDATE mp SET name = '阿大' WHERE code = '10000001'"_s});
        } else if (change == u"tag here") {
            // The tag goes to 10000003, the card chosen at the start.
            m.w->addTag(u"客户"_s);
        }
        QVERIFY(m.waitLoaded());
        // Set only now, after the load, so that the result shows whether the search knows the
        // changed data.
        m.search()->setText(search);
        QCOMPARE(m.shown(), shown);
        QCOMPARE(m.w->selectedCodes(), chosen);
        QStringList entries;
        for (QTreeWidgetItemIterator it(m.sidebar()); *it; ++it)
            entries << (*it)->text(0);
        for (const QString& entry : sidebar)
            QVERIFY2(entries.contains(entry), qPrintable(entries.join(u',')));
        QCOMPARE(reads.count(), wholeReads);
    }

    // Ctrl+P prints the chosen cards' faces, and only those, whatever order the list shows.
    void printsTheChosenCards() {
        // The PDF can only be checked by its text, which this outside program extracts; without it
        // the test is skipped, not failed.
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("pdftotext is not installed");
        Manager m;
        m.list()->sortByColumn(1, Qt::DescendingOrder); // the list's rows are not the store's
        m.choose({u"10000001"_s, u"10000004"_s});
        m.key(m.list(), Qt::Key_P, Qt::ControlModifier);
        auto* dialog = m.w->findChild<QPrintDialog*>();
        QVERIFY(dialog);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"cards.pdf"_s);
        // Sends the print to a file in the temporary folder, which is removed when the test ends,
        // so no real printer is needed.
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setOutputFileName(pdf);
        // done(), not accept(): accepting would take the printer from the dialog's own fields.
        QPointer<QPrintDialog> gone = dialog;
        dialog->done(QDialog::Accepted);
        // The dialog is deleted after it is done, which sets the QPointer to null. Both this and
        // the finished file are waited for, as they come after done() has returned.
        QTRY_VERIFY(gone.isNull());
        QTRY_VERIFY(QFileInfo(pdf).size() > 0);
        QProcess text;
        text.start(u"pdftotext"_s, {pdf, u"-"_s});
        QVERIFY(text.waitForFinished());
        // Blanks are removed because the extracted text may be spaced between characters, which
        // would break the comparison of whole names.
        const QString printed = QString::fromUtf8(text.readAllStandardOutput()).remove(u' ');
        QVERIFY2(printed.contains(u"杭州西湖茶叶有限公司"), qPrintable(printed));
        QVERIFY(printed.contains(u"上海书店"));
        // These two cards are in the list but not chosen, so finding them would mean that the
        // whole list was printed.
        QVERIFY(!printed.contains(u"北京饭店"));
        QVERIFY(!printed.contains(u"杭州电子厂"));
    }

    // The chosen cards or the cards a search shows go to a file of the type its name asks.
    void exportsTheChosenOrTheShownCards_data() {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("mark"); // once per card in the file
        QTest::newRow("the search result as vCard")
            << false << u"cards.vcf"_s << QByteArray("BEGIN:VCARD");
        // All the test codes begin with 1000000, so this text occurs once per card in the file,
        // whichever card it is.
        QTest::newRow("the chosen card as text") << true << u"cards.txt"_s << QByteArray("1000000");
    }
    void exportsTheChosenOrTheShownCards() {
        QFETCH(bool, chosen);
        QFETCH(QString, file);
        QFETCH(QByteArray, mark);
        Manager m;
        m.commit(u"杭州"_s);
        // One card is chosen in both rows of the data, so exporting the shown cards has to ignore
        // the selection and still write two.
        m.choose({u"10000003"_s});
        const QString path = m.db.dir() + u'/' + file;
        // Scripted in advance like the answers, so that the export gets its path without a file
        // dialog. The ending of the name decides the format.
        m.prompter.fileChoices = {{1, path, file}};
        QAction* action =
            m.w->findChild<QAction*>(chosen ? u"act_exportSelected"_s : u"act_exportShown"_s);
        QVERIFY(action->isEnabled());
        action->trigger();
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray content = written.readAll();
        // 杭州 shows two cards, of which one is chosen.
        QCOMPARE(content.count(mark), chosen ? 1 : 2);
        QVERIFY(m.prompter.shown.last().text.startsWith(chosen ? u"已把所选的 1 张名片"_s
                                                               : u"已把列表中的 2 张名片"_s));
    }

    void remembersItsLayout() {
        QByteArray columns;
        {
            // The block ends the first window before the second is built. The column is hidden and
            // the window closed first, so that the next one finds the layout kept.
            Manager m;
            m.list()->setColumnHidden(2, true);
            m.w->close();
        }
        Manager again;
        QVERIFY(again.list()->isColumnHidden(2));
        // Shows the column again and closes, so that the layout kept for later windows is not the
        // changed one.
        again.list()->setColumnHidden(2, false);
        again.w->close();
    }
};

// Supplies main() with a QApplication and runs the test class. The moc file is included after it
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestManagerWindow)
#include "tst_managerwindow.moc"
