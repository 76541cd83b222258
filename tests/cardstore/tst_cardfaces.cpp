/*
 * Checks the read-only views over the card table mp, first as definitions and then by running
 * them. The definition tests walk the names from cardFaceNames and compare each view with the
 * shared column list. The running tests fill a new TestDatabase with the same six cards, attach a
 * definition and a transaction to a DataStore, retrieve, and compare the card codes found. The
 * expected results depend on exactly which columns each of the six cards leaves unset, so a change
 * to the sample data can alter several rows of conditions_data.
 */
#include "data/CardColumns.h"
#include "data/CardFaces.h"
#include "engine/DataStore.h"

#include "TestDatabase.h"

#include <QtTest>

using engine::DataStore;
using engine::LayoutObject;
using testsupport::TestDatabase;

namespace {

// Each phone column holds its own digits, so a search shows which columns it looks at.
bool fillCards(TestDatabase& db) {
    // Card 5 has neither company nor person, and card 6 repeats the company of card 1 but has no
    // dwpy, xsbh or phone; the %% row, the pinyin row and the sort test count on these gaps. The
    // && chain stops at the first insert that fails and returns false, so callers check the result
    // before they retrieve.
    return db.addCard(QStringLiteral("00000001"), {{u"dwmc"_qs, u"北京华光科技有限公司"_qs},
                                                   {u"name"_qs, u"张伟"_qs},
                                                   {u"bgdh"_qs, u"010-11110001"_qs},
                                                   {u"jyfw"_qs, u"软件开发，系统集成"_qs},
                                                   {u"zycp"_qs, u"财务软件"_qs},
                                                   {u"hyfl"_qs, u"计算机"_qs},
                                                   {u"dwpy"_qs, u"bjhgkjyxgs"_qs},
                                                   {u"xmpy"_qs, u"zw"_qs},
                                                   {u"xsbh"_qs, u"7"_qs}}) &&
           db.addCard(QStringLiteral("00000002"), {{u"dwmc"_qs, u"上海东方贸易公司"_qs},
                                                   {u"name"_qs, u"李明"_qs},
                                                   {u"bgcz"_qs, u"021-22220002"_qs},
                                                   {u"jyfw"_qs, u"进出口贸易"_qs},
                                                   {u"zycp"_qs, u"服装，软件外包"_qs},
                                                   {u"hyfl"_qs, u"贸易"_qs},
                                                   {u"dwpy"_qs, u"shdfmygs"_qs},
                                                   {u"xmpy"_qs, u"lm"_qs},
                                                   {u"xsbh"_qs, u"15"_qs}}) &&
           db.addCard(QStringLiteral("00000003"), {{u"dwmc"_qs, u"阿城食品厂"_qs},
                                                   {u"name"_qs, u"王芳"_qs},
                                                   {u"yddh"_qs, u"139-33330003"_qs},
                                                   {u"hyfl"_qs, u"食品"_qs},
                                                   {u"xsbh"_qs, u"5"_qs}}) &&
           db.addCard(QStringLiteral("00000004"), {{u"dwmc"_qs, u"中山电器厂"_qs},
                                                   {u"name"_qs, u"王刚"_qs},
                                                   {u"qtdh"_qs, u"0760-44440004"_qs},
                                                   {u"jtdh"_qs, u"0760-66660004"_qs}}) &&
           db.addCard(QStringLiteral("00000005"),
                      {{u"chuj"_qs, u"191-55550005"_qs}, {u"jtdh"_qs, u"010-66660005"_qs}}) &&
           db.addCard(QStringLiteral("00000006"),
                      {{u"dwmc"_qs, u"北京华光科技有限公司"_qs}, {u"name"_qs, u"赵丽"_qs}});
}

// Rows count from 1, so the loop includes rowCount itself. The list keeps the store's present row
// order: sortByCompanyName compares it as it is, while conditions sorts it first.
QStringList codes(const DataStore& store) {
    QStringList out;
    for (int row = 1; row <= store.rowCount(); ++row)
        out.append(store.itemString(row, u"code"));
    return out;
}

} // namespace

// Each private slot runs as a test of its own, except conditions_data, which Qt Test pairs with
// conditions by its suffix and calls first to supply the rows.
class TestCardFaces : public QObject {
    Q_OBJECT
private slots:
    void everyFaceIsReadOnlyOverTheCardColumns();
    void unknownName();
    void conditions_data();
    void conditions();
    void sortByCompanyName();
};

