/*
 * Runs the main window on a small card table and checks what the user would see: the current card,
 * its two links, the messages and the windows asked for. Input comes as key presses, menu commands
 * or mouse events sent through the native window. Each move is expected to keep the store's
 * current row, the shared state and the links in step. Later tests fill the table with up to 40000
 * cards, so that retrieval is still running while keys, searches, other windows or printing make
 * demands on it. Printed output is checked by reading the PDF back with command-line tools.
 */
#include "ScreenReader.h"
#include "TestDatabase.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/widgets/FreeFormView.h"
#include "platform/gbk.h"
#include "platform/keys.h"
#include "platform/prompter.h"
#include "shell/Hyperlink.h"
#include "shell/MainMenu.h"
#include "shell/MainWindow.h"

#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// Cards stored out of every order: the unsorted list is the order of insertion.
struct Browser {
    testsupport::TestDatabase db;
    context::AppState state;
    platform::ScriptedPrompter prompter;
    platform::KeyState keys;
    // Uses the members above it, so it must follow them in the declaration; the window in turn is
    // created from ctx.
    context::AppContext ctx{db.tx(), state, prompter, keys, u"pb.ini"_s};
    QStringList opened;
    std::unique_ptr<shell::MainWindow> w;

    // Cards go in before open(), which does the first retrieval. Without cards that retrieval
    // finds nothing and leaves one message in the prompter, which tests that count messages must
    // allow for.
    explicit Browser(bool withCards = true) {
        if (withCards) {
            db.addCard(u"10000003"_s, {{u"dwmc"_s, u"中华商场"_s},
                                       {u"zhuy"_s, u"www.zh.example"_s},
                                       {u"mail"_s, u"a@zh.example"_s}});
            db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京饭店"_s},
                                       {u"zhuy"_s, u"www.bj.example"_s},
                                       {u"mail"_s, u"b@bj.example"_s}});
            db.addCard(u"10000002"_s, {{u"dwmc"_s, u"阿里商行"_s}, {u"zhuy"_s, u""_s}});
            db.addCard(u"10000004"_s, {{u"dwmc"_s, u"北方公司"_s},
                                       {u"zhuy"_s, u"www.bf.example"_s},
                                       {u"mail"_s, u"d@bf.example"_s}});
        }
        // Only the name is recorded and no window is created, so opened lists what the main window
        // asked for, in order.
        w = std::make_unique<shell::MainWindow>(ctx, [this](const QString& n) { opened << n; });
        w->show();
        w->open();
    }
    engine::DataStore& cards() { return w->cards(); }
    // The code identifies a card across retrievals, where its row number may change; tests that
    // reorder the list compare this instead of the row.
    QString currentCode() { return cards().itemString(cards().currentRow(), u"code"); }
    QStringList codes() {
        QStringList out;
        for (int r = 1; r <= cards().rowCount(); ++r)
            out << cards().itemString(r, u"code");
        return out;
    }
    // A press followed by its release, so no key is left down for the next call. The event goes
    // straight to the window, whatever has the focus.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(w.get(), k, mods);
    }
};

bool addNumberedCards(Browser& b, int count) {
    if (!b.db.tx().begin())
        return false;
    QSqlQuery q(b.db.tx().database());
    q.prepare(u"INSERT INTO mp (code, dwmc, zhuy) VALUES (?, ?, ?)"_s);
    for (int i = 1; i <= count; ++i) {
        q.addBindValue(QString::number(10000000 + i));
        q.addBindValue(QString(u"公司"_s + QString::number(i)));
        q.addBindValue(QString(u"www.c"_s + QString::number(i) + u".example"_s));
        if (!q.exec())
            return false;
    }
    return b.db.tx().commit();
}

} // namespace

