/*
 * Drives the search dialogs as a user would, over a real main window on a test database of five
 * cards. Fixture builds database, state, scripted prompter and window afresh for each test; a test
 * opens a dialog, types, confirms or escapes, and waits for the dialog to be destroyed. It then
 * compares the cards listed, the current row, the shared AppState and the messages recorded by the
 * prompter. Some tests call search::runSearch directly, where the pattern matters and the dialog
 * doesn't.
 */
#include "ScreenReader.h"
#include "TestDatabase.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "engine/DataStore.h"
#include "platform/keys.h"
#include "platform/prompter.h"
#include "search/IndustrySearchDialog.h"
#include "search/SearchDialog.h"
#include "shell/Hyperlink.h"
#include "shell/MainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Members are built in this order and destroyed in reverse. ctx is made from the four above it and
// w from ctx, so w must stay last: the window then goes before the things it works on.
struct Fixture {
    testsupport::TestDatabase db;
    context::AppState state;
    platform::ScriptedPrompter prompter;
    platform::KeyState keys;
    context::AppContext ctx{db.tx(), state, prompter, keys, u"pb.ini"_s};
    std::unique_ptr<shell::MainWindow> w;

    // Tests that add cards or industries do so after this has opened the window, and still expect
    // to find them: a search or a new industry dialog has to read the database again.
    Fixture() {
        db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京华星科技"_s},
                                   {u"name"_s, u"王明"_s},
                                   {u"bgdh"_s, u"010-1234"_s},
                                   {u"xsbh"_s, u"4"_s},
                                   {u"jyfw"_s, u"软件开发"_s},
                                   {u"zycp"_s, u"电脑"_s},
                                   {u"hyfl"_s, u"电子"_s},
                                   {u"dwpy"_s, u"bjhxkj"_s},
                                   {u"xmpy"_s, u"wm"_s},
                                   {u"zhuy"_s, u"www.hx.example"_s},
                                   {u"mail"_s, u"wm@hx.example"_s}});
        db.addCard(u"10000002"_s, {{u"dwmc"_s, u"上海东方"_s},
                                   {u"name"_s, u"李红"_s},
                                   {u"bgcz"_s, u"021-5555"_s},
                                   {u"xsbh"_s, u"7"_s},
                                   {u"jyfw"_s, u"贸易"_s},
                                   {u"zycp"_s, u"服装"_s},
                                   {u"hyfl"_s, u"商业贸易"_s},
                                   {u"dwpy"_s, u"shdf"_s},
                                   {u"xmpy"_s, u"lh"_s}});
        // Its fields other than the phones hold literal % and _, its two phones 7777 and 6666 must
        // not be found, and its stroke count 15 contains the 5 of card 4.
        db.addCard(u"10000003"_s, {{u"dwmc"_s, u"100%纯"_s},
                                   {u"name"_s, u"张_三"_s},
                                   {u"qtdh"_s, u"8888"_s},
                                   {u"chuj"_s, u"7777"_s},
                                   {u"jtdh"_s, u"6666"_s},
                                   {u"xsbh"_s, u"15"_s},
                                   {u"hyfl"_s, u"电子商务"_s}});
        // The name starts with a full-width blank, U+3000. There is no company and no industry, so
        // a pattern of "%%" on either leaves this card out.
        db.addCard(u"10000004"_s, {{u"name"_s, u"　王"_s}, {u"xsbh"_s, u"5"_s}});
        db.addCard(u"10000005"_s, {{u"dwmc"_s, u"阿华公司"_s},
                                   {u"yddh"_s, u"13912345678"_s},
                                   {u"zhuy"_s, u"www.ah.example"_s}});
        db.exec(u"INSERT INTO hy (hymc) VALUES ('电子');INSERT INTO hy (hymc) VALUES ('金融');"
                u"INSERT INTO hy (hymc) VALUES ('商业贸易')"_s);
        w = std::make_unique<shell::MainWindow>(ctx, [](const QString&) {});
        w->show();
        w->open();
    }
    // Rows count from 1. The last digit is enough to tell the cards apart as long as a test's
    // codes differ in it, so "51" means card 5, then card 1.
    QStringList codes() {
        QStringList out;
        for (int r = 1; r <= w->cards().rowCount(); ++r)
            out << w->cards().itemString(r, u"code").right(1);
        return out;
    }
};