void TestCardFaces::everyFaceIsReadOnlyOverTheCardColumns() {
    const QStringList names = data::cardFaceNames();
    // The eleven are dw_mp_z, dw_mp_f, dw_mp_z_2 to dw_mp_z_9 and dw_mp_z_a, and conditions_data
    // runs every one of them. A new face needs this count raised and rows of its own there.
    QCOMPARE(names.size(), 11);
    const QList<engine::ColumnSpec> specs = data::cardColumnSpecs();
    for (const QString& name : names) {
        QVERIFY(data::isCardFace(name));
        const engine::ViewDefinition& def = data::cardFace(name);
        QCOMPARE(def.name, name);
        QCOMPARE(def.table, u"mp"_qs);
        // With no update table named, the definition gives a store nothing to write back to.
        QVERIFY(def.updateTable.isEmpty());
        // The sizes are compared first because QCOMPARE leaves the function on a mismatch, so the
        // loop below cannot index past the end of def.columns.
        QCOMPARE(def.columns.size(), specs.size());
        for (qsizetype i = 0; i < specs.size(); ++i)
            QCOMPARE(def.columns[i].name, specs[i].name);
        // A field naming a column the view does not select would show nothing, silently.
        for (const LayoutObject& o : def.objects) {
            if (o.kind == LayoutObject::Kind::Column || o.kind == LayoutObject::Kind::Computed)
                QVERIFY2(def.columnIndex(o.column) >= 0, qPrintable(name + u' ' + o.name));
        }
        QList<int> bindOrder;
        // selectSql returns the statement and fills bindOrder with the argument index for each
        // placeholder. A colon left in the text would mean a named argument had not been replaced.
        // As a face has one argument at most, each index must be 0, even where the same argument
        // is compared with several columns.
        const QString sql = def.selectSql(&bindOrder);
        QVERIFY2(!sql.contains(u':'), qPrintable(sql));
        // The views promise no row order; whoever needs one sorts the store afterwards.
        QVERIFY(!sql.contains(u"ORDER BY", Qt::CaseInsensitive));
        for (int index : bindOrder)
            QCOMPARE(index, 0);
        QCOMPARE(def.arguments.size(), name == u"dw_mp_z" ? 0 : 1);
    }
    // The definition lives as long as the program: the same object on every call.
    QCOMPARE(&data::cardFace(u"dw_mp_z_4"), &data::cardFace(u"dw_mp_z_4"));
}

void TestCardFaces::unknownName() {
    // dw_mp_z_a is the last of the lettered names, so dw_mp_z_b is the nearest one that must be
    // refused.
    QVERIFY(!data::isCardFace(u"dw_mp_z_b"));
    QVERIFY(!data::isCardFace(u""));
    // An unknown name still yields a definition, one without columns, so a caller can tell by
    // isCardFace or by the empty column list.
    QVERIFY(data::cardFace(u"dw_mp").columns.isEmpty());
}

