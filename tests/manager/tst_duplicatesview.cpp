#include "ToolFixture.h"
#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "manager/DuplicatesView.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace {

int col(const char16_t* name) {
    return data::cardColumnIndex(name);
}

// Two cards of one person at two spellings of the company, two of another, one alone.
QList<ToolWindow::Card> cards() {
    return {
        {u"10000001"_s,
         {{u"name"_s, u"张三"_s},
          {u"xmpy"_s, u"zs"_s},
          {u"dwmc"_s, u"杭州西湖茶叶有限公司"_s},
          {u"yddh"_s, u"13052015622"_s},
          {u"bgdh"_s, u"0571-87961111"_s}}},
        {u"10000002"_s,
         {{u"name"_s, u"张三"_s},
          {u"dwmc"_s, u"西湖茶叶"_s},
          {u"yddh"_s, u"130 5201 5622"_s},
          {u"bgdh"_s, u"0571-87962222"_s},
          {u"zhic"_s, u"经理"_s}}},
        {u"10000003"_s, {{u"name"_s, u"李四"_s}, {u"mail"_s, u"lisi@example.com"_s}}},
        {u"10000004"_s, {{u"name"_s, u"李斯"_s}, {u"mail"_s, u"LiSi@example.com"_s}}},
        {u"10000005"_s, {{u"name"_s, u"王五"_s}}},
    };
}

struct View {
    ToolWindow& t;
    manager::DuplicatesView* view = nullptr;
    explicit View(ToolWindow& window) : t(window) {
        if (t.run(u"act_duplicates"_s))
            view = t.w->findChild<manager::DuplicatesView*>();
        if (view) {
            view->activateWindow();
            (void)QTest::qWaitForWindowActive(view);
        }
    }
    QListWidget* list() { return view->findChild<QListWidget*>(u"duplicateGroups"_s); }
    QTableWidget* table() { return view->findChild<QTableWidget*>(u"mergeTable"_s); }
    QStringList groups() {
        QStringList all;
        for (const data::ReviewGroup& g : view->groups())
            all << g.codes().join(u',');
        return all;
    }
    bool open(const QString& codes) {
        const int i = int(groups().indexOf(codes));
        if (i < 0)
            return false;
        list()->setCurrentRow(i);
        return true;
    }
    // Ticks the cell of a field as a click on its box does.
    bool tick(int column, int card) {
        for (int r = 0; r < table()->rowCount(); ++r) {
            if (table()->verticalHeaderItem(r)->text().endsWith(data::cardColumnCaption(column))) {
                table()->item(r, card)->setCheckState(Qt::Checked);
                return true;
            }
        }
        return false;
    }
    void click(const char* button) {
        QTest::mouseClick(view->findChild<QPushButton*>(QString::fromLatin1(button)),
                          Qt::LeftButton);
        t.waitLoaded();
    }
};

} // namespace