// Each test makes its own Browser and so starts on a fresh window at the first card, with no state
// carried over from another test.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void opensOnTheFirstCardWithItsLinks() {
        Browser b;
        QCOMPARE(b.cards().definitionName(), u"dw_mp_z"_s);
        QCOMPARE(b.codes(),
                 (QStringList{u"10000003"_s, u"10000001"_s, u"10000002"_s, u"10000004"_s}));
        // i_hh repeats the store's current row. The tests check both because they are kept
        // separately and have to agree after a move.
        QCOMPARE(b.state.i_hh, 1);
        QCOMPARE(b.w->websiteLink()->text(), u"www.zh.example"_s);
        QCOMPARE(b.w->websiteLink()->url(), u"www.zh.example"_s);
        QCOMPARE(b.w->emailLink()->text(), u"a@zh.example"_s);
        QCOMPARE(b.w->emailLink()->url(), u"mailto:a@zh.example"_s);
        QCOMPARE(b.state.s_mian, u"1"_s);
        QCOMPARE(b.state.s_sort, u"0"_s);
        QVERIFY(b.prompter.shown.isEmpty());
        QVERIFY(b.w->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(testsupport::namelessControls(b.w.get()), QStringList());
    }

    // Each row starts on card 1 of 4: Down leads to 2, Page Down to 4, and the keys that open a
    // window leave the row at 1. Shift makes no difference to the letters.
    void keyTable_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("row");        // expected current row after the key, 0: unchanged
        QTest::addColumn<QString>("window"); // window opened, if any
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 2 << QString();
        QTest::newRow("Right") << int(Qt::Key_Right) << 0 << 2 << QString();
        QTest::newRow("Up on the first stays") << int(Qt::Key_Up) << 0 << 1 << QString();
        QTest::newRow("Page Down goes to the last") << int(Qt::Key_PageDown) << 0 << 4 << QString();
        QTest::newRow("W") << int(Qt::Key_W) << 0 << 1 << u"w_cx_2"_s;
        QTest::newRow("Shift+W") << int(Qt::Key_W) << int(Qt::ShiftModifier) << 1 << u"w_cx_2"_s;
        QTest::newRow("M") << int(Qt::Key_M) << 0 << 1 << u"w_cx_3"_s;
        QTest::newRow("T") << int(Qt::Key_T) << 0 << 1 << u"w_cx_4"_s;
        QTest::newRow("S") << int(Qt::Key_S) << 0 << 1 << u"w_cx_5"_s;
        QTest::newRow("F") << int(Qt::Key_F) << 0 << 1 << u"w_cx_6"_s;
        QTest::newRow("C") << int(Qt::Key_C) << 0 << 1 << u"w_cx_7"_s;
        QTest::newRow("H") << int(Qt::Key_H) << 0 << 1 << u"w_cx_8"_s;
        QTest::newRow("D") << int(Qt::Key_D) << 0 << 1 << u"w_cx_9"_s;
        QTest::newRow("X") << int(Qt::Key_X) << 0 << 1 << u"w_cx_a"_s;
        QTest::newRow("A") << int(Qt::Key_A) << 0 << 1 << u"w_drdc"_s;
        QTest::newRow("F1") << int(Qt::Key_F1) << 0 << 1 << u"w_help"_s;
        QTest::newRow("E") << int(Qt::Key_E) << 0 << 1 << u"w_edit"_s;
        QTest::newRow("Shift+e") << int(Qt::Key_E) << int(Qt::ShiftModifier) << 1 << u"w_edit"_s;
        QTest::newRow("another key does nothing") << int(Qt::Key_Q) << 0 << 1 << QString();
    }
    void keyTable() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, row);
        QFETCH(QString, window);
        Browser b;
        b.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(b.cards().currentRow(), row);
        QCOMPARE(b.state.i_hh, row);
        // Compares the whole list, so a key that opened its window twice, or a second window
        // besides, would fail.
        QCOMPARE(b.opened, window.isEmpty() ? QStringList() : QStringList{window});
    }

    void pageUpAndDownGoToFirstAndLast() {
        Browser b;
        b.key(Qt::Key_PageDown);
        QCOMPARE(b.currentCode(), u"10000004"_s);
        QCOMPARE(b.w->websiteLink()->text(), u"www.bf.example"_s);
        b.key(Qt::Key_PageUp);
        QCOMPARE(b.cards().currentRow(), 1);
        QCOMPARE(b.w->websiteLink()->text(), u"www.zh.example"_s);
    }

    void downThenUpReturnsToTheFirstCardWithItsLinks() {
        Browser b;
        b.key(Qt::Key_Down);
        QCOMPARE(b.w->websiteLink()->text(), u"www.bj.example"_s);
        b.key(Qt::Key_Up);
        QCOMPARE(b.cards().currentRow(), 1);
        QCOMPARE(b.state.i_hh, 1);
        QCOMPARE(b.w->websiteLink()->text(), u"www.zh.example"_s);
        QCOMPARE(b.w->emailLink()->url(), u"mailto:a@zh.example"_s);
    }

    void theFirstKeyFoundDownDecides() {
        Browser b;
        b.key(Qt::Key_PageDown);
        // Pressed without a release, so Left stays down. From row 4 the press leads to 3; the Down
        // that follows is taken as Left again and leads to 2; after the release Down works as
        // itself and leads back to 3.
        QTest::keyPress(b.w.get(), Qt::Key_Left);
        QCOMPARE(b.cards().currentRow(), 3);
        b.key(Qt::Key_Down); // Left is still down and is tested first
        QCOMPARE(b.cards().currentRow(), 2);
        QTest::keyRelease(b.w.get(), Qt::Key_Left);
        b.key(Qt::Key_Down);
        QCOMPARE(b.cards().currentRow(), 3);
    }

    void navigationAtTheEndsChangesNothing() {
        Browser b;
        // A marker: refreshing the links would overwrite www, so finding it unchanged shows that
        // no refresh ran, which the row number alone could not.
        b.state.www = u"untouched"_s;
        b.w->runCommand(u"m_上条记录"_s);
        QCOMPARE(b.state.www, u"untouched"_s); // no link refresh at all
        b.w->runCommand(u"m_末条记录"_s);
        // Set once more because going to the last card did refresh the links.
        b.state.www = u"untouched"_s;
        b.w->runCommand(u"m_下条记录"_s);
        QCOMPARE(b.state.www, u"untouched"_s);
        QCOMPARE(b.cards().currentRow(), 4);
    }

    void emptyMailGivesABareMailtoAndEmptyWebsiteAnEmptyLink() {
        Browser b;
        b.key(Qt::Key_Down);
        // Two steps lead to the third card inserted, 10000002, which was stored without a mail
        // address.
        b.key(Qt::Key_Down);
        QCOMPARE(b.currentCode(), u"10000002"_s);
        QCOMPARE(b.w->websiteLink()->text(), QString());
        QCOMPARE(b.w->websiteLink()->url(), QString());
        QCOMPARE(b.w->emailLink()->text(), QString());
        QCOMPARE(b.w->emailLink()->url(), u"mailto:"_s);
    }

    // Turning a card over is a new retrieval. The back is a list of just the one card, found by
    // s_code, and turning again reads all cards and looks for that code among them.
    void frontBackAtStart() {
        Browser b;
        b.key(Qt::Key_Down); // 10000001
        b.key(Qt::Key_Return);
        QCOMPARE(b.cards().definitionName(), u"dw_mp_f"_s);
        QCOMPARE(b.codes(), QStringList{u"10000001"_s});
        QCOMPARE(b.state.s_mian, u"0"_s);
        QCOMPARE(b.state.s_code, u"10000001"_s);
        // First and Last stay on the one card; Previous and Next do nothing.
        b.key(Qt::Key_PageDown);
        b.key(Qt::Key_Up);
        QCOMPARE(b.cards().currentRow(), 1);
        b.key(Qt::Key_Return);
        QCOMPARE(b.cards().definitionName(), u"dw_mp_z"_s);
        // Now in order of code, no longer in order of insertion. Card 10000001 was on row 2 before
        // it was turned and is on row 1 afterwards, which is what l_hang holds.
        QCOMPARE(b.codes(),
                 (QStringList{u"10000001"_s, u"10000002"_s, u"10000003"_s, u"10000004"_s}));
        QCOMPARE(b.currentCode(), u"10000001"_s);
        QCOMPARE(b.state.l_hang, 1);
        QCOMPARE(b.state.s_mian, u"1"_s);
        QCOMPARE(b.w->websiteLink()->text(), u"www.bj.example"_s);
        QVERIFY(b.prompter.shown.isEmpty());
    }

    void frontBackKeepsTheOrderOfTheLastSearch() {
        Browser b;
        // What a search by company name leaves behind.
        QVERIFY(b.w->showCards(u"dw_mp_z_2"_s, {u"%商%"_s}));
        // setSort only names the order; the rows move when sort() is called.
        b.cards().setSort(u"dwmc A"_s);
        b.cards().sort();
        // This value is what makes the return from the back sort by company name; the order set on
        // the store does not outlive the change of definition.
        b.state.s_sort = u"2"_s;
        b.w->linkRefresh();
        QCOMPARE(b.codes(), (QStringList{u"10000002"_s, u"10000003"_s}));
        b.key(Qt::Key_Down);
        b.key(Qt::Key_Return);
        QCOMPARE(b.codes(), QStringList{u"10000003"_s});
        b.key(Qt::Key_Return);
        // All cards, by company name in GBK order, the same card current.
        QCOMPARE(b.codes(),
                 (QStringList{u"10000002"_s, u"10000004"_s, u"10000001"_s, u"10000003"_s}));
        // The search itself is dropped on the way back, its order is not: the card moves from row
        // 2 of the two found to row 4 of all four.
        QCOMPARE(b.currentCode(), u"10000003"_s);
        QCOMPARE(b.state.l_hang, 4);
    }

    void retrieveAgainKeepsTheSearchTheOrderAndTheCard() {
        Browser b;
        QVERIFY(b.w->showCards(u"dw_mp_z_2"_s, {u"%北%"_s}));
        b.cards().setSort(u"dwmc A"_s);
        b.cards().sort();
        b.key(Qt::Key_Down); // 北京饭店
        // Saved elsewhere meanwhile: a new matching card and a changed website.
        b.db.addCard(u"10000009"_s, {{u"dwmc"_s, u"北部湾"_s}});
        b.db.exec(u"UPDATE mp SET zhuy = 'www.new.example' WHERE code = '10000001'"_s);
        b.w->retrieveAgain();
        QCOMPARE(b.cards().definitionName(), u"dw_mp_z_2"_s);
        // The new card sorts to the front and pushes the current one from row 2 to row 3. It stays
        // current because it is found by its code, and its link shows the website saved meanwhile.
        QCOMPARE(b.codes(), (QStringList{u"10000009"_s, u"10000004"_s, u"10000001"_s}));
        QCOMPARE(b.currentCode(), u"10000001"_s);
        QCOMPARE(b.w->websiteLink()->text(), u"www.new.example"_s);
        // The back keeps its card.
        b.key(Qt::Key_Return);
        b.w->retrieveAgain();
        QCOMPARE(b.codes(), QStringList{u"10000001"_s});
    }

    void backOfACardDeletedMeanwhile() {
        Browser b;
        b.db.exec(u"DELETE FROM mp WHERE code = '10000003'"_s);
        // The front still lists the deleted card from the first read; only the retrieval of its
        // back finds nothing. After the message the window reads the front again, now with three
        // cards.
        b.key(Qt::Key_Return);
        QCOMPARE(b.prompter.texts(), QStringList{u"没有检索到相符合的数据！"_s});
        QCOMPARE(b.prompter.shown[0].caption, u"错误"_s);
        QCOMPARE(b.prompter.shown[0].icon, platform::Icon::Stop);
        QCOMPARE(b.cards().definitionName(), u"dw_mp_z"_s);
        QCOMPARE(b.cards().rowCount(), 3);
        QCOMPARE(b.state.s_mian, u"0"_s);
    }

    void aFailedRetrievalIsToldAndTheCardStays_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("said");
        // Each row pairs the SQL that spoils the table with a piece of text the error message must
        // contain.
        QTest::newRow("table gone") << u"DROP TABLE mp"_s << u"mp"_s;
        // The store holds no row longer than 65535 characters; another program wrote one.
        if (!testsupport::TestDatabase::onPostgres())
            QTest::newRow("row too long")
                << u"UPDATE mp SET jyfw = printf('%.70000c', 'x') WHERE code = '10000001'"_s
                << u"太长"_s;
    }
    // The damage is done after the first retrieval, so there is a good list on the screen to lose.
    // Card 10000001 is made current first because it is the one whose row the second case makes
    // too long, and its back is read on Return.
    void aFailedRetrievalIsToldAndTheCardStays() {
        QFETCH(QString, cause);
        QFETCH(QString, said);
        Browser b;
        b.key(Qt::Key_Down);
        const QStringList shown = b.codes();
        QVERIFY(b.db.exec(cause));
        // Turning the card over, and reading again after a save elsewhere.
        b.key(Qt::Key_Return);
        b.w->retrieveAgain();
        // One message for each of the two failed reads.
        QCOMPARE(b.prompter.shown.size(), 2);
        for (const auto& message : b.prompter.shown) {
            QCOMPARE(message.caption, u"错误"_s);
            QCOMPARE(message.icon, platform::Icon::Stop);
            QVERIFY2(message.text.startsWith(u"读取数据出错："_s) && message.text.contains(said),
                     qPrintable(message.text));
        }
        // A failed read must leave the old list, side, current card and link in place, unlike one
        // that succeeds and finds no card.
        QCOMPARE(b.cards().definitionName(), u"dw_mp_z"_s);
        QCOMPARE(b.codes(), shown);
        QCOMPARE(b.currentCode(), u"10000001"_s);
        QCOMPARE(b.state.s_mian, u"1"_s);
        QCOMPARE(b.w->websiteLink()->text(), u"www.bj.example"_s);
    }

    void emptyCardTableShowsTheMessageOnceAndDoesNotLoop() {
        Browser b(false);
        // The one message comes from opening the window. The keys further down must add none, so
        // the count is still 1 at the end.
        QCOMPARE(b.prompter.texts(), QStringList{u"没有检索到相符合的数据！"_s});
        QCOMPARE(b.cards().rowCount(), 0);
        QCOMPARE(b.state.i_hh, 0);
        QCOMPARE(b.w->websiteLink()->text(), QString());
        // Nothing to turn over; nothing to move to.
        b.key(Qt::Key_Return);
        b.key(Qt::Key_PageDown);
        QCOMPARE(b.state.s_mian, u"1"_s);
        QCOMPARE(b.prompter.shown.size(), 1);
    }

    void popupCaptions() {
        Browser b;
        // Makes a new menu for each question, since the caption is settled when the menu is built.
        auto captionOf = [&](const QString& name) {
            QMenu* mem = b.w->makePopupMenu();
            QString text;
            for (QAction* a : mem->actions())
                if (a->objectName() == name)
                    text = a->text();
            // The menu belongs to its parent object, so deleting the parent removes both. The text
            // was copied out before that.
            delete mem->parent();
            return text;
        };
        QCOMPARE(captionOf(u"m_名片反面"_s), u"名片反面   Enter"_s);
        b.key(Qt::Key_Return);
        QCOMPARE(captionOf(u"m_名片反面"_s), u"名片正面"_s);
        // A search replacing the back leaves s_mian alone: still the front caption.
        QVERIFY(b.w->showCards(u"dw_mp_z_2"_s, {u"%"_s}));
        QCOMPARE(captionOf(u"m_名片反面"_s), u"名片正面"_s);
    }

    void menuItemsInOrderWithTheirCaptions() {
        QWidget parent;
        QMenu* mem = shell::buildMainMenu(&parent);
        QCOMPARE(mem->objectName(), u"m_mem"_s);
        QCOMPARE(mem->parent()->objectName(), u"m_1"_s);
        const QList<QAction*> actions = mem->actions();
        QCOMPARE(actions.size(), 23);
        QStringList names;
        for (QAction* a : actions) {
            names << a->objectName();
            if (a->isSeparator())
                continue;
            // Captions are padded to line up by width in GBK bytes, where a Chinese character
            // counts two: "首条记录    PgUp" is 8 + 4 spaces + 4 = 16.
            const int bytes = gbk::byteLength(a->text());
            const bool arrows =
                a->objectName() == u"m_上条记录" || a->objectName() == u"m_下条记录";
            QCOMPARE(bytes, arrows ? 17 : 16);
        }
        QCOMPARE(names.first(), u"m_首条记录"_s);
        QCOMPARE(names.last(), u"m_退出"_s);
        QCOMPARE(actions[0]->text(), u"首条记录    PgUp"_s);
        QVERIFY(actions[4]->isSeparator());
        // The position counts separators as well, as does the total of 23.
        QCOMPARE(names.indexOf(u"m_名片反面"_s), 19);
    }

    void popupItemsRunTheirCommands() {
        Browser b;
        QMenu* mem = b.w->makePopupMenu();
        for (QAction* a : mem->actions()) {
            if (a->objectName() == u"m_末条记录")
                a->trigger();
        }
        QCOMPARE(b.cards().currentRow(), 4);
        // Deleted only after the loop, because the loop still walks the menu's actions.
        delete mem->parent();
    }

    // Real presses, through the window as the window system delivers them. A left drag moves
    // the window only from the background; on a link, a label or the card it is a click.
    // Offscreen there is no window manager's move, so the window follows the mouse itself.
    void aDragMovesTheWindowOnlyFromTheBackground_data() {
        QTest::addColumn<QString>("under");
        QTest::addColumn<bool>("moves");
        QTest::newRow("background") << QString() << true;
        QTest::newRow("website link") << u"shl_1"_s << false;
        QTest::newRow("label") << u"st_2"_s << false;
        QTest::newRow("card view") << u"dw_1"_s << false;
    }
    void aDragMovesTheWindowOnlyFromTheBackground() {
        QFETCH(QString, under);
        QFETCH(bool, moves);
        Browser b;
        QStringList opened;
        // Stands in for the system's browser and records the address. This list holds URLs, unlike
        // the Browser's own, which holds window names.
        b.w->websiteLink()->setOpener([&](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        QPoint at(4, 4); // the background's top left corner, outside every control
        if (!under.isEmpty()) {
            auto* target = b.w->findChild<QWidget*>(under);
            QVERIFY(target);
            // geometry() is relative to the parent widget, so it serves as a window position only
            // for controls placed directly on the window.
            at = target->geometry().center();
        }
        QWindow* window = b.w->windowHandle();
        const QPoint before = b.w->pos();
        // Press, move and release go to the native window, so Qt itself picks the widget under the
        // pointer. The pointer travels 30 right and 20 down, and the window must travel exactly as
        // far or not at all.
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseMove(window, at + QPoint(30, 20));
        // A window that follows the mouse has the pointer on the same spot of it again.
        QTest::mouseRelease(window, Qt::LeftButton, {}, moves ? at : at + QPoint(30, 20));
        QCOMPARE(b.w->pos(), moves ? before + QPoint(30, 20) : before);
        QVERIFY(opened.isEmpty()); // released off the link: no click
        QCOMPARE(b.cards().currentRow(), 1);
    }

    void aClickOnALinkOpensItAndADoubleClickOpensItOnce() {
        Browser b;
        QStringList opened;
        b.w->websiteLink()->setOpener([&](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        QWindow* window = b.w->windowHandle();
        const QPoint link = b.w->websiteLink()->geometry().center();
        const QPoint before = b.w->pos();
        QTest::mouseClick(window, Qt::LeftButton, {}, link);
        QCOMPARE(opened, QStringList{u"http://www.zh.example"_s});
        QTest::mouseDClick(window, Qt::LeftButton, {}, link);
        // One from the single click and one from the double click, whose second press must not
        // open the link again.
        QCOMPARE(opened.size(), 2);
        QVERIFY(!b.w->isMinimized());
        QCOMPARE(b.w->pos(), before);
    }

    void aDoubleClickMinimisesOnlyFromTheBackground() {
        Browser b;
        QWindow* window = b.w->windowHandle();
        // The card view is tried first, while the window is still in its normal state; the double
        // click on the background then minimises it.
        QTest::mouseDClick(window, Qt::LeftButton, {}, b.w->cardView()->geometry().center());
        QVERIFY(!b.w->isMinimized());
        QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(b.w->isMinimized());
        QCOMPARE(b.cards().currentRow(), 1);
    }

    // Esc ends the program: it drops the database connection and emits endRequested. The exit
    // command tested next only closes the window and leaves the connection up.
    void escDisconnectsAndEnds() {
        Browser b;
        QSignalSpy end(b.w.get(), &shell::MainWindow::endRequested);
        b.key(Qt::Key_Escape);
        QCOMPARE(end.size(), 1);
        QVERIFY(!b.db.tx().isConnected());
    }

    void exitClosesTheWindow() {
        Browser b;
        b.w->runCommand(u"m_退出"_s);
        QVERIFY(!b.w->isVisible());
        QVERIFY(b.db.tx().isConnected());
    }

    // 40000 is above 32767, the largest signed 16-bit number, so a row number kept in such a type
    // anywhere on the way would show up here as a wrong row or link.
    void aCardFileBeyondSixteenBitRows() {
        Browser b(false);
        QVERIFY(addNumberedCards(b, 40000));
        QVERIFY(b.w->showCards(u"dw_mp_z"_s));
        QTRY_VERIFY(!b.cards().retrieving());
        b.key(Qt::Key_PageDown);
        QCOMPARE(b.state.i_hh, 40000);
        QCOMPARE(b.w->websiteLink()->text(), u"www.c40000.example"_s);
        b.key(Qt::Key_Up);
        QCOMPARE(b.state.i_hh, 39999);
    }

    // Opens without cards and adds 40 of its own, so the dialog's maximum can be checked as one
    // step for each card.
    void aLongPrintShowsItsProgressAndStopsOnCancel() {
        Browser b(false);
        QVERIFY(b.db.tx().begin());
        QSqlQuery q(b.db.tx().database());
        q.prepare(u"INSERT INTO mp (code, dwmc) VALUES (?, ?)"_s);
        for (int i = 1; i <= 40; ++i) {
            q.addBindValue(QString::number(10000000 + i));
            q.addBindValue(u"公司%1"_s.arg(i));
            QVERIFY(q.exec());
        }
        QVERIFY(b.db.tx().commit());
        QVERIFY(b.w->showCards(u"dw_mp_z"_s));
        // With no delay the progress dialog appears even for a print as short as this one.
        b.w->setPrintProgressDelay(0);
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(u"cards.pdf"_s));
        bool shown = false;
        QString cancelText;
        int maximum = 0;
        // printTo() does not return before the print is over, so the check is queued beforehand
        // and runs when the print lets events through. It notes what it sees and then cancels; the
        // values are compared after the call.
        QTimer::singleShot(0, b.w.get(), [&] {
            auto* progress = b.w->findChild<QProgressDialog*>(u"progress"_s);
            QVERIFY(progress);
            shown = progress->isVisible();
            maximum = progress->maximum();
            if (auto* button = progress->findChild<QPushButton*>())
                cancelText = button->text();
            progress->cancel();
        });
        // False means the print was cancelled; a print that runs to its end returns true, as the
        // second one below does.
        QVERIFY(!b.w->printTo(&printer));
        QVERIFY(shown);
        QCOMPARE(maximum, 40);
        QCOMPARE(cancelText, u"取消"_s);
        // Not stopped, the same print runs to its end.
        QPrinter again(QPrinter::HighResolution);
        again.setOutputFormat(QPrinter::PdfFormat);
        again.setOutputFileName(dir.filePath(u"all.pdf"_s));
        QVERIFY(b.w->printTo(&again));
    }

    void cardsArriveWhileTheUserMoves() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("the server's driver hands over every row at once");
        Browser b(false);
        QVERIFY(addNumberedCards(b, 40000));
        QVERIFY(b.w->showCards(u"dw_mp_z"_s));
        // The first cards are there at once.
        QVERIFY(b.cards().retrieving());
        // The size of the first batch is not fixed here, only that it has at least one card and
        // not all of them. Later steps count from this number.
        const int first = b.cards().rowCount();
        QVERIFY(first >= 1 && first < 40000);
        QCOMPARE(b.state.i_hh, 0); // no link refresh yet: showCards alone
        b.key(Qt::Key_Down);
        QCOMPARE(b.state.i_hh, 2);
        // Next on the last card that has arrived waits for the next ones.
        b.cards().scrollToRow(first);
        b.key(Qt::Key_Down);
        // The row after the last one that had arrived, so the key made the window fetch more
        // before it moved.
        QCOMPARE(b.state.i_hh, first + 1);
        QCOMPARE(b.w->websiteLink()->text(), u"www.c%1.example"_s.arg(first + 1));
        // The rest arrive behind the current card, which stays where the user left it.
        QTRY_VERIFY(!b.cards().retrieving());
        QCOMPARE(b.cards().rowCount(), 40000);
        QCOMPARE(b.cards().currentRow(), first + 1);
        // Next on the true last card does nothing.
        b.cards().scrollToRow(40000);
        b.key(Qt::Key_Down);
        QCOMPARE(b.cards().currentRow(), 40000);

        // Page Down goes to the last card of all, read first.
        QVERIFY(b.w->showCards(u"dw_mp_z"_s));
        // Checked again before each scenario: without a retrieval under way the steps after it
        // would pass without testing anything.
        QVERIFY(b.cards().retrieving());
        b.key(Qt::Key_PageDown);
        QVERIFY(!b.cards().retrieving());
        QCOMPARE(b.state.i_hh, 40000);
        QCOMPARE(b.w->websiteLink()->text(), u"www.c40000.example"_s);

        // A search while cards still arrive shows its own result and nothing more after it.
        QVERIFY(b.w->showCards(u"dw_mp_z"_s));
        QVERIFY(b.cards().retrieving());
        // Card 39999 is the only match. The new search has to end the old retrieval, or its
        // remaining cards would be added behind the result.
        QVERIFY(b.w->showCards(u"dw_mp_z_2"_s, {u"%公司39999%"_s}));
        QVERIFY(!b.cards().retrieving());
        // Runs the event loop for a moment, so that a leftover batch would have the chance to
        // arrive and be noticed.
        QTest::qWait(20);
        QCOMPARE(b.codes(), QStringList{u"10039999"_s});

        // Another window opens only when every card is there: it shares the connection.
        QVERIFY(b.w->showCards(u"dw_mp_z"_s));
        QVERIFY(b.cards().retrieving());
        b.key(Qt::Key_E);
        QCOMPARE(b.opened, QStringList{u"w_edit"_s});
        // The opener only records the name and reads nothing itself, so it was the main window
        // that fetched the remaining cards.
        QVERIFY(!b.cards().retrieving());
        QCOMPARE(b.cards().rowCount(), 40000);
    }

    void printWhileCardsArriveHoldsEveryCard() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("the server's driver hands over every row at once");
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("pdftotext is not installed");
        Browser b(false);
        QVERIFY(addNumberedCards(b, 1000));
        QVERIFY(b.w->showCards(u"dw_mp_z"_s));
        QVERIFY(b.cards().retrieving());
        // The key returns with the dialog open, so the test can find it and set it up as a user
        // would.
        b.key(Qt::Key_P);
        // The rest are read before the printer is chosen.
        auto* dialog = b.w->findChild<QPrintDialog*>();
        QVERIFY(dialog);
        QVERIFY(!b.cards().retrieving());
        QCOMPARE(b.cards().rowCount(), 1000);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"cards.pdf"_s);
        // Sends the output to a file, so no printer is needed.
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setOutputFileName(pdf);
        // The dialog goes away on its own after it is accepted. The QPointer turns null then,
        // where a plain pointer would dangle.
        QPointer<QPrintDialog> gone = dialog;
        dialog->done(QDialog::Accepted);
        QTRY_VERIFY(gone.isNull());
        // Waits for the output as well, since the print may still be writing when the dialog is
        // gone.
        QTRY_VERIFY(QFileInfo(pdf).size() > 0);
        QProcess text;
        text.start(u"pdftotext"_s, {pdf, u"-"_s});
        QVERIFY(text.waitForFinished());
        // Every card once, the last one included.
        QSet<QString> printed;
        static const QRegularExpression company(u"公司(\\d+)"_s);
        for (auto it = company.globalMatch(QString::fromUtf8(text.readAllStandardOutput()));
             it.hasNext();)
            printed.insert(it.next().captured(1));
        // The set keeps each number once, so 1000 entries mean that no card is missing from the
        // paper.
        QCOMPARE(printed.size(), 1000);
        QVERIFY(printed.contains(u"1000"_s));
    }

    void printsTheCardsTheViewHolds() {
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("pdftotext is not installed");
        Browser b;
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"cards.pdf"_s);
        // Turning over and back replaces the rows in the store twice, so the print has to follow
        // the latest list and not the one the window opened with.
        b.key(Qt::Key_Return); // the back of one card
        b.key(Qt::Key_Return); // all cards again
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Goes past the dialog: printTo() prints to the printer given and is finished when it
        // returns, so the PDF can be read straight away.
        b.w->printTo(&printer);
        QProcess text;
        text.start(u"pdftotext"_s, {pdf, u"-"_s});
        QVERIFY(text.waitForFinished());
        // Noto's shared glyphs come back as their Kangxi radicals (⾥ for 里) from Qt's PDF
        // text map; they look the same, and compatibility folding gives the text again.
        const QString out = QString::fromUtf8(text.readAllStandardOutput())
                                .normalized(QString::NormalizationForm_KC);
        for (const QString& name : {u"中华商场"_s, u"北京饭店"_s, u"阿里商行"_s, u"北方公司"_s})
            QVERIFY2(out.contains(name), qPrintable(name));
        // The company name is bold on paper too: a face with a real bold is embedded.
        QProcess fonts;
        // Lists the fonts embedded in the PDF; it belongs to the same set of tools as pdftotext,
        // whose presence was checked at the start.
        fonts.start(u"pdffonts"_s, {pdf});
        QVERIFY(fonts.waitForFinished());
        const QString list = QString::fromUtf8(fonts.readAllStandardOutput());
        QVERIFY2(list.contains(u"Bold"_s), qPrintable(list));
    }
};

// Creates the application object before the test class runs, which widgets need to exist at all.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
