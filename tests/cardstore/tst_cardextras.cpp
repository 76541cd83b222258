/*
 * Tests that a card's further data is stored, versioned, restored, merged and printed along with
 * the card itself. A fixture makes a fresh card file with two cards; a test then changes cards
 * through the data functions, plain SQL or the command-line tool, and reads back the further data
 * in mp_more and the kept versions. Plain SQL matters because the history has to notice changes
 * that go through none of the data functions. writeExtras and ensureCardUid are called inside a
 * transaction the test opens, while restoreCard, undoLastImport and ensureCardUids are called
 * without one.
 */
#include "TestDatabase.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "data/CardExtras.h"
#include "data/History.h"
#include "data/SchemaVersion.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Fills every field these tests use except the uid, which a caller sets when it needs one. The
// parameter becomes the single tag, so two cards can be told apart by it.
data::CardExtras someExtras(const QString& tag) {
    data::CardExtras e;
    e.phones = {{u"home"_s, u"010-6666 8888"_s}};
    e.emails = {{u"home"_s, u"wm@example.org"_s}};
    e.ims = {{u"wechat"_s, u"wangming"_s}};
    e.birthday = u"--03-14"_s;
    e.nickname = u"小王"_s;
    e.note = u"展会认识"_s;
    e.tags = {tag};
    // This is a longer form of the company name that the fixture puts in the card's own dwmc
    // field, so a test can see both side by side.
    e.whole = {{u"dwmc"_s, u"北京饭店有限责任公司"_s}};
    e.unmapped = {u"X-ABC:1"_s};
    e.photos = {u"10000001.jpg"_s};
    return e;
}

// A card file at the current version with two cards, and the companion tool run there.
struct CardFile {
    testsupport::TestDatabase db;
    // Member initialisers run before the constructor body, so this holds the directory from before
    // setCurrent() changes it.
    QString old = QDir::currentPath();
    CardFile() {
        data::upgradeCardFile(db.tx());
        QDir::setCurrent(db.dir());
        db.writeSettingsFile();
        db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京饭店"_s}, {u"name"_s, u"王明"_s}});
        db.addCard(u"10000002"_s, {{u"dwmc"_s, u"上海商行"_s}, {u"name"_s, u"李红"_s}});
    }
    // The body runs before db is destroyed, so the process has already left db.dir() when the
    // database object goes.
    ~CardFile() { QDir::setCurrent(old); }
    engine::Transaction& tx() { return db.tx(); }

    // Writes further data in a transaction of its own.
    bool write(const QString& code, const data::CardExtras& e) {
        QString why;
        // The chain stops at the first step that fails, so nothing is committed unless
        // writeExtras() succeeded.
        if (!tx().begin() || !data::writeExtras(tx(), code, e, &why) || !tx().commit()) {
            qWarning("write: %s", qPrintable(why));
            return false;
        }
        return true;
    }
    data::CardExtras read(const QString& code) {
        bool ok = false;
        QString why;
        const data::CardExtras e = data::readExtras(tx(), code, &ok, &why);
        // A failed read is only logged; the caller's comparison decides whether the test passes.
        if (!ok)
            qWarning("read: %s", qPrintable(why));
        return e;
    }
    // name|tags of each kept version of a card, oldest first.
    QStringList versions(const QString& code) {
        bool ok = false;
        QString why;
        QStringList out;
        // Entry 2 of a kept card is its name, and a missing one becomes empty text. Several tags
        // are joined with commas, so a card without further data gives its name followed by a bare
        // bar.
        for (const data::CardVersion& v : data::cardVersions(tx(), code, &ok, &why))
            out << v.card.value(2).value_or(QString()) + u'|' + v.extras.tags.join(u',');
        return out;
    }
    // The tool runs inside the test process, so it shares the current directory set by the
    // constructor and the process's stdout. The result is its exit code.
    int tool(const QStringList& args) { return cli::run(QStringList{u"fenghelu-cli"_s} + args); }
    // Catches what the tool prints by pointing the stdout descriptor at a temporary file while it
    // runs. Working on the descriptor catches text from cli::out() and from C stdio alike.
    QString printed(const QStringList& args, int* code) {
        QTemporaryFile capture;
        capture.open();
        // Both buffers are emptied before the switch; text still waiting in them would otherwise
        // land in the captured file.
        cli::out().flush();
        std::fflush(stdout);
        const int saved = dup(fileno(stdout));
        dup2(capture.handle(), fileno(stdout));
        *code = tool(args);
        // Flushed again while the descriptor still points at the file, or the end of the tool's
        // output would go to the real stdout and be missing from the result.
        cli::out().flush();
        std::fflush(stdout);
        dup2(saved, fileno(stdout));
        ::close(saved);
        // The duplicated descriptor shares its file offset with the capture, so after the tool's
        // writes it stands at the end. Without the rewind there would be nothing to read.
        capture.seek(0);
        return QString::fromUtf8(capture.readAll());
    }
};