class TestDuplicatesView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FHL_REQUIRE_DATABASE(); }

    void mergesWithValuesFromBothCardsAndUndoes() {
        ToolWindow t(cards());
        View v(t);
        QVERIFY(v.view);
        QCOMPARE(v.groups(), (QStringList{u"10000001,10000002"_s, u"10000003,10000004"_s}));
        QVERIFY(v.open(u"10000001,10000002"_s));
        QVERIFY(v.view->findChild<QLabel*>(u"duplicateReasons"_s)->text().contains(u"手机号相同"));
        // The company of the second card, the office phone of the first with the second kept
        // as a further phone; the title only the second has comes along.
        QVERIFY(v.tick(col(u"dwmc"), 1));
        QVERIFY(v.tick(col(u"bgdh"), 2));
        ToolWindow::screenshot(v.view, u"duplicates"_s);
        QCOMPARE(ToolWindow::unnamed(v.view).join(u","), QString());
        v.click("mergeButton");
        QVERIFY2(t.prompter.shown.isEmpty(), qPrintable(t.prompter.shown.value(0).text));
        QCOMPARE(t.codes(),
                 (QStringList{u"10000001"_s, u"10000003"_s, u"10000004"_s, u"10000005"_s}));
        QCOMPARE(t.cell(u"10000001"_s, u"dwmc"_s), u"西湖茶叶"_s);
        QCOMPARE(t.cell(u"10000001"_s, u"bgdh"_s), u"0571-87961111"_s);
        QCOMPARE(t.cell(u"10000001"_s, u"zhic"_s), u"经理"_s);
        QCOMPARE(t.cell(u"10000001"_s, u"xmpy"_s), u"zs"_s);
        const data::CardExtras extras = data::readExtras(t.db.tx(), u"10000001"_s);
        QCOMPARE(extras.phones, (QList<data::CardExtras::Typed>{{u"work"_s, u"0571-87962222"_s}}));
        QCOMPARE(t.db.column(u"SELECT kind FROM mp_history WHERE code = '10000002'"_s),
                 QStringList{u"merged"_s});
        QCOMPARE(v.groups(), QStringList{u"10000003,10000004"_s});

        t.undo();
        QCOMPARE(t.codes().size(), 5);
        QCOMPARE(t.cell(u"10000001"_s, u"dwmc"_s), u"杭州西湖茶叶有限公司"_s);
        QCOMPARE(t.cell(u"10000002"_s, u"bgdh"_s), u"0571-87962222"_s);
        QCOMPARE(t.cell(u"10000002"_s, u"zhic"_s), u"经理"_s);
        QVERIFY(data::readExtras(t.db.tx(), u"10000001"_s).phones.isEmpty());
        QCOMPARE(v.groups(), (QStringList{u"10000001,10000002"_s, u"10000003,10000004"_s}));
    }

    // The same number or address in another spelling is no choice to make: not marked, no
    // box to tick, not kept a second time.
    void theSameNumberInAnotherSpellingIsNoChoice_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("column");
        QTest::newRow("a mobile with blanks") << u"10000001,10000002"_s << col(u"yddh");
        QTest::newRow("an address in capitals") << u"10000003,10000004"_s << col(u"mail");
    }
    void theSameNumberInAnotherSpellingIsNoChoice() {
        QFETCH(QString, group);
        QFETCH(int, column);
        ToolWindow t(cards());
        View v(t);
        QVERIFY(v.open(group));
        const QString title = data::cardColumnCaption(column);
        int row = -1;
        for (int r = 0; r < v.table()->rowCount(); ++r) {
            if (v.table()->verticalHeaderItem(r)->text().endsWith(title))
                row = r;
        }
        QVERIFY(row >= 0);
        QCOMPARE(v.table()->verticalHeaderItem(row)->text(), title);
        QVERIFY(!(v.table()->item(row, 1)->flags() & Qt::ItemIsUserCheckable));
        // With 都保留 ticked there too, only a value truly other goes to the further data.
        v.view->setKeepBoth(col(u"bgdh"), true);
        v.view->setKeepBoth(column, true);
        v.click("mergeButton");
        const QString keep = group.left(8);
        QStringList further;
        const data::CardExtras extras = data::readExtras(t.db.tx(), keep);
        for (const auto& kept : extras.phones + extras.emails)
            further << kept.value;
        QCOMPARE(further, column == col(u"yddh") ? QStringList{u"0571-87962222"_s} : QStringList{});
    }

    // The merge shows its progress; a cancel, at its first step or after its last write,
    // leaves the card file exactly as it was.
    void aMergeShowsProgressAndCanBeCancelled_data() {
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("not cancelled") << -1;
        QTest::newRow("cancelled at once") << 0;
        QTest::newRow("cancelled after the last write") << 1000;
    }
    void aMergeShowsProgressAndCanBeCancelled() {
        QFETCH(int, cancelAt);
        ToolWindow t(cards());
        View v(t);
        QVERIFY(v.open(u"10000001,10000002"_s));
        QVERIFY(v.tick(col(u"dwmc"), 1));
        const QStringList before = t.everything();
        ProgressWatch watch(u"mergeProgress"_s, cancelAt);
        v.click("mergeButton");
        QVERIFY(watch.shown);
        QCOMPARE(watch.cancelled, cancelAt >= 0);
        QVERIFY2(t.prompter.shown.isEmpty(), qPrintable(t.prompter.shown.value(0).text));
        if (cancelAt < 0) {
            QCOMPARE(watch.highest, 1000);
            QCOMPARE(t.codes().size(), 4);
            return;
        }
        QCOMPARE(t.everything(), before);
        QCOMPARE(t.w->statusBar()->currentMessage(), u"已取消合并，名片没有改动。"_s);
        QCOMPARE(v.groups(), (QStringList{u"10000001,10000002"_s, u"10000003,10000004"_s}));
        // Nothing to undo: Ctrl+Z brings back nothing and says nothing.
        t.undo();
        QCOMPARE(t.everything(), before);
    }

    // The undo is one transaction: refused at its last step, it brings back no card at all.
    void anUndoRefusedHalfwayChangesNothing() {
        ToolWindow t(cards());
        View v(t);
        QVERIFY(v.open(u"10000001,10000002"_s));
        QVERIFY(v.tick(col(u"dwmc"), 1));
        v.click("mergeButton");
        QCOMPARE(t.codes().size(), 4);
        QVERIFY(t.refuseChangesOf(u"10000001"_s));
        const QStringList merged = t.everything();
        t.undo();
        QCOMPARE(t.everything(), merged);
        QCOMPARE(t.prompter.shown.size(), 1);
        QVERIFY2(t.prompter.shown[0].text.contains(u"没有撤销合并"),
                 qPrintable(t.prompter.shown[0].text));
    }

    // A card changed by someone else after the group was shown is not merged over.
    void refusesToMergeACardChangedMeanwhile() {
        ToolWindow t(cards());
        View v(t);
        QVERIFY(v.open(u"10000001,10000002"_s));
        QVERIFY(t.db.exec(u"UPDATE mp SET zhic = '总监' WHERE code = '10000002'"_s));
        v.click("mergeButton");
        QCOMPARE(t.prompter.shown.size(), 1);
        QVERIFY(t.prompter.shown[0].text.contains(u"10000002"));
        QCOMPARE(t.codes().size(), 5);
        QCOMPARE(t.cell(u"10000001"_s, u"zhic"_s), u"<null>"_s);
    }

    void aGroupMarkedNotTheSameStaysAway() {
        ToolWindow t(cards());
        {
            View v(t);
            QVERIFY(v.open(u"10000003,10000004"_s));
            v.click("notSameButton");
            QCOMPARE(v.groups(), QStringList{u"10000001,10000002"_s});
            v.view->close();
            QTest::qWait(0);
        }
        // Kept in the card file: a view opened anew does not propose it either.
        View again(t);
        QVERIFY(again.view);
        QCOMPARE(again.groups(), QStringList{u"10000001,10000002"_s});
        QCOMPARE(t.codes().size(), 5);
        // A further card of the same address is a new question.
        QVERIFY(t.db.addCard(u"10000006"_s,
                             {{u"name"_s, u"李四"_s}, {u"mail"_s, u"lisi@example.com"_s}}));
        again.view->refresh();
        QCOMPARE(again.groups(),
                 (QStringList{u"10000001,10000002"_s, u"10000003,10000004,10000006"_s}));
        QVERIFY(t.db.exec(u"DELETE FROM mp WHERE code = '10000006'"_s));

        t.undo();
        QCOMPARE(t.db.column(u"SELECT COUNT(*) FROM mp_not_same"_s), QStringList{u"0"_s});
        QCOMPARE(again.groups(), (QStringList{u"10000001,10000002"_s, u"10000003,10000004"_s}));
    }
};

QTEST_MAIN(TestDuplicatesView)
#include "tst_duplicatesview.moc"