void TestCardFaces::conditions_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QStringList>("expected");

    // Expected codes are written in ascending order, because conditions sorts only what it found.
    const QStringList all = {u"00000001"_qs, u"00000002"_qs, u"00000003"_qs,
                             u"00000004"_qs, u"00000005"_qs, u"00000006"_qs};
    QTest::newRow("front face: every card") << u"dw_mp_z"_qs << QVariant() << all;
    QTest::newRow("back face: by card number")
        << u"dw_mp_f"_qs << QVariant(u"00000002"_qs) << QStringList{u"00000002"_qs};
    QTest::newRow("back face: unknown number")
        << u"dw_mp_f"_qs << QVariant(u"00000099"_qs) << QStringList{};
    QTest::newRow("company: leading text")
        << u"dw_mp_z_2"_qs << QVariant(u"北京%"_qs) << QStringList{u"00000001"_qs, u"00000006"_qs};
    QTest::newRow("company: inner text")
        << u"dw_mp_z_2"_qs << QVariant(u"%贸易%"_qs) << QStringList{u"00000002"_qs};
    // Without a % the pattern has to equal the whole value, and 华光 is only the middle of
    // 北京华光科技有限公司.
    QTest::newRow("company: no wildcard is the whole value")
        << u"dw_mp_z_2"_qs << QVariant(u"华光"_qs) << QStringList{};
    // %% matches even an empty string, so the one card missing is the one whose dwmc is NULL, card
    // 5.
    QTest::newRow("company: %% skips the card without a name")
        << u"dw_mp_z_2"_qs << QVariant(u"%%"_qs)
        << QStringList{u"00000001"_qs, u"00000002"_qs, u"00000003"_qs, u"00000004"_qs,
                       u"00000006"_qs};
    // A comparison with NULL is never true in SQL, so a null argument is not the same as %%, which
    // finds five cards.
    QTest::newRow("company: null argument finds nothing")
        << u"dw_mp_z_2"_qs << QVariant() << QStringList{};
    QTest::newRow("person") << u"dw_mp_z_3"_qs << QVariant(u"王%"_qs)
                            << QStringList{u"00000003"_qs, u"00000004"_qs};
    QTest::newRow("phone: office")
        << u"dw_mp_z_4"_qs << QVariant(u"%1111%"_qs) << QStringList{u"00000001"_qs};
    QTest::newRow("phone: fax") << u"dw_mp_z_4"_qs << QVariant(u"%2222%"_qs)
                                << QStringList{u"00000002"_qs};
    QTest::newRow("phone: mobile")
        << u"dw_mp_z_4"_qs << QVariant(u"%3333%"_qs) << QStringList{u"00000003"_qs};
    QTest::newRow("phone: other") << u"dw_mp_z_4"_qs << QVariant(u"%4444%"_qs)
                                  << QStringList{u"00000004"_qs};
    // 5555 occurs only in chuj of card 5, a column this view leaves out.
    QTest::newRow("phone: never the pager")
        << u"dw_mp_z_4"_qs << QVariant(u"%5555%"_qs) << QStringList{};
    QTest::newRow("phone: never the home phone")
        << u"dw_mp_z_4"_qs << QVariant(u"%6666%"_qs) << QStringList{};
    // Cards 1 to 4 have a hyphen in one of the searched columns. Card 5 has hyphens only in chuj
    // and jtdh, and card 6 has no phone at all.
    QTest::newRow("phone: any column, each card once")
        << u"dw_mp_z_4"_qs << QVariant(u"%-%"_qs)
        << QStringList{u"00000001"_qs, u"00000002"_qs, u"00000003"_qs, u"00000004"_qs};
    QTest::newRow("strokes: equal only")
        << u"dw_mp_z_5"_qs << QVariant(u"5"_qs) << QStringList{u"00000003"_qs};
    QTest::newRow("strokes: two digits")
        << u"dw_mp_z_5"_qs << QVariant(u"15"_qs) << QStringList{u"00000002"_qs};
    // As a LIKE pattern %5 would find 5 and 15, cards 3 and 2; compared for equality it finds
    // neither.
    QTest::newRow("strokes: a wildcard is a plain character")
        << u"dw_mp_z_5"_qs << QVariant(u"%5"_qs) << QStringList{};
    QTest::newRow("business") << u"dw_mp_z_6"_qs << QVariant(u"%贸易%"_qs)
                              << QStringList{u"00000002"_qs};
    QTest::newRow("products") << u"dw_mp_z_7"_qs << QVariant(u"%软件%"_qs)
                              << QStringList{u"00000001"_qs, u"00000002"_qs};
    QTest::newRow("industry") << u"dw_mp_z_8"_qs << QVariant(u"食品"_qs)
                              << QStringList{u"00000003"_qs};
    // Card 6 has the same company as card 1 but no dwpy, so the pinyin search misses it.
    QTest::newRow("company pinyin")
        << u"dw_mp_z_9"_qs << QVariant(u"bj%"_qs) << QStringList{u"00000001"_qs};
    QTest::newRow("person pinyin")
        << u"dw_mp_z_a"_qs << QVariant(u"l%"_qs) << QStringList{u"00000002"_qs};
}

void TestCardFaces::conditions() {
    QFETCH(QString, view);
    QFETCH(QVariant, argument);
    QFETCH(QStringList, expected);

    TestDatabase db;
    QVERIFY(db.ok());
    QVERIFY(fillCards(db));
    DataStore store;
    store.setDefinition(&data::cardFace(view));
    store.setTransaction(&db.tx());
    // dw_mp_z declares no argument and gets an empty list. For the other views a null QVariant is
    // still passed as one argument, which the null row needs.
    const QVariantList arguments = view == u"dw_mp_z" ? QVariantList{} : QVariantList{argument};
    QCOMPARE(store.retrieve(arguments), expected.size());
    QStringList found = codes(store);
    // The SQL has no ORDER BY, so the codes are sorted to make the comparison independent of the
    // order the database returns.
    found.sort();
    QCOMPARE(found, expected);
}

void TestCardFaces::sortByCompanyName() {
    TestDatabase db;
    QVERIFY(db.ok());
    QVERIFY(fillCards(db));
    DataStore store;
    store.setDefinition(&data::cardFace(u"dw_mp_z"));
    store.setTransaction(&db.tx());
    QCOMPARE(store.retrieve(), 6);
    // The main window's order: GBK, so 阿 < 北 < 上 < 中; the card without a company first;
    // the two cards of one company in the order they came.
    QVERIFY(store.setSort(u"dwmc A"_qs));
    // setSort takes the expression, and sort then applies it to the rows already retrieved.
    store.sort();
    // Unicode order would put 上 (4E0A) and 中 (4E2D) before 北 (5317) and 阿 (963F), giving cards 2,
    // 4, 1, 6, 3; this list therefore fails if the GBK comparison is lost.
    QCOMPARE(codes(store), (QStringList{u"00000005"_qs, u"00000003"_qs, u"00000001"_qs,
                                        u"00000006"_qs, u"00000002"_qs, u"00000004"_qs}));
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestCardFaces)
#include "tst_cardfaces.moc"
