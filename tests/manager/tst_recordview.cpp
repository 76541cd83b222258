#include "data/CardColumns.h"
#include "data/History.h"
#include "manager/RecordView.h"

#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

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
        QTest::newRow("the back replaced")
            << u"张三"_s << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}
            << QStringList{u"a.jpg"_s, u"x.jpg"_s, u"c.jpg"_s} << u"照片：换了 1 张"_s;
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
        QCOMPARE(history->topLevelItemCount(), 1);
        QCOMPARE(history->topLevelItem(0)->text(3), said);
    }
};

QTEST_MAIN(TestRecordView)
#include "tst_recordview.moc"
