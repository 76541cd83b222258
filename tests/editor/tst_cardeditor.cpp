/*
 * Tests the card editor window by clicking its named buttons, typing into its fields and reading
 * back what it shows, what its DataStore holds and what the mp table holds. An Editor bundles one
 * test's database, a prompter that answers from a script and records what was shown, and the
 * window. init() makes a new one for each test and data row. Tests usually add cards first, call
 * open(), set the answers, and then act. Changes stay in the DataStore until they are saved, so
 * many tests compare it with the database to tell pending from stored.
 */
#include "ScreenReader.h"
#include "TestDatabase.h"

#include "context/AppContext.h"
#include "context/AppState.h"
#include "data/InitialsTables.h"
#include "editor/CardEditor.h"
#include "engine/DataStore.h"
#include "engine/widgets/FormView.h"
#include "platform/keys.h"
#include "platform/prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;
using platform::Icon;
using platform::ScriptedPrompter;

namespace {

const QString kNoCards = u"无任何名片记录!"_s;
// The buttons that need a current card. cb_4 deletes, cb_6 goes to the first card, cb_7 back, cb_8
// forward and cb_9 to the last. The others work without a card: cb_1 leaves, cb_2 searches, cb_3
// adds and cb_5 saves.
const QStringList kMoveAndDelete{u"cb_4"_s, u"cb_6"_s, u"cb_7"_s, u"cb_8"_s, u"cb_9"_s};

void typeText(QWidget* widget, const QString& text) {
    // How an input method hands over hanzi.
    QInputMethodEvent event;
    // The whole text arrives in one event, not key by key, so a width limit meets all of it at
    // once. sendEvent returns after the widget has handled it.
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

// The card file of one test and the editor on it.
struct Editor {
    testsupport::TestDatabase db;
    context::AppState state;
    ScriptedPrompter prompter;
    platform::KeyState keys;
    // Built from the members above, so it must stay below them. The window comes last and is
    // therefore destroyed first, while the context it was given still exists.
    context::AppContext ctx{db.tx(), state, prompter, keys, {}};
    // Counts the calls of the function handed to the editor. The tests expect it to rise when
    // changes are saved on leaving, and not for a save with cb_5 or before a search.
    int savedOnExit = 0;
    std::unique_ptr<editor::CardEditor> window;

    Editor() {
        // A few rows of the shipped pinyin table, in the shipped order.
        addPinyin(u"李明中国张三王五华为金"_s);
        // These are the choices the industry field offers, compared later with the table itself.
        db.exec(u"INSERT INTO hy VALUES ('软件'); INSERT INTO hy VALUES ('电子');"
                u"INSERT INTO hy VALUES ('计算机')"_s);
    }

    // Walks the file and not the wanted characters, so the rows go in by file order. A test that
    // needs more characters calls it again with those. If the file cannot be opened the table
    // stays empty, and the tests that count rows or expect initials fail.
    void addPinyin(const QString& wanted) {
        QFile file(QStringLiteral(FHL_SOURCE_DIR "/db/pyb.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QStringList p = QString::fromUtf8(line).split(u'\t');
            if (p.size() == 3 && wanted.contains(p[1]))
                db.exec(u"INSERT INTO pyb VALUES ('" + p[0] + u"', '" + p[1] + u"', '" + p[2] +
                        u"')");
        }
    }

    void open() {
        // A second call builds a new editor before the old one is destroyed. References taken from
        // cards(), button() or field() earlier are then no longer valid.
        window = std::make_unique<editor::CardEditor>(ctx, [this] { ++savedOnExit; });
        window->open();
    }
    engine::DataStore& cards() { return window->cards(); }
    QPushButton* button(const QString& name) { return window->findChild<QPushButton*>(name); }
    void click(const QString& name) {
        QPushButton* b = button(name);
        // In a helper this returns from the helper alone: the failure is recorded, but the test
        // goes on after the call.
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Needs an open window. Fields are found by the column's name inside the form dw_1.
    QWidget* field(const QString& column) {
        return window->findChild<engine::FormView*>(u"dw_1"_s)->field(column);
    }
    // Gives the text in the widget, which may be ahead of the DataStore while a field is being
    // edited; current() gives the stored side.
    QString shown(const QString& column) {
        if (auto* line = qobject_cast<QLineEdit*>(field(column)))
            return line->text();
        if (auto* text = qobject_cast<QPlainTextEdit*>(field(column)))
            return text->toPlainText();
        // Whatever is neither a line nor a text box is taken for a combo box, so a column without
        // a field must not be asked for.
        return qobject_cast<QComboBox*>(field(column))->currentText();
    }
    QString current(QStringView column) { return cards().itemString(cards().currentRow(), column); }
    QStringList codes() {
        QStringList out;
        // Rows of the DataStore count from 1, and rowCount() itself is a valid row.
        for (int row = 1; row <= cards().rowCount(); ++row)
            out.append(cards().itemString(row, u"code"));
        return out;
    }
    bool enabled(const QStringList& buttons) {
        for (const QString& name : buttons) {
            if (!button(name)->isEnabled())
                return false;
        }
        return true;
    }
    // Not the opposite of enabled(): with some buttons on and others off, both give false.
    bool disabled(const QStringList& buttons) {
        for (const QString& name : buttons) {
            if (button(name)->isEnabled())
                return false;
        }
        return true;
    }
};

} // namespace

class TestCardEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<Editor> e;

    // Made so that a search tells the columns apart: 华 is in one company, 李 in one name, 021 in
    // one phone. The third card has its nines in the name and the phone but not in the company.
    void addThreeCards() {
        QVERIFY(e->db.addCard(
            u"10000001"_s,
            {{u"dwmc"_s, u"中华五金"_s}, {u"name"_s, u"张三"_s}, {u"bgdh"_s, u"010-1234"_s}}));
        QVERIFY(e->db.addCard(
            u"10000002"_s,
            {{u"dwmc"_s, u"为民电子"_s}, {u"name"_s, u"李明"_s}, {u"bgdh"_s, u"021-5678"_s}}));
        QVERIFY(e->db.addCard(u"10000003"_s, {{u"dwmc"_s, u"Acme"_s},
                                              {u"name"_s, u"99999999999"_s},
                                              {u"bgdh"_s, u"99999999999"_s}}));
    }

private slots:
    // Runs before each data row as well, so a row finds nothing left over from the one before.
    void init() {
        e = std::make_unique<Editor>();
        QVERIFY(e->db.ok());
    }
    // Runs after a failed test too, so its window and database do not stay around for the next
    // one.
    void cleanup() { e.reset(); }

    // Window lists and screen readers name the title-less editor, each field by its label and
    // the keyword box by its own.
    void aScreenReaderNamesTheEditorAndEveryField() {
        addThreeCards();
        e->open();
        QCOMPARE(testsupport::namelessControls(e->window.get()), QStringList());
        QCOMPARE(e->window->windowTitle(), u"修改名片"_s);
        // Asks for the name as a screen reader would get it, through the accessibility interface
        // and not from the label widget.
        QAccessibleInterface* name = QAccessible::queryAccessibleInterface(e->field(u"name"_s));
        QCOMPARE(name->text(QAccessible::Name), u"姓名："_s);
    }

    void emptyCardFile() {
        e->open();
        // Opening an empty card file shows the same message twice, and the test holds the editor
        // to that.
        QCOMPARE(e->prompter.texts(), QStringList({kNoCards, kNoCards}));
        for (const ScriptedPrompter::Shown& s : e->prompter.shown) {
            QCOMPARE(s.caption, u"名片记录"_s);
            QCOMPARE(s.icon, Icon::Information);
        }
        QVERIFY(e->disabled(kMoveAndDelete));
        QVERIFY(e->enabled({u"cb_1"_s, u"cb_2"_s, u"cb_3"_s, u"cb_5"_s}));
        QVERIFY(!e->field(u"name"_s)->isEnabled());

        // Forgets the two messages, so the check below sees only what adding a card shows.
        e->prompter.clear();
        e->click(u"cb_3"_s);
        // With no card to count on from, numbering starts at 10000001.
        QCOMPARE(e->codes(), QStringList{u"10000001"_s});
        QCOMPARE(e->shown(u"code"_s), u"10000001"_s);
        QVERIFY(e->field(u"name"_s)->isEnabled());
        QVERIFY(e->prompter.shown.isEmpty());
        // The new card can be deleted at once.
        QVERIFY(e->enabled(kMoveAndDelete));
        // Answers are button numbers: for this Yes/No question 1 is yes and 2 is no.
        e->prompter.answers = {1};
        e->click(u"cb_4"_s);
        QVERIFY(e->codes().isEmpty());
        // The name stands between the asterisks; the new card has none, so they meet.
        QCOMPARE(e->prompter.texts(), (QStringList{u"确实删除**吗?"_s, kNoCards}));
        QVERIFY(e->disabled(kMoveAndDelete));
    }

    void aFailedRetrievalIsToldNotTakenForNoCards() {
        addThreeCards();
        e->open();
        // The added card is still pending, so the search below first asks about it.
        e->click(u"cb_3"_s);
        const QStringList shown = e->codes();
        // Takes the table away under the open editor, so that the next retrieval fails while cards
        // are on show.
        QVERIFY(e->db.exec(u"DROP TABLE mp"_s));
        e->prompter.answers = {2}; // drop the new card, then search
        e->window->findChild<QLineEdit*>(u"sle_1"_s)->setText(u"张"_s);
        e->click(u"cb_2"_s);
        // First the question about the pending card, then the failure. Index 1 below relies on
        // this order.
        QCOMPARE(e->prompter.shown.size(), 2);
        const ScriptedPrompter::Shown& failure = e->prompter.shown[1];
        QCOMPARE(failure.caption, u"错误"_s);
        QCOMPARE(failure.icon, Icon::Stop);
        QVERIFY2(failure.text.startsWith(u"读取数据出错："_s), qPrintable(failure.text));
        // What was shown stays, the new card included, and so do the buttons.
        QCOMPARE(e->codes(), shown);
        QVERIFY(e->enabled(kMoveAndDelete));

        // Opened again on the lost table: one failure, no "no cards".
        e->prompter.clear();
        // The new window has no earlier cards to keep, so its buttons must be off.
        e->open();
        QCOMPARE(e->prompter.shown.size(), 1);
        QVERIFY(e->prompter.shown[0].text.startsWith(u"读取数据出错："_s));
        QVERIFY(e->disabled(kMoveAndDelete));
    }

    // Neither card has all three of the searched columns. A comparison with NULL is not true in
    // SQL, so a condition on these columns could lose such cards when the editor opens.
    void cardsWithoutCompanyNameOrPhoneAreReached() {
        QVERIFY(e->db.addCard(u"10000001"_s, {{u"zhic"_s, u"经理"_s}}));
        QVERIFY(e->db.addCard(u"10000002"_s, {{u"name"_s, u"张三"_s}}));
        e->open();
        QCOMPARE(e->codes(), (QStringList{u"10000001"_s, u"10000002"_s}));
        QVERIFY(e->prompter.shown.isEmpty());
        e->prompter.answers = {1};
        e->click(u"cb_4"_s);
        e->click(u"cb_5"_s);
        // The first card is gone from the table only because cb_5 saved the deletion.
        QCOMPARE(e->db.column(u"SELECT code FROM mp"_s), QStringList{u"10000002"_s});
    }

    void openShowsTheCards() {
        addThreeCards();
        e->open();
        // Focus is reported only for an active window, and the check of the focus widget below
        // depends on it.
        QVERIFY(QTest::qWaitForWindowActive(e->window.get()));
        QVERIFY(e->prompter.shown.isEmpty());
        QCOMPARE(e->window->objectName(), u"w_edit"_s);
        QVERIFY(e->enabled(kMoveAndDelete));
        QCOMPARE(e->cards().rowCount(), 3);
        QCOMPARE(e->shown(u"name"_s), u"张三"_s);
        // The name is the column searched by unless another is chosen.
        QVERIFY(e->window->findChild<QRadioButton*>(u"rb_2"_s)->isChecked());
        QCOMPARE(QApplication::focusWidget(), e->field(u"dwmc"_s));

        auto* pinyin = e->window->findChild<engine::DataStore*>(u"dw_2"_s);
        QVERIFY(pinyin);
        // Editor's constructor asks for eleven characters, and each has one row here.
        QCOMPARE(pinyin->rowCount(), 11);
        QCOMPARE(e->window->pinyinIndex().size(), 11);

        auto* industry = qobject_cast<QComboBox*>(e->field(u"hyfl"_s));
        QVERIFY(industry);
        QStringList offered;
        for (int i = 0; i < industry->count(); ++i)
            offered.append(industry->itemText(i));
        // The list has to match the table in order as well as in content.
        QCOMPARE(offered, e->db.column(u"SELECT hymc FROM hy"_s));
        QVERIFY(qobject_cast<QPlainTextEdit*>(e->field(u"jyfw"_s)));
        // The number is the card's key and is given by the editor, so it cannot be typed over.
        QVERIFY(qobject_cast<QLineEdit*>(e->field(u"code"_s))->isReadOnly());
    }

    void movingStopsAtTheEnds() {
        addThreeCards();
        e->open();
        // Each step names the row expected after it. Starting at row 1, cb_9 goes to 3, cb_8 stays
        // at 3, cb_7 goes to 2, cb_6 to 1, cb_7 stays at 1 and cb_8 ends at 2.
        const QList<QPair<QString, int>> steps = {{u"cb_9"_s, 3}, {u"cb_8"_s, 3}, {u"cb_7"_s, 2},
                                                  {u"cb_6"_s, 1}, {u"cb_7"_s, 1}, {u"cb_8"_s, 2}};
        for (const auto& [button, row] : steps) {
            e->click(button);
            QVERIFY2(e->cards().currentRow() == row, qPrintable(button));
        }
        QCOMPARE(e->shown(u"name"_s), u"李明"_s);
        // Moving about must not count as a change, or leaving would ask about saving.
        QCOMPARE(e->cards().modifiedCount(), 0);
    }

    void addsGetConsecutiveNumbersAndSave() {
        QVERIFY(e->db.addCard(u"10000001"_s, {{u"name"_s, u"张三"_s}}));
        QVERIFY(e->db.addCard(u"10000005"_s, {{u"name"_s, u"李明"_s}}));
        e->open();
        // Two adds without a save in between: the second must count the first pending card.
        // Numbers go on from the highest, so after 10000005 come 10000006 and 10000007, and the
        // gap from 10000002 to 10000004 stays open.
        e->click(u"cb_3"_s);
        e->click(u"cb_3"_s);
        QCOMPARE(e->codes(),
                 QStringList({u"10000001"_s, u"10000005"_s, u"10000006"_s, u"10000007"_s}));
        QCOMPARE(e->cards().currentRow(), 4);
        QCOMPARE(e->shown(u"code"_s), u"10000007"_s);

        e->click(u"cb_5"_s);
        QCOMPARE(e->prompter.shown.size(), 1);
        QCOMPARE(e->prompter.shown[0].caption, u"提示"_s);
        QCOMPARE(e->prompter.shown[0].text, u"数据保存成功!"_s);
        QCOMPARE(e->db.column(u"SELECT code FROM mp ORDER BY code"_s),
                 QStringList({u"10000001"_s, u"10000005"_s, u"10000006"_s, u"10000007"_s}));
        QCOMPARE(e->cards().modifiedCount(), 0);

        // Saved already: leaving asks nothing and the main window is not asked to reload.
        e->prompter.clear();
        e->click(u"cb_1"_s);
        QVERIFY(!e->window->isVisible());
        QVERIFY(e->prompter.shown.isEmpty());
        QCOMPARE(e->savedOnExit, 0);
    }

    void duplicateNumberFailsToSave() {
        QVERIFY(e->db.addCard(u"10000001"_s, {{u"name"_s, u"张三"_s}}));
        e->open();
        e->click(u"cb_3"_s);
        e->cards().setItem(2, u"name", u"王五"_s);
        // Someone else took the number meanwhile.
        QVERIFY(e->db.addCard(u"10000002"_s, {{u"name"_s, u"别人"_s}}));
        e->click(u"cb_5"_s);
        QCOMPARE(e->prompter.shown.size(), 1);
        QCOMPARE(e->prompter.shown[0].caption, u"错误"_s);
        QCOMPARE(e->prompter.shown[0].text, u"数据保存出错,请查明是否主键重复或其他原因!"_s);
        QCOMPARE(e->prompter.shown[0].details, u"编号 10000002 已经有了，不能重复保存。"_s);
        QCOMPARE(e->prompter.shown[0].icon, Icon::Stop);
        // The failed save keeps the change pending and the card on show, so nothing typed is lost.
        QCOMPARE(e->cards().modifiedCount(), 1);
        QCOMPARE(e->cards().rowCount(), 2);
        // The transaction of the failed save must have been ended and not left open on the
        // connection.
        QVERIFY(!e->db.tx().inTransaction());
        // The card that was stored first keeps its name.
        QCOMPARE(e->db.column(u"SELECT name FROM mp WHERE code = '10000002'"_s),
                 QStringList{u"别人"_s});
        QVERIFY(e->window->isVisible());
    }

    void aCardFileDeletedMeanwhileIsSaidToBeGone() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("a card file on the server cannot be deleted from here");
        QVERIFY(e->db.addCard(u"10000001"_s, {{u"name"_s, u"张三"_s}}));
        e->open();
        e->cards().setItem(1, u"name", u"王五"_s);
        // Removes the file while the editor is open on it; the save must say so and not report a
        // doubled number.
        QVERIFY(QFile::remove(e->db.path()));
        e->click(u"cb_5"_s);
        QCOMPARE(e->prompter.shown.size(), 1);
        QCOMPARE(e->prompter.shown[0].caption, u"错误"_s);
        QVERIFY2(e->prompter.shown[0].text.contains(u"已经不在了"_s),
                 qPrintable(e->prompter.shown[0].text));
        // The edit is still pending after the failure.
        QCOMPARE(e->cards().modifiedCount(), 1);
    }

    void deleteAsksFirst() {
        addThreeCards();
        e->open();
        // Answers no, so the card must stay both on show and uncounted as deleted.
        e->prompter.answers = {2};
        e->click(u"cb_4"_s);
        QCOMPARE(e->prompter.shown.size(), 1);
        const ScriptedPrompter::Shown question = e->prompter.shown[0];
        QCOMPARE(question.caption, u"删除！"_s);
        QCOMPARE(question.text, u"确实删除*张三*吗?"_s);
        QCOMPARE(question.icon, Icon::Question);
        QCOMPARE(question.buttons, platform::Buttons::YesNo);
        // No is the default, so pressing Enter without reading deletes nothing.
        QCOMPARE(question.defaultButton, 2);
        QCOMPARE(e->cards().rowCount(), 3);
        QCOMPARE(e->cards().deletedCount(), 0);

        e->prompter.clear();
        e->prompter.answers = {1};
        e->click(u"cb_4"_s);
        QCOMPARE(e->codes(), QStringList({u"10000002"_s, u"10000003"_s}));
        // The row has left the list but is remembered as deleted until a save carries it out.
        QCOMPARE(e->cards().deletedCount(), 1);
        // The card after the deleted one becomes the current one.
        QCOMPARE(e->shown(u"name"_s), u"李明"_s);
        QCOMPARE(e->db.column(u"SELECT count(*) FROM mp"_s), QStringList{u"3"_s}); // pending
        QCOMPARE(e->prompter.shown.size(), 1);
    }

    void deletingTheLastCard() {
        QVERIFY(e->db.addCard(u"10000001"_s, {{u"dwmc"_s, u"中国"_s}})); // no name
        e->open();
        e->prompter.answers = {1};
        e->click(u"cb_4"_s);
        // The card has a company but no name, and the question does not fall back on the company.
        QCOMPARE(e->prompter.texts(), QStringList({u"确实删除**吗?"_s, kNoCards}));
        QVERIFY(e->disabled(kMoveAndDelete));
        QVERIFY(!e->field(u"name"_s)->isEnabled());
    }

    void exit_data() {
        QTest::addColumn<QString>("before"); // what is done before leaving
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("savedOnExit");

        const QString ask = u"数据未保存！是否存盘?"_s;
        const QString ok = u"数据保存成功!"_s;
        // One card is stored at the start. "stored" is the count in mp afterwards, and
        // "savedOnExit" how often the editor called back.
        QTest::newRow("nothing pending")
            << u""_s << QList<int>{} << QStringList{} << true << 1 << 0;
        QTest::newRow("moved only") << u"move"_s << QList<int>{} << QStringList{} << true << 1 << 0;
        QTest::newRow("added, save")
            << u"add"_s << QList<int>{1} << QStringList{ask, ok} << true << 2 << 1;
        QTest::newRow("added, drop")
            << u"add"_s << QList<int>{2} << QStringList{ask} << true << 1 << 0;
        QTest::newRow("added, stay")
            << u"add"_s << QList<int>{3} << QStringList{ask} << false << 1 << 0;
        // Two cards are stored although the save failed: the first one and the one that took the
        // number. The editor stays open.
        QTest::newRow("added, save fails")
            << u"clash"_s << QList<int>{1}
            << QStringList{ask, u"数据保存出错,请查明是否主键重复!"_s} << false << 2 << 0;
        // Deleting the only card brings its own question and the no-cards message before the
        // question on leaving. The save then leaves mp empty and calls back once.
        QTest::newRow("deleted, save")
            << u"delete"_s << QList<int>{1, 1}
            << QStringList{u"确实删除*张三*吗?"_s, kNoCards, ask, ok} << true << 0 << 1;
    }

    void exit() {
        QFETCH(QString, before);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, texts);
        QFETCH(bool, closed);
        QFETCH(int, stored);
        QFETCH(int, savedOnExit);

        QVERIFY(e->db.addCard(u"10000001"_s, {{u"name"_s, u"张三"_s}}));
        e->open();
        e->prompter.answers = answers;
        if (before == u"move") {
            // To the last card and back to the first, which with one card changes nothing.
            e->click(u"cb_9"_s);
            e->click(u"cb_6"_s);
        } else if (before == u"add" || before == u"clash") {
            e->click(u"cb_3"_s);
            // The editor has just given 10000002 to its new card; storing the same number makes
            // its save fail.
            if (before == u"clash")
                QVERIFY(e->db.addCard(u"10000002"_s));
        } else if (before == u"delete") {
            e->click(u"cb_4"_s);
        }
        e->click(u"cb_1"_s);
        QCOMPARE(e->prompter.texts(), texts);
        // -1 for the rows where nothing is pending and the question is not expected. The texts
        // were compared first, so the index also fits prompter.shown.
        const int asked = int(texts.indexOf(u"数据未保存！是否存盘?"_s));
        if (asked >= 0) {
            const ScriptedPrompter::Shown& question = e->prompter.shown[asked];
            QCOMPARE(question.caption, u"退出"_s);
            QCOMPARE(question.icon, Icon::Question);
            QCOMPARE(question.buttons, platform::Buttons::YesNoCancel);
            QCOMPARE(question.defaultButton, 1);
        }
        QCOMPARE(e->window->isVisible(), !closed);
        QCOMPARE(e->db.column(u"SELECT count(*) FROM mp"_s), QStringList{QString::number(stored)});
        QCOMPARE(e->savedOnExit, savedOnExit);
        // Covers both ways of staying, the cancelled question and the failed save.
        if (!closed)
            QCOMPARE(e->cards().modifiedCount(), 1); // still pending
    }