// Only the tag is set. The uid stays empty, so a test that cares about the uid sets it on the
// result.
data::CardExtras tagged(const QString& tag) {
    data::CardExtras e;
    e.tags = {tag};
    return e;
}

} // namespace

class TestCardExtras : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FHL_REQUIRE_DATABASE(); }

    void everyFieldComesBackFromJsonAndTheDatabase() {
        data::CardExtras e = someExtras(u"客户"_s);
        e.uid = u"5f1c0e2a-0000-4000-8000-000000000001"_s;
        // The JSON round trip is checked before any database is involved, so a field lost there is
        // not mistaken for a storage fault.
        QCOMPARE(data::CardExtras::fromJson(e.toJson()), e);
        QVERIFY(!e.isEmpty());
        data::CardExtras onlyUid;
        onlyUid.uid = e.uid;
        // A uid alone does not count as further data, although a row holding only a uid is still
        // kept in mp_more.
        QVERIFY(onlyUid.isEmpty());

        CardFile f;
        QVERIFY(f.write(u"10000001"_s, e));
        QCOMPARE(f.read(u"10000001"_s), e);
        // A card that has no row reads as default further data, and that is not an error.
        QCOMPARE(f.read(u"10000002"_s), data::CardExtras());
        // Nothing and no uid: the row goes.
        QVERIFY(f.write(u"10000001"_s, data::CardExtras()));
        QCOMPARE(f.db.column(u"SELECT COUNT(*) FROM mp_more"_s), QStringList{u"0"_s});

        QVERIFY(f.write(u"10000001"_s, someExtras(u"甲"_s)));
        QVERIFY(f.write(u"10000002"_s, someExtras(u"乙"_s)));
        QStringList seen;
        QString why;
        // Cards are expected in order of their code, and the callback returns true each time so
        // that the walk reaches the second one.
        QVERIFY(data::forEachExtras(
            f.tx(),
            [&](const QString& code, const data::CardExtras& x) {
                seen << code + u'|' + x.tags.join(u',');
                return true;
            },
            &why));
        QCOMPARE(seen, (QStringList{u"10000001|甲"_s, u"10000002|乙"_s}));
    }

    void aUidIsMadeOnceAndIsNoChangeOfTheCard() {
        CardFile f;
        QString why;
        QVERIFY(f.tx().begin());
        const QString uid = data::ensureCardUid(f.tx(), u"10000001"_s, &why);
        QVERIFY(f.tx().commit());
        // The uid is text of the form used in the first test: 32 digits and 4 hyphens make 36
        // characters.
        QCOMPARE(uid.size(), 36);
        QVERIFY(f.tx().begin());
        // A second call in a later transaction must find the stored uid and return it, not make
        // another.
        QCOMPARE(data::ensureCardUid(f.tx(), u"10000001"_s, &why), uid);
        QVERIFY(f.tx().commit());
        QVERIFY(data::newCardUid() != uid);
        // Giving the card a uid wrote to its further data, yet no version may appear, since the
        // uid is not a change a user made.
        QCOMPARE(f.versions(u"10000001"_s), QStringList());
        // Further data written later keeps the uid the writer passes on.
        data::CardExtras e = tagged(u"客户"_s);
        e.uid = uid;
        QVERIFY(f.write(u"10000001"_s, e));
        QCOMPARE(f.read(u"10000001"_s).uid, uid);
    }

    // Before an export every card gets a uid: only the cards without one, so that a card
    // keeps its uid from one export to the next, and its further data stays as it was.
    void cardsWithoutAUidGetOneAndTheOthersKeepTheirs() {
        CardFile f;
        data::CardExtras e = tagged(u"客户"_s);
        e.uid = u"kept-uid-1"_s;
        QVERIFY(f.write(u"10000001"_s, e));
        // Adding the tag has already made one version, so the later check compares with this
        // snapshot and not with an empty list.
        const QStringList versions = f.versions(u"10000001"_s);
        QString why;
        // The result counts the uids newly given: the first card has one, so only the second is
        // counted. The repeat below therefore gives 0.
        QCOMPARE(data::ensureCardUids(f.tx(), &why), 1);
        QCOMPARE(f.read(u"10000001"_s), e);
        const QString made = f.read(u"10000002"_s).uid;
        QCOMPARE(made.size(), 36);
        QCOMPARE(data::ensureCardUids(f.tx(), &why), 0);
        QCOMPARE(f.read(u"10000002"_s).uid, made);
        QCOMPARE(f.versions(u"10000001"_s), versions);
        QCOMPARE(f.versions(u"10000002"_s), QStringList());
    }

    // Many cards are given their uids a few thousand at a time: every one gets its own, the
    // card that has one among them keeps it.
    void manyCardsWithoutAUidGetOneEach() {
        CardFile f;
        data::CardExtras e;
        e.uid = u"kept-uid-7777"_s;
        QVERIFY(f.tx().begin());
        // The recursion yields i from 3 to 12345, which is 12343 cards with codes 10000003 to
        // 10012345. With the fixture's two cards that makes 12345.
        QVERIFY(f.db.exec(u"INSERT INTO mp (code) WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL "
                          u"SELECT i + 1 FROM n WHERE i < 12345) SELECT CAST(10000000 + i AS "
                          u"VARCHAR(8)) FROM n"_s));
        QVERIFY(f.tx().commit());
        // Code 10007777 is one of the generated cards and lies well inside the range, so the card
        // to be skipped sits among others that need a uid.
        QVERIFY(f.write(u"10007777"_s, e));
        QString why;
        // 12345 cards less the one that already has a uid.
        QCOMPARE(data::ensureCardUids(f.tx(), &why), 12344);
        // The distinct count shows that no two cards share a uid, and the query after it shows
        // that no card was left without one. Neither check alone would prove both.
        QCOMPARE(f.db.column(u"SELECT count(DISTINCT uid) FROM mp_more"_s),
                 QStringList{u"12345"_s});
        QCOMPARE(f.db.column(u"SELECT count(*) FROM mp WHERE NOT EXISTS (SELECT 1 FROM mp_more m "
                             u"WHERE m.code = mp.code AND m.uid IS NOT NULL)"_s),
                 QStringList{u"0"_s});
        QCOMPARE(f.read(u"10007777"_s).uid, e.uid);
    }

    // Which writes make a version of the card, and what the version holds: name|tags.
    void theHistoryKeepsTheFurtherData_data() {
        QTest::addColumn<QStringList>("steps"); // one transaction each, its writes split by ';'
        QTest::addColumn<QStringList>("kept");
        // A version holds the state before a change, so the newest state is never in the list.
        // Here the first step keeps the card without tags, the second keeps it with a, and b is
        // only the current value.
        QTest::newRow("further data alone")
            << QStringList{u"tag:a"_s, u"tag:b"_s} << QStringList{u"王明|"_s, u"王明|a"_s};
        QTest::newRow("the card alone keeps its further data")
            << QStringList{u"tag:a"_s, u"name:王大明"_s} << QStringList{u"王明|"_s, u"王明|a"_s};
        QTest::newRow("both in one transaction are one version")
            << QStringList{u"tag:a"_s, u"tag:b;name:王大明"_s}
            << QStringList{u"王明|"_s, u"王明|a"_s};
        // The list of cards kept in a transaction ends with it: the next one keeps its own.
        QTest::newRow("each transaction keeps its own version")
            << QStringList{u"tag:a;name:王大明"_s, u"name:王小明"_s, u"tag:b"_s}
            << QStringList{u"王明|"_s, u"王大明|a"_s, u"王小明|a"_s};
        // The rolled-back step must leave neither its tag nor its version. The rename after it
        // then keeps the card with tag a, which also shows that the rollback cleared the
        // transaction's list of kept cards.
        QTest::newRow("after a rollback too")
            << QStringList{u"tag:a"_s, u"tag:b;rollback"_s, u"name:王大明"_s}
            << QStringList{u"王明|"_s, u"王明|a"_s};
        // Tag a is overwritten before the commit, so it never shows up in a version; the next
        // transaction keeps b.
        QTest::newRow("twice in one transaction is one version")
            << QStringList{u"tag:a;tag:b"_s, u"tag:c"_s} << QStringList{u"王明|"_s, u"王明|b"_s};
        QTest::newRow("the same further data is no change")
            << QStringList{u"tag:a"_s, u"tag:a"_s} << QStringList{u"王明|"_s};
        QTest::newRow("taking it away is a change")
            << QStringList{u"tag:a"_s, u"tag:"_s} << QStringList{u"王明|"_s, u"王明|a"_s};
    }
    void theHistoryKeepsTheFurtherData() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, kept);
        CardFile f;
        for (const QString& step : steps) {
            QVERIFY(f.tx().begin());
            bool rollback = false;
            for (const QString& write : step.split(u';')) {
                // Takes everything after the first colon; for a write without one, such as
                // rollback, it is empty.
                const QString value = write.section(u':', 1);
                QString why;
                if (write.startsWith(u"tag:")) {
                    // An empty value must mean no further data at all. tagged() would instead give
                    // a list holding one empty tag.
                    const data::CardExtras e = value.isEmpty() ? data::CardExtras() : tagged(value);
                    QVERIFY2(data::writeExtras(f.tx(), u"10000001"_s, e, &why), qPrintable(why));
                } else if (write.startsWith(u"name:")) {
                    QVERIFY(f.db.exec(u"UPDATE mp SET name = '"_s + value +
                                      u"' WHERE code = '10000001'"_s));
                } else {
                    rollback = true;
                }
            }
            QVERIFY(rollback ? f.tx().rollback() : f.tx().commit());
        }
        QCOMPARE(f.versions(u"10000001"_s), kept);
        QCOMPARE(f.versions(u"10000002"_s), QStringList());
    }

    // A new card's further data written before the card itself is no version.
    void aNewCardWithFurtherDataHasNoVersion() {
        CardFile f;
        QVERIFY(f.tx().begin());
        QString why;
        // The further data has to be accepted while mp has no row for its code. The import test
        // below writes in the same order.
        QVERIFY(data::writeExtras(f.tx(), u"10000003"_s, tagged(u"新"_s), &why));
        QVERIFY(f.db.addCard(u"10000003"_s, {{u"name"_s, u"赵六"_s}}));
        QVERIFY(f.tx().commit());
        QCOMPARE(f.versions(u"10000003"_s), QStringList());
        QCOMPARE(f.read(u"10000003"_s).tags, QStringList{u"新"_s});
    }

    void aDeletedCardComesBackWithItsFurtherData() {
        CardFile f;
        data::CardExtras e = someExtras(u"客户"_s);
        e.uid = data::newCardUid();
        QVERIFY(f.write(u"10000001"_s, e));
        QVERIFY(f.db.exec(u"DELETE FROM mp WHERE code = '10000001'"_s));
        // The DELETE names only mp, yet the row in mp_more must go with the card.
        QCOMPARE(f.db.column(u"SELECT COUNT(*) FROM mp_more"_s), QStringList{u"0"_s});
        bool ok = false;
        QString why;
        const QList<data::CardVersion> bin = data::deletedCards(f.tx(), &ok, &why);
        QCOMPARE(bin.size(), 1);
        QCOMPARE(bin[0].extras, e);

        // Version 0 brings the deleted card back as it was when it was deleted. The older version
        // kept by the first write has no further data, so restoring that one would fail the
        // comparison.
        const data::HistoryResult back = data::restoreCard(f.tx(), u"10000001"_s, 0);
        QVERIFY2(back.ok, qPrintable(back.message));
        QCOMPARE(f.read(u"10000001"_s), e);
        QCOMPARE(f.db.column(u"SELECT name FROM mp WHERE code = '10000001'"_s),
                 QStringList{u"王明"_s});
    }

    // Going back to a version brings its further data back, keeps the card's uid, and is
    // itself one version.
    void aVersionComesBackWithItsFurtherData() {
        CardFile f;
        QVERIFY(f.write(u"10000001"_s, tagged(u"a"_s)));
        QVERIFY(f.db.exec(u"UPDATE mp SET name = '王大明' WHERE code = '10000001'"_s));
        data::CardExtras b = tagged(u"b"_s);
        b.uid = data::newCardUid();
        QVERIFY(f.write(u"10000001"_s, b));
        // Versions: 王明| (before a), 王明|a (before the rename), 王大明|a (before b).
        QCOMPARE(f.versions(u"10000001"_s).size(), 3);

        // Versions count from 1 with the oldest first, so 2 is the original name with tag a.
        data::HistoryResult r = data::restoreCard(f.tx(), u"10000001"_s, 2);
        QVERIFY2(r.ok, qPrintable(r.message));
        data::CardExtras expected = tagged(u"a"_s);
        // The chosen version was kept before the card had a uid, so the uid can only come from the
        // card as it stands now.
        expected.uid = b.uid;
        QCOMPARE(f.read(u"10000001"_s), expected);
        QCOMPARE(f.db.column(u"SELECT name FROM mp WHERE code = '10000001'"_s),
                 QStringList{u"王明"_s});
        // The restore first keeps the state it replaces, the new name with tag b, which takes the
        // count from 3 to 4.
        QCOMPARE(f.versions(u"10000001"_s).last(), u"王大明|b"_s);
        QCOMPARE(f.versions(u"10000001"_s).size(), 4);

        // Only the further data differs: still a restore.
        QVERIFY(f.write(u"10000001"_s, tagged(u"c"_s)));
        // The name already matches version 2, so a comparison of the card's own fields alone would
        // find nothing to restore. The number still means the same version although newer ones
        // have been added.
        r = data::restoreCard(f.tx(), u"10000001"_s, 2);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(f.read(u"10000001"_s).tags, QStringList{u"a"_s});
    }

    void undoingAnImportBringsTheFurtherDataBack() {
        CardFile f;
        QVERIFY(f.write(u"10000001"_s, tagged(u"a"_s)));
        // An import that replaces every card, as the tool does it.
        QString why;
        // The change is marked before anything is deleted, so that the state from before the
        // import can be brought back.
        QVERIFY(data::markChanges(f.tx(), data::ChangeKind::Replaced, u"import"_s, &why) > 0);
        QVERIFY(f.db.exec(u"DELETE FROM mp"_s));
        QVERIFY(data::writeExtras(f.tx(), u"10000001"_s, tagged(u"imported"_s), &why));
        QVERIFY(f.db.addCard(u"10000001"_s, {{u"name"_s, u"别人"_s}}));
        QVERIFY(f.tx().commit());
        QCOMPARE(f.read(u"10000001"_s).tags, QStringList{u"imported"_s});

        const data::HistoryResult r = data::undoLastImport(f.tx());
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(f.read(u"10000001"_s).tags, QStringList{u"a"_s});
        QCOMPARE(f.read(u"10000002"_s), data::CardExtras());
    }

    void mergeJoinsTheFurtherData() {
        data::CardExtras keep;
        keep.phones = {{u"home"_s, u"1"_s}};
        keep.tags = {u"客户"_s};
        keep.note = u"甲"_s;
        keep.uid = u"u1"_s;
        data::CardExtras other;
        other.phones = {{u"home"_s, u"1"_s}, {u"cell"_s, u"2"_s}};
        other.tags = {u"供应商"_s, u"客户"_s};
        other.note = u"乙"_s;
        other.birthday = u"1980-01-02"_s;
        other.uid = u"u2"_s;
        other.whole = {{u"dwmc"_s, u"长名"_s}};
        // The kept card comes first in every list and wins where only one value fits. The phone
        // both share appears once, the two notes are joined by a line break, and the birthday is
        // taken over because the kept card has none.
        const data::CardExtras merged = data::mergeExtras(keep, {other});
        QCOMPARE(merged.phones,
                 (QList<data::CardExtras::Typed>{{u"home"_s, u"1"_s}, {u"cell"_s, u"2"_s}}));
        QCOMPARE(merged.tags, (QStringList{u"客户"_s, u"供应商"_s}));
        QCOMPARE(merged.note, u"甲\n乙"_s);
        QCOMPARE(merged.birthday, u"1980-01-02"_s);
        QCOMPARE(merged.uid, u"u1"_s);
        QCOMPARE(merged.whole.value(u"dwmc"_s), u"长名"_s);

        // Through the tool: the kept card gets both, the other's goes with it, and the kept
        // card has one version from before.
        CardFile f;
        QVERIFY(f.write(u"10000001"_s, keep));
        QVERIFY(f.write(u"10000002"_s, other));
        QCOMPARE(f.tool({u"merge"_s, u"10000001"_s, u"10000002"_s}), 0);
        QCOMPARE(f.read(u"10000001"_s).tags, (QStringList{u"客户"_s, u"供应商"_s}));
        QCOMPARE(f.db.column(u"SELECT code FROM mp_more"_s), QStringList{u"10000001"_s});
        QCOMPARE(f.versions(u"10000001"_s), (QStringList{u"王明|"_s, u"王明|客户"_s}));
        // The merged card's own history outlives it, and its last version still holds the tags it
        // had when it was removed.
        QCOMPARE(f.versions(u"10000002"_s), (QStringList{u"李红|"_s, u"李红|供应商,客户"_s}));
    }

    void showPrintsTheCardWithItsFurtherData() {
        CardFile f;
        data::CardExtras e = someExtras(u"客户"_s);
        e.uid = u"u-1"_s;
        e.note = u"展会\x1b[2J认识"_s; // an escape code from someone's file
        QVERIFY(f.write(u"10000001"_s, e));
        int code = -1;
        const QString text = f.printed({u"show"_s, u"10000001"_s}, &code);
        QCOMPARE(code, 0);
        for (const QString& part : {u"王明"_s, u"北京饭店"_s, u"010-6666 8888（home）"_s, u"客户"_s,
                                    u"北京饭店有限责任公司"_s, u"u-1"_s})
            QVERIFY2(text.contains(part), qPrintable(text));
        // The readable output must spell the escape byte out as the four characters \x1b, so it
        // cannot act on the terminal. The JSON output below must give back the real byte, since it
        // is compared with the stored data.
        QVERIFY(!text.contains(u'\x1b'));
        QVERIFY(text.contains(u"展会\\x1b[2J认识"_s));
        const QJsonObject json =
            QJsonDocument::fromJson(
                f.printed({u"show"_s, u"10000001"_s, u"--json"_s}, &code).toUtf8())
                .object();
        QCOMPARE(code, 0);
        QCOMPARE(json.value(u"card").toObject().value(u"name").toString(), u"王明"_s);
        QCOMPARE(data::CardExtras::fromJson(QJsonDocument(json.value(u"more").toObject()).toJson()),
                 e);
        // Exit code 1 stands for a card that does not exist, 2 for a call without the card's code.
        QCOMPARE(f.tool({u"show"_s, u"99999999"_s}), 1);
        QCOMPARE(f.tool({u"show"_s}), 2);
    }

    // The card file of an older version gains the table with the history of it.
    void anOlderCardFileGainsTheFurtherData() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("the committed card file is a SQLite file");
        testsupport::TestDatabase db(testsupport::TestDatabase::Content::Empty);
        // The connection is closed before the file under it is replaced, so that the later
        // connect() opens the copied file.
        db.tx().disconnect();
        // QFile::copy() does not overwrite, so the file at that path has to be gone first.
        QFile::remove(db.path());
        QVERIFY(QFile::copy(QStringLiteral(FHL_TEST_DATA_DIR "/cardfile/version1.db"), db.path()));
        // The copy takes over the permissions of its source, which may be read-only, and the
        // upgrade has to write to it.
        QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(db.tx().connect());
        QCOMPARE(data::upgradeCardFile(db.tx()), data::UpgradeResult::Upgraded);
        QString why;
        QVERIFY(db.tx().begin());
        QVERIFY(data::writeExtras(db.tx(), u"10000001"_s, tagged(u"a"_s), &why));
        QVERIFY(db.tx().commit());
        QVERIFY(db.exec(u"DELETE FROM mp WHERE code = '10000001'"_s));
        // COALESCE shows a missing value as a dash. The first entry is the card before it had
        // further data, the second the card as deleted, with only the field that was set in its
        // JSON.
        QCOMPARE(db.column(u"SELECT kind || ' ' || COALESCE(more, '-') FROM mp_history "
                           u"ORDER BY hid"_s),
                 (QStringList{u"changed -"_s, u"deleted {\"tags\":[\"a\"]}"_s}));
    }
};

// Runs the tests without a graphical application object, so no display is needed.
QTEST_GUILESS_MAIN(TestCardExtras)
#include "tst_cardextras.moc"
