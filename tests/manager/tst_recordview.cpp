/*
 * Checks the wording RecordView uses for what a version changed and for data found only on a
 * card's back. The tests build cards in memory, pass them to showCard with their extras and
 * earlier versions, and read the text back from the history tree or furtherText. A version passed
 * in holds the state before the change and the shown card the state after it, so the expected
 * texts run from old to new.
 */
#include "data/CardColumns.h"
#include "data/History.h"
#include "manager/RecordView.h"

#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

// Lets a QVariant carry whole CardExtras values, which the was and now columns below need. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(data::CardExtras)

namespace {

// Both sides of a comparison come from here with the same code, so the name is the only card field
// that can differ between them.
engine::Record cardNamed(const QString& name) {
    engine::Record card(data::kCardColumnCount);
    card[data::cardColumnIndex(data::kCardKey)] = u"10000001"_s;
    card[data::cardColumnIndex(u"name")] = name;
    return card;
}

} // namespace

class TestRecordView : public QObject {
    Q_OBJECT
private slots:
    // What a version changed, said for each kind of change, a photo among them (a sync or a
    // scan may change nothing else).
    void tellsWhatAVersionChanged_data() {
        QTest::addColumn<QString>("nameWas");
        QTest::addColumn<QStringList>("photosWere");
        QTest::addColumn<QStringList>("photos");
        QTest::addColumn<QString>("said");
        QTest::newRow("a photo added")
            << u"张三"_s << QStringList{} << QStringList{u"a.jpg"_s} << u"照片：（空） → 1 张"_s;
        QTest::newRow("the other side added")
            << u"张三"_s << QStringList{u"a.jpg"_s} << QStringList{u"a.jpg"_s, u"b.jpg"_s}
            << u"照片：1 张 → 2 张"_s;
        QTest::newRow("the photo removed")
            << u"张三"_s << QStringList{u"a.jpg"_s} << QStringList{} << u"照片：1 张 → （空）"_s;
        // Three photos before and after, with b.jpg become x.jpg: comparing counts alone would
        // find no change, so the text gives the number replaced.
        QTest::newRow("the back replaced")
            << u"张三"_s << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}
            << QStringList{u"a.jpg"_s, u"x.jpg"_s, u"c.jpg"_s} << u"照片：换了 1 张"_s;
        // The test shows a card named 张三, so only this row's 张山 adds a name change; fields come
        // before photos, joined by ；.
        QTest::newRow("a field and the photo")
            << u"张山"_s << QStringList{} << QStringList{u"a.jpg"_s}
            << u"姓名：张山 → 张三；照片：（空） → 1 张"_s;
        QTest::newRow("nothing") << u"张三"_s << QStringList{u"a.jpg"_s} << QStringList{u"a.jpg"_s}
                                 << u"没有改动"_s;
    }
    void tellsWhatAVersionChanged() {
        QFETCH(QString, nameWas);
        QFETCH(QStringList, photosWere);
        QFETCH(QStringList, photos);
        QFETCH(QString, said);
        data::CardVersion before;
        before.kind = u"changed"_s;
        before.card = cardNamed(nameWas);
        before.extras.photos = photosWere;
        data::CardExtras extras;
        extras.photos = photos;
        manager::RecordView view;
        view.showCard(cardNamed(u"张三"_s), extras, {before}, false);
        auto* history = view.findChild<QTreeWidget*>(u"history"_s);
        // One version gives one row. This check ends the test on failure, before topLevelItem(0)
        // could return null and be dereferenced below.
        QCOMPARE(history->topLevelItemCount(), 1);
        QCOMPARE(history->topLevelItem(0)->text(3), said);
    }

    // The further data that the record view does not show is named all the same when it is
    // all a version changed (an import or a sync may change nothing else).
    void tellsWhatChangedInTheFurtherData_data() {
        QTest::addColumn<data::CardExtras>("was");
        QTest::addColumn<data::CardExtras>("now");
        QTest::addColumn<QString>("said");
        // Extras that differ in their kept lines alone, so any text said comes from those lines.
        const auto kept = [](QStringList lines) {
            data::CardExtras e;
            e.unmapped = std::move(lines);
            return e;
        };
        const auto uid = [](const QString& id) {
            data::CardExtras e;
            e.uid = id;
            return e;
        };
        // The unchanged X-DEPARTMENT line is not mentioned. The new line counts as a website
        // despite its item2. prefix and the colon inside its quoted parameter; its value starts
        // after the later, unquoted colon.
        QTest::newRow("a website added")
            << kept({u"URL:https://a.example"_s, u"X-DEPARTMENT:销售"_s})
            << kept({u"URL:https://a.example"_s, u"X-DEPARTMENT:销售"_s,
                     u"item2.URL;TYPE=\"home:x\":https://b.example"_s})
            << u"更多网站：https://a.example → https://a.example，https://b.example"_s;
        QTest::newRow("the website removed") << kept({u"URL:https://a.example"_s}) << kept({})
                                             << u"更多网站：https://a.example → （空）"_s;
        // Lines are named without their values, and without group or parameters: item1.X-ABLABEL
        // is told as X-ABLABEL, NOTE;X-OLD=1 as NOTE.
        QTest::newRow("a kept line changed, one added, one removed")
            << kept({u"X-DEPARTMENT:销售"_s, u"NOTE;X-OLD=1:旧"_s})
            << kept({u"X-DEPARTMENT:市场"_s, u"item1.X-ABLABEL:助理"_s})
            << u"其他 vCard 内容：改了 X-DEPARTMENT，加了 X-ABLABEL，去掉了 NOTE"_s;
        // Comparing the lists position by position would report two changes here.
        QTest::newRow("kept lines in another order")
            << kept({u"X-A:1"_s, u"X-B:2"_s}) << kept({u"X-B:2"_s, u"X-A:1"_s}) << u"没有改动"_s;
        QTest::newRow("a UID given") << uid({}) << uid(u"8f0c-1"_s) << u"UID：（空） → 8f0c-1"_s;
        QTest::newRow("the UID replaced")
            << uid(u"8f0c-1"_s) << uid(u"urn:uuid:77"_s) << u"UID：8f0c-1 → urn:uuid:77"_s;
        // dwmc is on both sides with different values, dwdz only on the new one, so its old value
        // is told as （空）.
        data::CardExtras cutWas, cutNow;
        cutWas.whole.insert(u"dwmc"_s, u"甲公司"_s);
        cutNow.whole.insert(u"dwmc"_s, u"乙公司"_s);
        cutNow.whole.insert(u"dwdz"_s, u"长路"_s);
        QTest::newRow("whole values of cut columns")
            << cutWas << cutNow
            << u"单位名称（全文）：甲公司 → 乙公司；单位地址（全文）：（空） → 长路"_s;
    }
    void tellsWhatChangedInTheFurtherData() {
        QFETCH(data::CardExtras, was);
        QFETCH(data::CardExtras, now);
        QFETCH(QString, said);
        data::CardVersion before;
        before.kind = u"changed"_s;
        // The same name as the card shown, so that no field change joins the text.
        before.card = cardNamed(u"张三"_s);
        before.extras = was;
        manager::RecordView view;
        view.showCard(cardNamed(u"张三"_s), now, {before}, false);
        auto* history = view.findChild<QTreeWidget*>(u"history"_s);
        QCOMPARE(history->topLevelItemCount(), 1);
        QCOMPARE(history->topLevelItem(0)->text(3), said);
    }

    // What only the back of a card holds (a phone's home number, the business) is told with
    // the further data, as the face shown is the front; the next card's does not stay.
    void tellsWhatTheBackHolds_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("line");
        QTest::newRow("home phone") << u"jtdh"_s << u"家庭电话：0731-1"_s;
        QTest::newRow("business scope") << u"jyfw"_s << u"经营范围：0731-1"_s;
        QTest::newRow("products") << u"zycp"_s << u"主要产品：0731-1"_s;
        QTest::newRow("bank") << u"khyh"_s << u"开户银行：0731-1"_s;
        QTest::newRow("account") << u"yhzh"_s << u"银行帐号：0731-1"_s;
    }
    void tellsWhatTheBackHolds() {
        QFETCH(QString, column);
        QFETCH(QString, line);
        manager::RecordView view;
        engine::Record card = cardNamed(u"张三"_s);
        card[data::cardColumnIndex(column)] = u"0731-1"_s;
        view.showCard(card, {}, {}, false);
        // Split into lines so that label and value must make up a whole line, not just part of
        // one.
        QVERIFY2(view.furtherText().split(u'\n').contains(line), qPrintable(view.furtherText()));
        // This card has the same code as the last and leaves the column unset, so the text must
        // follow the record passed in, not the code.
        view.showCard(cardNamed(u"李四"_s), {}, {}, false);
        QVERIFY2(!view.furtherText().contains(u"0731-1"), qPrintable(view.furtherText()));
    }
};

// The view is a widget and needs the application object this macro creates.
QTEST_MAIN(TestRecordView)
#include "tst_recordview.moc"