    void escape() {
        QVERIFY(e->db.addCard(u"10000001"_s, {{u"name"_s, u"张三"_s}}));
        e->open();
        QVERIFY(QTest::qWaitForWindowActive(e->window.get()));

        // Typing in the form or the keyword box, Esc is theirs.
        QTest::keyClick(e->field(u"name"_s), Qt::Key_Escape);
        auto* keyword = e->window->findChild<QLineEdit*>(u"sle_1"_s);
        keyword->setFocus();
        QTest::keyClick(keyword, Qt::Key_Escape);
        QVERIFY(e->window->isVisible());

        e->click(u"cb_3"_s);
        e->prompter.answers = {3};
        // From a button Esc means leaving, so the question about the pending card appears; 3
        // cancels it.
        e->button(u"cb_6"_s)->setFocus();
        QTest::keyClick(e->button(u"cb_6"_s), Qt::Key_Escape);
        QCOMPARE(e->prompter.texts(), QStringList{u"数据未保存！是否存盘?"_s});
        QVERIFY(e->window->isVisible());

        e->prompter.clear();
        e->prompter.answers = {2};
        // Sent to the window itself this time; 2 drops the pending card and closes.
        QTest::keyClick(e->window.get(), Qt::Key_Escape);
        QCOMPARE(e->prompter.texts(), QStringList{u"数据未保存！是否存盘?"_s});
        QVERIFY(!e->window->isVisible());
        // The dropped card has not reached the table.
        QCOMPARE(e->db.column(u"SELECT count(*) FROM mp"_s), QStringList{u"1"_s});
    }