const QString kNoMatch = u"没有检索到相符合的数据！"_s;

// The event is sent straight to the widget and handled before this returns, so the text can be
// checked on the next line.
void typeText(QWidget* widget, const QString& text) {
    // How an input method hands over hanzi.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

// QTest::keyClicks works from Latin characters and can't send hanzi; here the key is unknown and
// the text alone carries the character.
void typeKeys(QWidget* widget, const QString& text) {
    // Keys that carry their text, as a keyboard layout (or a tool typing into X) sends them.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void searches_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found"); // last digits of the codes, in order
        QTest::addColumn<bool>("message");
        // 阿华公司 comes before 北京华星科技, as in pinyin. By code point it would be the other way round: 北
        // is U+5317 and 阿 U+963F.
        QTest::newRow("company") << u"w_cx_2"_s << u"华"_s << u"51"_s << false;
        QTest::newRow("blanks around the key") << u"w_cx_2"_s << u"  华  "_s << u"51"_s << false;
        // The message is followed by all five cards in the search's own order, the card without a
        // company first.
        QTest::newRow("no match: all cards by company")
            << u"w_cx_2"_s << u"无此"_s << u"43512"_s << true;
        // The blanks are trimmed away, leaving the pattern "%%". That matches any text but not
        // NULL, so card 4 is missing, and since something was found there is no message.
        QTest::newRow("blanks only: every company not null")
            << u"w_cx_2"_s << u"   "_s << u"3512"_s << false;
        QTest::newRow("% is a wildcard") << u"w_cx_2"_s << u"北%科"_s << u"1"_s << false;
        // The _ needs one character after 王: 王明 has it, while card 4's name ends in 王 and is not
        // found.
        QTest::newRow("_ is a wildcard") << u"w_cx_3"_s << u"王_"_s << u"1"_s << false;
        // Trimming the full-width blank like an ordinary one would leave 王 and find card 1 as
        // well.
        QTest::newRow("full-width blank kept") << u"w_cx_3"_s << u"　王"_s << u"4"_s << false;
        // Card 1 matches by 010-1234 and card 5 by the middle of 13912345678.
        QTest::newRow("phone: office and mobile") << u"w_cx_4"_s << u"1234"_s << u"51"_s << false;
        QTest::newRow("phone: fax") << u"w_cx_4"_s << u"555"_s << u"2"_s << false;
        QTest::newRow("phone: other phone") << u"w_cx_4"_s << u"8888"_s << u"3"_s << false;
        // Card 3 holds this number in chuj, so finding nothing shows that the column is not
        // searched. Card 1, the one card with a bgdh, comes last in the full list.
        QTest::newRow("phone: never the pager") << u"w_cx_4"_s << u"7777"_s << u"23451"_s << true;
        QTest::newRow("phone: never the home phone")
            << u"w_cx_4"_s << u"6666"_s << u"23451"_s << true;
        // Card 3 has 15 strokes, which a search for a number containing 5 would find too.
        QTest::newRow("strokes: equal only") << u"w_cx_5"_s << u"5"_s << u"4"_s << false;
        // Stroke counts sort as text: after card 5, which has none, come 15, 4, 5 and 7, that is
        // cards 3, 1, 4 and 2.
        QTest::newRow("strokes: no wildcards") << u"w_cx_5"_s << u"1%"_s << u"53142"_s << true;
        QTest::newRow("business scope") << u"w_cx_6"_s << u"软件"_s << u"1"_s << false;
        QTest::newRow("products") << u"w_cx_7"_s << u"服装"_s << u"2"_s << false;
        QTest::newRow("company initials") << u"w_cx_9"_s << u"bj"_s << u"1"_s << false;
        QTest::newRow("person initials") << u"w_cx_a"_s << u"lh"_s << u"2"_s << false;
    }
    void searches() {
        QFETCH(QString, dialog);
        QFETCH(QString, typed);
        QFETCH(QString, found);
        QFETCH(bool, message);
        Fixture f;
        const search::SearchKind* kind = search::searchKind(dialog);
        QVERIFY(kind);
        // Nothing here deletes the dialog: it must destroy itself once the search has run, and the
        // QPointer turns null when it does. QTRY_VERIFY below keeps the event loop going until
        // then.
        QPointer<search::SearchDialog> d = new search::SearchDialog(*kind, *f.w);
        d->open();
        auto* sle = d->findChild<QLineEdit*>(u"sle_1"_s);
        // hasFocus() is true only while the window is active, which a test platform may not grant;
        // focusWidget() still tells which field would get the keyboard.
        QVERIFY(sle->hasFocus() || d->focusWidget() == sle);
        // setText leaves QLineEdit's modified flag false, yet Enter must search: the dialog can't
        // rely on that flag to see that the field has changed.
        sle->setText(typed);
        QTest::keyClick(sle, Qt::Key_Return);
        QTRY_VERIFY(d.isNull());
        QCOMPARE(f.codes().join(QString()), found);
        // The whole list is compared, so a message shown twice, or one beside a successful search,
        // fails too.
        QCOMPARE(f.prompter.texts(), message ? QStringList{kNoMatch} : QStringList());
        QCOMPARE(f.w->cards().currentRow(), 1);
        QCOMPARE(f.state.i_hh, 1);
        QCOMPARE(f.state.s_sort, QString::fromUtf16(kind->code));
        QCOMPARE(f.state.s_mian, u"1"_s);
        // The links must follow the card now in row 1. Where that is card 4, which has neither
        // website nor mail, nothing of the card shown before may remain.
        const QString www = f.w->cards().itemString(1, u"zhuy");
        QCOMPARE(f.w->websiteLink()->text(), www);
        QCOMPARE(f.w->emailLink()->url(), u"mailto:"_s + f.w->cards().itemString(1, u"mail"));
    }

    void typedKeysAndEnterOnAnUnchangedField() {
        Fixture f;
        QPointer<search::SearchDialog> d =
            new search::SearchDialog(*search::searchKind(u"w_cx_9"), *f.w);
        d->open();
        auto* sle = d->findChild<QLineEdit*>(u"sle_1"_s);
        // An untouched field differs from one holding blanks: blanks search with "%%", while here
        // the dialog stays open and s_sort keeps the "0" it has before a search.
        QTest::keyClick(sle, Qt::Key_Return); // nothing typed: nothing happens
        QVERIFY(!d.isNull());
        QCOMPARE(f.state.s_sort, u"0"_s);
        QTest::keyClicks(sle, u"shdf"_s);
        QTest::keyClick(sle, Qt::Key_Return);
        QTRY_VERIFY(d.isNull());
        QCOMPARE(f.codes(), QStringList{u"2"_s});
    }

    void escapeLeavesEverythingUntouched() {
        Fixture f;
        // Moves to row 2 first. From row 1, a cancelled search that wrongly went back to the first
        // row would go unnoticed.
        f.w->runCommand(u"m_下条记录"_s);
        const context::AppState before = f.state;
        QPointer<search::SearchDialog> d =
            new search::SearchDialog(*search::searchKind(u"w_cx_2"), *f.w);
        d->open();
        d->findChild<QLineEdit*>(u"sle_1"_s)->setText(u"华"_s);
        QTest::keyClick(d.data(), Qt::Key_Escape);
        QTRY_VERIFY(d.isNull());
        QCOMPARE(f.w->cards().definitionName(), u"dw_mp_z"_s);
        QCOMPARE(f.w->cards().currentRow(), 2);
        QCOMPARE(f.state.s_sort, before.s_sort);
        QCOMPARE(f.state.www, before.www);
        QCOMPARE(f.w->websiteLink()->text(), before.www);
    }

    void eachOpeningStartsEmpty() {
        Fixture f;
        auto* d = new search::SearchDialog(*search::searchKind(u"w_cx_5"), *f.w);
        QCOMPARE(d->findChild<QLabel*>(u"st_1"_s)->text(), u"输入姓氏笔画"_s);
        d->open();
        QVERIFY(d->findChild<QLineEdit*>(u"sle_1"_s)->text().isEmpty());
        QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
        // Neither confirmed nor escaped, this dialog is still there and has to be deleted by hand.
        delete d;
    }

    void enterTwiceAfterASearchShowsAllCardsInItsOrder() {
        Fixture f;
        // Finds cards 5 and 1, sorted by company. The next command steps to card 1, in row 2.
        search::runSearch(*f.w, u"dw_mp_z_2"_s, u"%华%"_s, u"dwmc A"_s, u"2"_s);
        f.w->runCommand(u"m_下条记录"_s); // 北京华星科技
        f.w->runCommand(u"m_名片反面"_s);
        // The second call comes back from the card's reverse side. The list then holds all cards,
        // still by company, and card 1 stays current although it has moved from row 2 to row 4.
        f.w->runCommand(u"m_名片反面"_s);
        QCOMPARE(f.codes().join(QString()), u"43512"_s);
        QCOMPARE(f.w->cards().itemString(f.w->cards().currentRow(), u"code"), u"10000001"_s);
    }

    void industryList() {
        Fixture f;
        QStringList expected;
        QSqlQuery q(f.db.tx().database());
        // Without ORDER BY, as the box is expected to list the industries in the order the table
        // gives them, not sorted.
        q.exec(u"SELECT hymc FROM hy"_s);
        while (q.next())
            expected << q.value(0).toString();
        QPointer<search::IndustrySearchDialog> d = new search::IndustrySearchDialog(*f.w);
        d->open();
        auto* list = d->findChild<QComboBox*>(u"ddlb_1"_s);
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        QCOMPARE(items, expected);
        // The box opens with the last industry chosen, not the first.
        QCOMPARE(list->currentText(), expected.last());
        // A picked industry also finds the ones whose name contains it.
        list->setEditText(u"电子"_s);
        QTest::mouseClick(d->findChild<QPushButton*>(u"cb_1"_s), Qt::LeftButton);
        QTRY_VERIFY(d.isNull());
        QCOMPARE(f.codes(), (QStringList{u"1"_s, u"3"_s}));
        QCOMPARE(f.state.s_sort, u"8"_s);
    }

    void industryTypedNotInTheList() {
        Fixture f;
        QPointer<search::IndustrySearchDialog> d = new search::IndustrySearchDialog(*f.w);
        d->open();
        // The blanks at both ends must go, or nothing would match. 商务 is part of 电子商务 but not of
        // 商业贸易, so card 3 alone is found.
        d->findChild<QComboBox*>(u"ddlb_1"_s)->setEditText(u" 商务 "_s);
        QTest::mouseClick(d->findChild<QPushButton*>(u"cb_1"_s), Qt::LeftButton);
        QTRY_VERIFY(d.isNull());
        QCOMPARE(f.codes(), QStringList{u"3"_s});
    }

    void emptyIndustryTable() {
        Fixture f;
        // The window is already open at this point; the dialog created next is what meets the
        // empty table.
        f.db.exec(u"DELETE FROM hy"_s);
        QPointer<search::IndustrySearchDialog> d = new search::IndustrySearchDialog(*f.w);
        d->open();
        auto* list = d->findChild<QComboBox*>(u"ddlb_1"_s);
        QCOMPARE(list->count(), 0);
        QCOMPARE(list->currentText(), QString());
        QTest::mouseClick(d->findChild<QPushButton*>(u"cb_1"_s), Qt::LeftButton);
        QTRY_VERIFY(d.isNull());
        // "%%": every card with an industry, by industry.
        QCOMPARE(f.codes(), (QStringList{u"1"_s, u"3"_s, u"2"_s}));
        QVERIFY(f.prompter.shown.isEmpty());
    }

    void backslashIsAnOrdinaryCharacter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found");
        // The typed text is a\b. If the backslash were an escape character in LIKE, the pattern
        // would mean "ab" and find card 7 instead of 6.
        QTest::newRow("backslash") << u"a\\b"_s << u"6"_s;
        // Becomes %a\%%: an a, a backslash, then anything. With the backslash as an escape, the %
        // after it would be a literal one, which neither company has.
        QTest::newRow("backslash before a wildcard") << u"a\\%"_s << u"6"_s;
        QTest::newRow("no backslash") << u"ab"_s << u"7"_s;
    }
    void backslashIsAnOrdinaryCharacter() {
        QFETCH(QString, typed);
        QFETCH(QString, found);
        Fixture f;
        QVERIFY(f.db.addCard(u"10000006"_s, {{u"dwmc"_s, u"a\\b公司"_s}}));
        QVERIFY(f.db.addCard(u"10000007"_s, {{u"dwmc"_s, u"ab公司"_s}}));
        search::runSearch(*f.w, u"dw_mp_z_2"_s, u'%' + typed + u'%', u"dwmc A"_s, u"2"_s);
        QCOMPARE(f.codes().join(QString()), found);
        QVERIFY(f.prompter.shown.isEmpty());
    }

    void aFailedSearchIsToldAndLeavesTheCards_data() {
        QTest::addColumn<QString>("dialog");
        for (const search::SearchKind& kind : search::searchKinds())
            QTest::newRow(qPrintable(QString::fromUtf16(kind.window)))
                << QString::fromUtf16(kind.window);
        // The industry search has a dialog class of its own and is opened differently below, so
        // its row is added by hand.
        QTest::newRow("w_cx_8") << u"w_cx_8"_s;
    }
    void aFailedSearchIsToldAndLeavesTheCards() {
        QFETCH(QString, dialog);
        Fixture f;
        f.w->runCommand(u"m_下条记录"_s);
        const context::AppState before = f.state;
        const QStringList shown = f.codes();
        // Dropped after the window has loaded its cards, so there is a list to lose. Table hy
        // stays, which lets the industry dialog open without a message; the single one counted
        // below comes from the search itself.
        QVERIFY(f.db.exec(u"DROP TABLE mp"_s));

        // Typed as QWidget because the two dialogs are different classes and the checks after the
        // branches are shared.
        QPointer<QWidget> d;
        if (dialog == u"w_cx_8") {
            auto* industry = new search::IndustrySearchDialog(*f.w);
            d = industry;
            industry->open();
            // Nothing is typed: the industry chosen on opening is searched for.
            QTest::mouseClick(d->findChild<QPushButton*>(u"cb_1"_s), Qt::LeftButton);
        } else {
            auto* text = new search::SearchDialog(*search::searchKind(dialog), *f.w);
            d = text;
            text->open();
            auto* sle = d->findChild<QLineEdit*>(u"sle_1"_s);
            sle->setText(u"华"_s);
            QTest::keyClick(sle, Qt::Key_Return);
        }
        QTRY_VERIFY(d.isNull());
        // The database's words, not "no match": the cards are not gone.
        QCOMPARE(f.prompter.shown.size(), 1);
        QCOMPARE(f.prompter.shown[0].caption, u"错误"_s);
        QCOMPARE(f.prompter.shown[0].icon, platform::Icon::Stop);
        QVERIFY2(f.prompter.shown[0].text.startsWith(u"读取数据出错："_s) &&
                     f.prompter.shown[0].text.contains(u"mp"_s),
                 qPrintable(f.prompter.shown[0].text));
        QCOMPARE(f.w->cards().definitionName(), u"dw_mp_z"_s);
        QCOMPARE(f.codes(), shown);
        // Row, sort code and link must be those from before the search, so the state may change
        // only once the cards have been read.
        QCOMPARE(f.w->cards().currentRow(), 2);
        QCOMPARE(f.state.s_sort, before.s_sort);
        QCOMPARE(f.state.i_hh, before.i_hh);
        QCOMPARE(f.w->websiteLink()->text(), before.www);
    }

    void industryListThatCannotBeReadIsTold() {
        Fixture f;
        QVERIFY(f.db.exec(u"DROP TABLE hy"_s));
        QPointer<search::IndustrySearchDialog> d = new search::IndustrySearchDialog(*f.w);
        d->open();
        // The message comes on opening, and the dialog stays usable with an empty list.
        QCOMPARE(f.prompter.shown.size(), 1);
        QVERIFY(f.prompter.shown[0].text.startsWith(u"读取数据出错："_s));
        auto* list = d->findChild<QComboBox*>(u"ddlb_1"_s);
        QCOMPARE(list->count(), 0);
        // A typed industry is still searched for.
        list->setEditText(u"商务"_s);
        QTest::mouseClick(d->findChild<QPushButton*>(u"cb_1"_s), Qt::LeftButton);
        QTRY_VERIFY(d.isNull());
        QCOMPARE(f.codes(), QStringList{u"3"_s});
        // Still the one message from opening; the search that worked adds none.
        QCOMPARE(f.prompter.shown.size(), 1);
    }

    // Typed as a user types, into the field that has the keyboard.
    void typingIntoTheIndustryBoxSearchesWhatWasTyped() {
        Fixture f;
        // 电力 makes completion visible in the result: 电 finds cards 6, 1 and 3, whereas 电子 would
        // miss card 6.
        f.db.addCard(u"10000006"_s, {{u"dwmc"_s, u"华能电厂"_s}, {u"hyfl"_s, u"电力"_s}});
        // Added last, so it is the industry chosen on opening, and it gives the Latin check below
        // a word that starts with In.
        f.db.exec(u"INSERT INTO hy (hymc) VALUES ('Internet')"_s);
        QPointer<search::IndustrySearchDialog> d = new search::IndustrySearchDialog(*f.w);
        d->open();
        auto* list = d->findChild<QComboBox*>(u"ddlb_1"_s);
        QLineEdit* edit = list->lineEdit();
        // The text is selected as a whole, so the first key typed replaces it instead of adding to
        // it.
        QCOMPARE(edit->selectedText(), u"Internet"_s);
        // Esc closes the opened list, not the dialog, and the industry stays selected.
        list->showPopup();
        QTRY_VERIFY(list->view()->isVisible());
        QTest::keyClick(list->view(), Qt::Key_Escape);
        QTRY_VERIFY(!list->view()->isVisible());
        // Had the key reached the dialog as well, it would have closed here.
        QVERIFY(!d.isNull());
        QTRY_VERIFY(list->hasFocus()); // the keyboard is back in the box
        QCOMPARE(edit->selectedText(), u"Internet"_s);
        // No completion from the list turns 电 into 电子, nor In into Internet.
        typeKeys(edit, u"电"_s);
        QCOMPARE(list->currentText(), u"电"_s);
        // Selects what was typed so that the next text replaces it; otherwise the box would hold
        // 电In.
        edit->selectAll();
        typeKeys(edit, u"In"_s);
        QCOMPARE(list->currentText(), u"In"_s);
        edit->selectAll();
        // Hanzi usually arrive through an input method, a different path from the key events
        // above, so the search at the end runs on text entered that way.
        typeText(edit, u"电"_s);
        QTest::mouseClick(d->findChild<QPushButton*>(u"cb_1"_s), Qt::LeftButton);
        QTRY_VERIFY(d.isNull());
        QCOMPARE(f.codes(), (QStringList{u"6"_s, u"1"_s, u"3"_s}));
    }

    // Escape from the field that has the keyboard, as a real key press arrives.
    // Escape closes whatever else is held down with it.
    void escapeFromTheFocusedFieldClosesTheDialog_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("modifiers");
        for (const auto& [name, dialog] :
             {std::pair{"text search", u"w_cx_2"_s}, std::pair{"industry search", u"w_cx_8"_s}}) {
            // The modifiers travel as int, the column's type, and are turned back into flags at
            // the key press.
            QTest::addRow("%s", name) << dialog << int(Qt::NoModifier);
            QTest::addRow("%s, Shift held", name) << dialog << int(Qt::ShiftModifier);
            QTest::addRow("%s, Ctrl held", name) << dialog << int(Qt::ControlModifier);
        }
    }
    void escapeFromTheFocusedFieldClosesTheDialog() {
        QFETCH(QString, dialog);
        QFETCH(int, modifiers);
        Fixture f;
        QPointer<QWidget> d;
        if (dialog == u"w_cx_8") {
            auto* industry = new search::IndustrySearchDialog(*f.w);
            industry->open();
            d = industry;
        } else {
            auto* text = new search::SearchDialog(*search::searchKind(dialog), *f.w);
            text->open();
            d = text;
        }
        // The application has a focus widget only once a window is active, which may take a few
        // turns of the event loop after open().
        QTRY_VERIFY(QApplication::focusWidget());
        QWidget* field = QApplication::focusWidget();
        // The main window is open too; without this check, the keys could go to one of its widgets
        // and the test would prove nothing about the dialog.
        QVERIFY(d->isAncestorOf(field));
        // Escape must discard text already entered: s_sort is still "0" at the end, so no search
        // ran on the way out.
        typeText(field, u"华"_s);
        QTest::keyClick(field, Qt::Key_Escape, Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(d.isNull());
        QCOMPARE(f.w->cards().definitionName(), u"dw_mp_z"_s);
        QCOMPARE(f.state.s_sort, u"0"_s);
    }

    // The dialogs have no title bar, but window lists and screen readers still name them by
    // the command that opened them, and name the field by its prompt.
    void aScreenReaderNamesEveryDialogAndField() {
        Fixture f;
        for (const search::SearchKind& kind : search::searchKinds()) {
            auto* d = new search::SearchDialog(kind, *f.w);
            d->open();
            QCOMPARE(testsupport::namelessControls(d), QStringList());
            QVERIFY(d->windowTitle() != QCoreApplication::applicationName());
            delete d;
        }
        auto* d = new search::IndustrySearchDialog(*f.w);
        d->open();
        QCOMPARE(testsupport::namelessControls(d), QStringList());
        QCOMPARE(d->windowTitle(), u"按行业查询"_s);
        delete d;
        // Never opened: the title must already be set when the constructor returns.
        auto* byCompany = new search::SearchDialog(*search::searchKind(u"w_cx_2"), *f.w);
        QCOMPARE(byCompany->windowTitle(), u"按单位查询"_s);
        delete byCompany;
    }

    void escapeClosesTheIndustryDialog() {
        Fixture f;
        QPointer<search::IndustrySearchDialog> d = new search::IndustrySearchDialog(*f.w);
        d->open();
        // Sent to the dialog itself, not to the field in it, so closing must not depend on a child
        // widget handling the key first.
        QTest::keyClick(d.data(), Qt::Key_Escape);
        QTRY_VERIFY(d.isNull());
        QCOMPARE(f.w->cards().definitionName(), u"dw_mp_z"_s);
    }
};

// Widgets need the QApplication that this macro creates when Qt Widgets is in use.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