    void escapeWithNothingPendingCloses() {
        e->open();
        // Clears the no-cards messages from opening on an empty file, so that the last check
        // concerns Esc alone.
        e->prompter.clear();
        e->button(u"cb_2"_s)->setFocus();
        QTest::keyClick(e->button(u"cb_2"_s), Qt::Key_Escape);
        QVERIFY(!e->window->isVisible());
        QVERIFY(e->prompter.shown.isEmpty());
    }

    void search_data() {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("found");

        // 华 is in 中华五金 and in neither of the other companies.
        QTest::newRow("company") << u"rb_1"_s << u"华"_s << QStringList{u"10000001"_s};
        QTest::newRow("name") << u"rb_2"_s << u"李"_s << QStringList{u"10000002"_s};
        QTest::newRow("office phone") << u"rb_3"_s << u"021"_s << QStringList{u"10000002"_s};
        QTest::newRow("empty keyword")
            << u"rb_1"_s << u""_s << QStringList{u"10000001"_s, u"10000002"_s, u"10000003"_s};
        // The other two columns match nothing, whatever a card holds in them.
        QTest::newRow("only the chosen column") << u"rb_1"_s << u"9999"_s << QStringList{};
        // Taken with its leading space, the keyword is in no name; trimmed it would find 张三.
        QTest::newRow("keyword not trimmed") << u"rb_2"_s << u" 张"_s << QStringList{};
    }

    void search() {
        QFETCH(QString, by);
        QFETCH(QString, keyword);
        QFETCH(QStringList, found);

        addThreeCards();
        e->open();
        e->window->findChild<QRadioButton*>(by)->click();
        e->window->findChild<QLineEdit*>(u"sle_1"_s)->setText(keyword);
        e->click(u"cb_2"_s);
        QCOMPARE(e->codes(), found);
        // An empty result is told twice, as when an empty card file is opened.
        QCOMPARE(e->prompter.texts(),
                 found.isEmpty() ? QStringList({kNoCards, kNoCards}) : QStringList{});
        QCOMPARE(e->enabled(kMoveAndDelete), !found.isEmpty());
    }

    void keywordEnterSearches() {
        addThreeCards();
        e->open();
        QVERIFY(QTest::qWaitForWindowActive(e->window.get()));
        auto* keyword = e->window->findChild<QLineEdit*>(u"sle_1"_s);
        keyword->setFocus();
        // Typed before the column is chosen, so choosing one must leave the keyword as it is.
        QTest::keyClicks(keyword, u"021"_s);
        e->window->findChild<QRadioButton*>(u"rb_3"_s)->click();
        QTest::keyClick(keyword, Qt::Key_Return);
        QCOMPARE(e->codes(), QStringList{u"10000002"_s});
        QTest::keyClick(keyword, Qt::Key_Return); // unchanged: no new search
        QCOMPARE(e->prompter.shown.size(), 0);
    }

    void searchWithPendingChanges_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<int>("stored");

        // "codes" is what the list shows after the search and "stored" the count in mp. Saving
        // shows both cards, dropping just the stored one, and staying keeps the old list with the
        // new card unsaved.
        QTest::newRow("save") << 1 << QStringList{u"10000001"_s, u"10000002"_s} << 2;
        QTest::newRow("drop") << 2 << QStringList{u"10000001"_s} << 1;
        QTest::newRow("stay") << 3 << QStringList{u"10000001"_s, u"10000002"_s} << 1;
    }

    void searchWithPendingChanges() {
        QFETCH(int, answer);
        QFETCH(QStringList, codes);
        QFETCH(int, stored);

        QVERIFY(e->db.addCard(u"10000001"_s, {{u"name"_s, u"张三"_s}}));
        e->open();
        e->click(u"cb_3"_s);
        // The new name also contains the keyword 张, so a saved card is found again by the search.
        e->cards().setItem(2, u"name", u"张四"_s);
        e->prompter.answers = {answer};
        e->window->findChild<QLineEdit*>(u"sle_1"_s)->setText(u"张"_s);
        e->click(u"cb_2"_s);
        // The question names the search, not leaving.
        QCOMPARE(e->prompter.shown.value(0).caption, u"检索"_s);
        QCOMPARE(e->prompter.shown.value(0).text, u"数据未保存！检索前是否存盘?"_s);
        QCOMPARE(e->codes(), codes);
        QCOMPARE(e->db.column(u"SELECT count(*) FROM mp"_s), QStringList{QString::number(stored)});
        // The change is pending after "stay" alone; saved or dropped, it is settled.
        QCOMPARE(e->cards().modifiedCount(), answer == 3 ? 1 : 0);
        QCOMPARE(e->savedOnExit, 0);
    }

    void fieldsTakeGbkBytesAndEnterMovesOn() {
        QVERIFY(e->db.addCard(u"10000001"_s, {{u"bgdh"_s, u"123"_s}}));
        e->open();
        QVERIFY(QTest::qWaitForWindowActive(e->window.get()));
        QCOMPARE(QApplication::focusWidget(), e->field(u"dwmc"_s));
        // Enter goes from the company to the name and, further down, from the name to zhic.
        QTest::keyClick(e->field(u"dwmc"_s), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), e->field(u"name"_s));

        QWidget* name = e->field(u"name"_s);
        // A hanzi takes two bytes in GBK, so twenty of them fill the 40 bytes of the column
        // exactly. The 五 and the single-byte x that follow must both be refused.
        typeText(name, QString(20, u'王')); // 40 bytes
        typeText(name, u"五"_s);
        QTest::keyClicks(name, u"x"_s);
        QCOMPARE(e->shown(u"name"_s), QString(20, u'王'));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), e->field(u"zhic"_s));
        // Enter finished the field, so the text is now in the DataStore and the initials have been
        // derived from it, one w for each 王.
        QCOMPARE(e->current(u"name"), QString(20, u'王'));
        QCOMPARE(e->current(u"xmpy"), QString(20, u'w'));

        // xsbh holds two bytes: one hanzi or two digits.
        QWidget* strokes = e->field(u"xsbh"_s);
        strokes->setFocus();
        QTest::keyClicks(strokes, u"123"_s);
        QCOMPARE(e->shown(u"xsbh"_s), u"12"_s);
    }

    void typedNamesFillTheInitials() {
        QVERIFY(e->db.addCard(u"10000001"_s, {{u"dwmc"_s, u"中华五金"_s}}));
        e->open();
        QVERIFY(QTest::qWaitForWindowActive(e->window.get()));
        QWidget* name = e->field(u"name"_s);
        name->setFocus();
        // The space between the two characters gives no letter: the initials are lm.
        typeText(name, u"李 明"_s);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(e->shown(u"xmpy"_s), u"lm"_s);
        // The company came with the card and was not typed, yet finishing the name derives its
        // initials as well.
        QCOMPARE(e->shown(u"dwpy"_s), u"zhwj"_s);

        // Choosing an industry derives as well: a company typed meanwhile is taken along.
        auto* company = qobject_cast<QLineEdit*>(e->field(u"dwmc"_s));
        // setText does not count as finishing the edit, so 国华 is at first only in the widget.
        company->setText(u"国华"_s); // typed, not finished
        QWidget* industry = e->field(u"hyfl"_s);
        industry->setFocus(); // as a click on the list would
        // Chooses the first industry, 软件. The initials gh show that 国华 was taken into the
        // DataStore by then, as they no longer come from 中华五金.
        QTest::keyClick(industry, Qt::Key_Down);
        QCOMPARE(e->current(u"hyfl"), u"软件"_s);
        QCOMPARE(e->current(u"dwpy"), u"gh"_s);

        // A name cleared leaves the initials as they were.
        name->setFocus();
        qobject_cast<QLineEdit*>(name)->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(e->current(u"name"), QString());
        // A cleared name is kept as an empty string and not as NULL.
        QVERIFY(!e->cards().isNull(e->cards().currentRow(), e->cards().columnIndex(u"name")));
        QCOMPARE(e->shown(u"xmpy"_s), u"lm"_s);
    }

    // With the phrase and surname tables of a card file made by init: words and surnames.
    void typedNamesReadAsWordsAndSurnames() {
        // The characters of the two names below, beyond those Editor loads by itself.
        e->addPinyin(u"长孙无忌会计师事务所"_s);
        QString why;
        QVERIFY2(data::installInitialsTables(e->db.tx(), &why), qPrintable(why));
        // The test commits the installed tables itself before it adds the card and opens the
        // editor.
        QVERIFY(e->db.tx().commit());
        QVERIFY(e->db.addCard(u"10000001"_s, {{u"bgdh"_s, u"123"_s}}));
        e->open();
        QVERIFY(QTest::qWaitForWindowActive(e->window.get()));
        QWidget* company = e->field(u"dwmc"_s);
        company->setFocus();
        typeText(company, u"会计师事务所"_s);
        QTest::keyClick(company, Qt::Key_Return);
        QWidget* name = e->field(u"name"_s);
        typeText(name, u"长孙无忌"_s);
        QTest::keyClick(name, Qt::Key_Return);
        // 会 is read kuai in 会计, so the word gives k where the character alone is commonly read
        // hui. In the same way 长 in the surname 长孙 gives z and not c.
        QCOMPARE(e->shown(u"dwpy"_s), u"kjssws"_s);
        QCOMPARE(e->shown(u"xmpy"_s), u"zswj"_s);
        // The picture is an extra for looking at; without the variable the test ends after its
        // checks.
        const QString dir = qEnvironmentVariable("FHL_SHOTS_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(e->window->grab().save(dir + u"/editor-initials.png"));
        }
    }

    // Compares nothing: it fills the form and saves a picture, and fails only if the card cannot
    // be added or the picture not written.
    void screenshot() {
        const QString dir = qEnvironmentVariable("FHL_SHOTS_DIR");
        if (dir.isEmpty())
            QSKIP("FHL_SHOTS_DIR not set");
        // Fills the form's fields, long texts included, so that the picture shows how they fit.
        QVERIFY(e->db.addCard(u"10000001"_s, {{u"dwmc"_s, u"丰禾五金交电有限公司"_s},
                                              {u"name"_s, u"王小明"_s},
                                              {u"zhic"_s, u"销售经理"_s},
                                              {u"dwdz"_s, u"东海市中华路 88 号"_s},
                                              {u"bgdh"_s, u"0571-88886666"_s},
                                              {u"bgcz"_s, u"0571-88886667"_s},
                                              {u"yddh"_s, u"13900000000"_s},
                                              {u"mail"_s, u"wang@example.org"_s},
                                              {u"zhuy"_s, u"www.example.org"_s},
                                              {u"yzbm"_s, u"310000"_s},
                                              {u"jyfw"_s, u"五金、交电、化工产品的批发与零售；"
                                                          u"家用电器的安装与维修。"_s},
                                              {u"zycp"_s, u"电动工具、紧固件、手动工具"_s},
                                              {u"khyh"_s, u"东海银行中华路支行"_s},
                                              {u"yhzh"_s, u"6222 0000 1111 2222"_s},
                                              {u"hyfl"_s, u"电子"_s},
                                              {u"dwpy"_s, u"fhwjjdyxgs"_s},
                                              {u"xmpy"_s, u"wxm"_s},
                                              {u"xsbh"_s, u"4"_s}}));
        QVERIFY(e->db.addCard(u"10000002"_s, {{u"dwmc"_s, u"中国软件"_s}, {u"name"_s, u"李明"_s}}));
        e->open();
        QDir().mkpath(dir);
        QVERIFY(e->window->grab().save(dir + u"/editor.png"));
    }
};

// The editor is made of widgets, so the test needs the QApplication this macro creates.
QTEST_MAIN(TestCardEditor)
#include "tst_cardeditor.moc"
