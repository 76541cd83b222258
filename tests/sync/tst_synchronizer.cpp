#include "SyncServers.h"
#include "TcpProxy.h"
#include "TestDatabase.h"
#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "data/CardPhotos.h"
#include "data/History.h"
#include "data/SchemaVersion.h"
#include "sync/CardPhoto.h"
#include "sync/SyncCard.h"
#include "sync/Synchronizer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using synctest::DavServer;

namespace {

// A card as the tests compare them on both sides: name, title, mobile.
QString line(const engine::Record& card) {
    auto v = [&](int c) { return card.value(c).value_or(QString()); };
    return v(2) + u'|' + v(3) + u'|' + v(7);
}

struct Side {
    testsupport::TestDatabase db;
    DavServer& server;
    QUrl url;

    explicit Side(DavServer& s) : server(s), url(s.root()) {
        // The pinyin of the names the tests receive, for the initials made here.
        if (db.ok())
            data::upgradeCardFile(db.tx());
        db.exec(u"INSERT INTO pyb (xh, hn, py) VALUES ('1', '赵', 'zhao'); "
                u"INSERT INTO pyb (xh, hn, py) VALUES ('2', '六', 'liu')"_s);
    }

    carddav::SyncSummary sync(const carddav::SyncProgress& progress = {}, bool dryRun = false) {
        carddav::Synchronizer s(db.tx(), {url, QString::fromUtf16(DavServer::kUser),
                                          QString::fromUtf16(DavServer::kPassword)});
        s.setDryRun(dryRun);
        return s.run(progress);
    }

    QStringList here() {
        QStringList out =
            db.column(u"SELECT COALESCE(name, '') || '|' || COALESCE(zhic, '') || '|' "
                      u"|| COALESCE(yddh, '') FROM mp"_s);
        out.sort();
        return out;
    }
    QStringList there() {
        QStringList out;
        for (const QByteArray& body : server.cards())
            out << line(carddav::readServerCard(body).card);
        out.sort();
        return out;
    }
    // The server's file of the card with this name.
    QString fileOf(const QString& name) {
        const QHash<QString, QByteArray> cards = server.cards();
        for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
            if (carddav::readServerCard(it.value()).card.value(2) == name)
                return it.key();
        }
        return {};
    }
    QByteArray bodyOf(const QString& name) { return server.cards().value(fileOf(name)); }
    // The server's card with one property changed as a phone would.
    bool editThere(const QString& name, const QByteArray& from, const QByteArray& to) {
        QByteArray body = bodyOf(name);
        if (!body.contains(from))
            return false;
        return server.put(fileOf(name), body.replace(from, to));
    }
};

// A photo as a camera makes them: larger than a phone keeps, in a file of its own.
QString cameraPhoto(const QString& folder, const QSize& size = {2400, 1600}) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 20));
    painter.drawEllipse(image.rect().adjusted(200, 200, -200, -200));
    painter.end();
    const QString path = folder + u"/camera.png"_s;
    return image.save(path) ? path : QString();
}

QByteArray jpegOf(const QColor& colour) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return out;
}

// A phone's vCard with its photo changed to jpeg.
QByteArray withPhoto(const QByteArray& body, const QByteArray& jpeg) {
    QByteArray out;
    bool inPhoto = false;
    for (const QByteArray& line : body.split('\n')) {
        if (line.isEmpty())
            continue;
        inPhoto = line.startsWith("PHOTO") || (inPhoto && line.startsWith(' '));
        if (line.startsWith("END:VCARD"))
            out += "PHOTO;ENCODING=b;TYPE=JPEG:" + jpeg.toBase64() + "\r\n";
        if (!inPhoto)
            out += line + '\n';
    }
    return out;
}

// Gives a card the photo at path, as the manager keeps a scanned one.
bool keepPhotoWith(testsupport::TestDatabase& db, const QString& code, const QString& path) {
    QString why;
    bool ok = false;
    data::CardExtras more = data::readExtras(db.tx(), code, &ok, &why);
    const QString name = data::keepPhoto(db.tx(), code, path, &why);
    if (!ok || name.isEmpty())
        return false;
    more.photos.prepend(name);
    return db.tx().begin() && data::writeExtras(db.tx(), code, more, &why) && db.tx().commit();
}

// The bytes of a card's first kept photo.
QByteArray keptPhoto(testsupport::TestDatabase& db, const QString& code) {
    bool ok = false;
    QString why;
    const QString name = data::readExtras(db.tx(), code, &ok, &why).photos.value(0);
    QFile file(data::photoPath(db.tx(), name));
    return !name.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#define REQUIRE_SERVER(server)                                                                     \
    do {                                                                                           \
        FHL_REQUIRE_DATABASE();                                                                    \
        if (!(server).unavailable().isEmpty())                                                     \
            QSKIP(qPrintable((server).unavailable()));                                             \
    } while (false)

void addServers() {
    QTest::addColumn<int>("kind");
    QTest::newRow("radicale") << int(DavServer::Kind::Radicale);
    QTest::newRow("xandikos") << int(DavServer::Kind::Xandikos);
}

} // namespace

class TestSynchronizer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    // Cards only here go there, cards only there come here, and the same person on both sides
    // (the same mobile number) becomes one card with what each side knew.
    void theFirstSyncGoesEachWay_data() { addServers(); }
    void theFirstSyncGoesEachWay() {
        QFETCH(int, kind);
        DavServer server{DavServer::Kind(kind)};
        Side side(server);
        REQUIRE_SERVER(server);
        QVERIFY(side.db.addCard(u"10000001"_s,
                                {{u"name"_s, u"李明"_s}, {u"yddh"_s, u"13800000001"_s}}));
        QVERIFY(side.db.addCard(u"10000002"_s,
                                {{u"name"_s, u"王芳"_s}, {u"yddh"_s, u"13800000002"_s}}));
        QVERIFY(server.put(u"p1.vcf"_s, synctest::vcard(u"p1"_s, u"赵六"_s, u"13700000003"_s,
                                                        u"NOTE:手机上加的"_s)));
        QVERIFY(server.put(u"p2.vcf"_s, synctest::vcard(u"p2"_s, u"王芳"_s, u"+86 138 0000 0002"_s,
                                                        u"TITLE:会计"_s)));

        carddav::SyncSummary s = side.sync();
        QVERIFY2(s.ok, qPrintable(s.error));
        QVERIFY(s.inStep());
        QCOMPARE(s.sent, 2);     // 李明, and 王芳 with her title
        QCOMPARE(s.received, 1); // 赵六
        QCOMPARE(s.merged, 1);
        const QStringList expected{u"李明||13800000001"_s, u"王芳|会计|13800000002"_s,
                                   u"赵六||13700000003"_s};
        QCOMPARE(side.here(), expected);
        QCOMPARE(side.there().size(), 3);
        QCOMPARE(side.there()[0], expected[0]);
        QVERIFY(side.there()[1].startsWith(u"王芳|会计|"_s));
        // The server's UID stays the card's: the phone sees its own card changed, not a new one.
        QVERIFY(side.bodyOf(u"王芳"_s).contains("UID:p2"));
        // A new card here has initials made here.
        QCOMPARE(side.db.column(u"SELECT xmpy FROM mp WHERE name = '赵六'"_s),
                 QStringList{u"zl"_s});

        s = side.sync();
        QVERIFY(s.inStep());
        QCOMPARE(s.sent + s.received + s.merged + s.deletedHere + s.deletedThere, 0);
        QVERIFY(!s.fullListing);
    }

    // After a first sync, each kind of change on each side, and all of them at once.
    void changesOnBothSides_data() { addServers(); }
    void changesOnBothSides() {
        QFETCH(int, kind);
        DavServer server{DavServer::Kind(kind)};
        Side side(server);
        REQUIRE_SERVER(server);
        const QStringList names{u"甲一"_s, u"乙二"_s, u"丙三"_s, u"丁四"_s,
                                u"戊五"_s, u"己六"_s, u"庚七"_s, u"辛八"_s};
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(side.db.addCard(QString::number(10000001 + i),
                                    {{u"name"_s, names[i]},
                                     {u"zhic"_s, u"职员"_s},
                                     {u"yddh"_s, QString::number(13800000000LL + i)}}));
        QVERIFY(side.sync().inStep());

        QVERIFY(side.db.exec(u"UPDATE mp SET zhic = '经理' WHERE name = '甲一'"_s)); // here
        QVERIFY(
            side.editThere(u"乙二"_s, "TEL;TYPE=CELL:13800000001", "TEL;TYPE=CELL:13900000001"));
        // Both sides, different fields: merged without a conflict.
        QVERIFY(side.db.exec(u"UPDATE mp SET zhic = '主任' WHERE name = '丙三'"_s));
        QVERIFY(
            side.editThere(u"丙三"_s, "TEL;TYPE=CELL:13800000002", "TEL;TYPE=CELL:13900000002"));
        // Both sides, the same field: ours stands, theirs goes into the history.
        QVERIFY(side.db.exec(u"UPDATE mp SET zhic = '总监' WHERE name = '丁四'"_s));
        QVERIFY(side.editThere(u"丁四"_s, "TITLE:职员", "TITLE:董事\r\nNOTE:电话里说要换工作"));
        // Deleted here, unchanged there: deleted there.
        QVERIFY(side.db.exec(u"DELETE FROM mp WHERE name = '戊五'"_s));
        // Deleted there: to our recycle bin.
        QVERIFY(server.remove(side.fileOf(u"己六"_s)));
        // Deleted here but changed there: the server's change is not thrown away.
        QVERIFY(side.db.exec(u"DELETE FROM mp WHERE name = '庚七'"_s));
        QVERIFY(side.editThere(u"庚七"_s, "TITLE:职员", "TITLE:顾问"));
        // Deleted there but changed here: goes back up.
        QVERIFY(side.db.exec(u"UPDATE mp SET zhic = '专家' WHERE name = '辛八'"_s));
        QVERIFY(server.remove(side.fileOf(u"辛八"_s)));

        carddav::SyncSummary s = side.sync();
        QVERIFY2(s.ok, qPrintable(s.error));
        QCOMPARE(s.conflicts.size(), 1);
        QCOMPARE(s.conflicts[0].fields, QStringList{u"职务"_s});
        QCOMPARE(s.deletedHere, 1);
        QCOMPARE(s.deletedThere, 1);
        const QStringList expected{u"丁四|总监|13800000003"_s, u"丙三|主任|13900000002"_s,
                                   u"乙二|职员|13900000001"_s, u"庚七|顾问|13800000006"_s,
                                   u"甲一|经理|13800000000"_s, u"辛八|专家|13800000007"_s};
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(side.here(), sorted);
        QCOMPARE(side.there(), sorted);

        // The server's version of the conflict is a version of the card, restorable.
        const QString code = side.db.column(u"SELECT code FROM mp WHERE name = '丁四'"_s).value(0);
        bool ok = false;
        QString why;
        const QList<data::CardVersion> versions = data::cardVersions(side.db.tx(), code, &ok, &why);
        QVERIFY(ok);
        QCOMPARE(versions.last().kind, u"conflict"_s);
        QCOMPARE(versions.last().card.value(3), engine::Cell(u"董事"_s));
        QCOMPARE(versions.last().extras.note, u"电话里说要换工作"_s); // nothing of it lost
        // The card deleted there is in the recycle bin, marked as a sync's.
        const QList<data::CardVersion> bin = data::deletedCards(side.db.tx(), &ok, &why);
        QStringList binned;
        for (const data::CardVersion& v : bin)
            binned << v.card.value(2).value_or(QString()) + u' ' + v.kind;
        QVERIFY2(binned.contains(u"己六 synced"_s), qPrintable(binned.join(u',')));

        s = side.sync();
        QVERIFY(s.inStep());
        QCOMPARE(s.sent + s.received + s.merged + s.deletedHere + s.deletedThere, 0);
        QCOMPARE(side.there(), sorted);
    }

    // A card that reached the phone as a vCard file once carries its UID there: the two are
    // one card on the first sync, whatever else changed, and a deletion then travels.
    void theSameUidIsTheSameCard() {
        DavServer server;
        Side side(server);
        REQUIRE_SERVER(server);
        QVERIFY(side.db.addCard(u"10000001"_s, {{u"name"_s, u"孙七"_s}}));
        data::CardExtras sun;
        sun.uid = u"p3"_s;
        QString why;
        QVERIFY(data::writeExtras(side.db.tx(), u"10000001"_s, sun, &why));
        QVERIFY(server.put(u"p3.vcf"_s, synctest::vcard(u"p3"_s, u"孙小七"_s, u"13800000000"_s)));
        carddav::SyncSummary s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(s.merged, 1);
        QCOMPARE(side.here(), QStringList{u"孙七||13800000000"_s});
        QCOMPARE(side.there(), QStringList{u"孙七||13800000000"_s});
        QVERIFY(side.db.exec(u"DELETE FROM mp"_s));
        QVERIFY(side.sync().inStep());
        QVERIFY(server.cards().isEmpty());
    }

    // Two cards here with one UID (one vCard file imported twice). The same person is never
    // sent twice: the second waits, named, until the two are merged. Two people who only share
    // a UID are two cards there, the second with a UID of its own from then on.
    void twoCardsWithOneUid_data() {
        QTest::addColumn<QString>("secondMobile");
        QTest::addColumn<bool>("onThePhone"); // the UID's card is on the server already
        QTest::newRow("imported twice") << u"13800000000"_s << false;
        QTest::newRow("imported twice, on the phone too") << u"13800000000"_s << true;
        QTest::newRow("two people") << u"13900000009"_s << false;
    }
    void twoCardsWithOneUid() {
        QFETCH(QString, secondMobile);
        QFETCH(bool, onThePhone);
        DavServer server;
        Side side(server);
        REQUIRE_SERVER(server);
        const bool onePerson = secondMobile == u"13800000000"_s;
        QVERIFY(side.db.addCard(u"10000001"_s,
                                {{u"name"_s, u"孙七"_s}, {u"yddh"_s, u"13800000000"_s}}));
        // The second copy edited since: still the same person by the duplicate rules.
        QVERIFY(side.db.addCard(u"10000002"_s, {{u"name"_s, onePerson ? u"孙七"_s : u"周八"_s},
                                                {u"zhic"_s, u"经理"_s},
                                                {u"yddh"_s, secondMobile}}));
        data::CardExtras same;
        same.uid = u"imported-1"_s;
        QString why;
        QVERIFY(data::writeExtras(side.db.tx(), u"10000001"_s, same, &why));
        QVERIFY(data::writeExtras(side.db.tx(), u"10000002"_s, same, &why));
        if (onThePhone)
            QVERIFY(server.put(u"imported-1.vcf"_s,
                               synctest::vcard(u"imported-1"_s, u"孙七"_s, u"13800000000"_s)));

        carddav::SyncSummary s = side.sync();
        QVERIFY2(s.ok, qPrintable(s.error));
        if (!onePerson) {
            QVERIFY2(s.inStep(), qPrintable(s.notes.join(u'\n')));
            QCOMPARE(side.there(), side.here());
            const QStringList uids = side.db.column(u"SELECT uid FROM mp_more ORDER BY code"_s);
            QCOMPARE(uids.size(), 2);
            QCOMPARE(uids[0], u"imported-1"_s);
            QVERIFY(uids[1] != uids[0]);
            QVERIFY(side.bodyOf(u"周八"_s).contains(QByteArray("UID:" + uids[1].toUtf8())));
            QVERIFY(side.sync().inStep());
            return;
        }
        // Not in step, and why and what to do are said, also to scripts.
        QVERIFY(!s.inStep());
        QCOMPARE(s.unsynced, 1);
        QCOMPARE(s.notes.size(), 1);
        QVERIFY2(s.notes[0].contains(u"10000002"_s) &&
                     s.notes[0].contains(u"merge 10000001 10000002"_s),
                 qPrintable(s.notes[0]));
        QVERIFY(!s.error.isEmpty());
        QCOMPARE(side.there(), QStringList{u"孙七||13800000000"_s});
        // Run again: still one card there, and still said.
        s = side.sync();
        QCOMPARE(s.unsynced, 1);
        QCOMPARE(server.cards().size(), 1);
        // Merged (the second goes): in step, one card there.
        QVERIFY(side.db.exec(u"DELETE FROM mp WHERE code = '10000002'"_s));
        s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(side.there(), QStringList{u"孙七||13800000000"_s});
        QCOMPARE(side.there(), side.here());
    }

    // A change of the further data alone travels like any other change.
    void aChangedNoteAloneIsSent() {
        DavServer server;
        Side side(server);
        REQUIRE_SERVER(server);
        QVERIFY(side.db.addCard(u"10000002"_s, {{u"name"_s, u"周八"_s}}));
        carddav::SyncSummary s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(s.sent, 1);

        QString why;
        bool ok = false;
        data::CardExtras more = data::readExtras(side.db.tx(), u"10000002"_s, &ok, &why);
        QVERIFY(ok);
        more.note = u"展会上认识"_s;
        QVERIFY(data::writeExtras(side.db.tx(), u"10000002"_s, more, &why));
        s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(s.sent, 1);
        QVERIFY(side.bodyOf(u"周八"_s).contains("NOTE:展会上认识"));
    }

    // A card's kept photo goes to the phone shrunk to what phones keep; the phone's new photo
    // comes back and is kept with the card; neither is sent again while unchanged, and a
    // change elsewhere on the card leaves the phone's photo exactly as it was.
    void photosTravelBothWays() {
        DavServer server;
        Side side(server);
        REQUIRE_SERVER(server);
        QVERIFY(side.db.addCard(u"10000001"_s, {{u"name"_s, u"李明"_s}}));
        const QString camera = cameraPhoto(side.db.dir());
        QVERIFY(!camera.isEmpty());
        QVERIFY(keepPhotoWith(side.db, u"10000001"_s, camera));
        carddav::SyncSummary s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QVERIFY2(s.notes.isEmpty(), qPrintable(s.notes.join(u'\n')));
        const carddav::InlinePhoto sent = carddav::inlinePhoto(side.bodyOf(u"李明"_s));
        QVERIFY(side.bodyOf(u"李明"_s).contains("PHOTO;ENCODING=b;TYPE=JPEG:"));
        QCOMPARE(sent.suffix, u"jpg"_s);
        const QImage onPhone = QImage::fromData(sent.bytes, "JPEG");
        QCOMPARE(onPhone.size(), QSize(carddav::kPhotoSide, carddav::kPhotoSide * 2 / 3));
        QVERIFY(sent.bytes.size() <= carddav::kPhotoBytes);
        s = side.sync();
        QVERIFY(s.inStep());
        QCOMPARE(s.sent + s.received, 0);

        // A new photo on the phone: kept here, not sent back.
        const QByteArray red = jpegOf(Qt::red);
        QVERIFY(server.put(side.fileOf(u"李明"_s), withPhoto(side.bodyOf(u"李明"_s), red)));
        s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(s.received, 1);
        QCOMPARE(s.sent, 0);
        QCOMPARE(keptPhoto(side.db, u"10000001"_s), red);
        s = side.sync();
        QCOMPARE(s.sent + s.received, 0);

        // A field changed here: the phone's photo goes back as the phone wrote it.
        QVERIFY(side.db.exec(u"UPDATE mp SET zhic = '经理'"_s));
        s = side.sync();
        QCOMPARE(s.sent, 1);
        QCOMPARE(carddav::inlinePhoto(side.bodyOf(u"李明"_s)).bytes, red);
        // Taken off here: taken off there.
        QVERIFY(side.db.tx().begin());
        bool ok = false;
        QString why;
        data::CardExtras more = data::readExtras(side.db.tx(), u"10000001"_s, &ok, &why);
        more.photos.clear();
        QVERIFY(data::writeExtras(side.db.tx(), u"10000001"_s, more, &why));
        QVERIFY(side.db.tx().commit());
        s = side.sync();
        QCOMPARE(s.sent, 1);
        QVERIFY(!side.bodyOf(u"李明"_s).contains("PHOTO"));
    }

    // Photos both sides changed: ours stands, the phone's is in the card's history with its
    // photo; a server's photo from before photos travelled is kept here, not overwritten.
    void aPhotoChangedOnBothSidesIsAConflict() {
        DavServer server;
        Side side(server);
        REQUIRE_SERVER(server);
        QVERIFY(side.db.addCard(u"10000001"_s, {{u"name"_s, u"王芳"_s}}));
        QVERIFY(side.sync().inStep());
        const QByteArray blue = jpegOf(Qt::blue);
        QVERIFY(server.put(side.fileOf(u"王芳"_s), withPhoto(side.bodyOf(u"王芳"_s), blue)));
        QVERIFY(keepPhotoWith(side.db, u"10000001"_s, cameraPhoto(side.db.dir(), {300, 200})));
        const QByteArray ours = keptPhoto(side.db, u"10000001"_s);

        carddav::SyncSummary s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(s.conflicts.size(), 1);
        QCOMPARE(s.conflicts[0].fields, QStringList{u"照片"_s});
        QCOMPARE(keptPhoto(side.db, u"10000001"_s), ours);
        bool ok = false;
        QString why;
        const QList<data::CardVersion> versions =
            data::cardVersions(side.db.tx(), u"10000001"_s, &ok, &why);
        QVERIFY(ok);
        QCOMPARE(versions.last().kind, u"conflict"_s);
        QFile theirs(data::photoPath(side.db.tx(), versions.last().extras.photos.value(0)));
        QVERIFY(theirs.open(QIODevice::ReadOnly));
        QCOMPARE(theirs.readAll(), blue);
        // Ours went there (a PNG of this size goes as a JPEG).
        QVERIFY(!carddav::inlinePhoto(side.bodyOf(u"王芳"_s)).bytes.isEmpty());
        QVERIFY(carddav::inlinePhoto(side.bodyOf(u"王芳"_s)).bytes != blue);
        QVERIFY(side.sync().inStep());
        QCOMPARE(side.sync().sent, 0);
    }

    // A card file synced before photos travelled knows the phone's photo only in the version
    // both sides agreed on: it is kept here then, and not overwritten by a photo of ours.
    void aPhotoFromBeforePhotosTravelledIsKeptHere() {
        DavServer server;
        Side side(server);
        REQUIRE_SERVER(server);
        QVERIFY(side.db.addCard(u"10000001"_s, {{u"name"_s, u"赵六"_s}}));
        QVERIFY(side.sync().inStep());
        const QByteArray green = jpegOf(Qt::green);
        QVERIFY(server.put(side.fileOf(u"赵六"_s), withPhoto(side.bodyOf(u"赵六"_s), green)));
        QVERIFY(side.sync().inStep());
        // As the older program left it: the photo in the agreed version alone.
        bool ok = false;
        QString why;
        const QString name =
            data::readExtras(side.db.tx(), u"10000001"_s, &ok, &why).photos.value(0);
        QVERIFY(!name.isEmpty());
        QVERIFY(side.db.exec(u"UPDATE mp_sync SET base = replace(base, 'X-FHL-SYNC-PHOTO:%1', "
                             u"'X-FHL-SYNC-PHOTO:')"_s.arg(name)));
        data::CardExtras more = data::readExtras(side.db.tx(), u"10000001"_s, &ok, &why);
        more.photos.clear();
        QVERIFY(data::writeExtras(side.db.tx(), u"10000001"_s, more, &why));
        QVERIFY(keepPhotoWith(side.db, u"10000001"_s, cameraPhoto(side.db.dir(), {300, 200})));

        const carddav::SyncSummary s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(s.sent, 0);
        QCOMPARE(keptPhoto(side.db, u"10000001"_s), green);
        QCOMPARE(carddav::inlinePhoto(side.bodyOf(u"赵六"_s)).bytes, green);
        QCOMPARE(side.sync().sent, 0);
    }

    // A run cut off anywhere, by the network going away or by a cancel, and run again: no
    // card twice on either side, nothing lost.
    void aRunCutOffAnywhereIsFinishedByTheNext() {
        DavServer server;
        Side side(server);
        REQUIRE_SERVER(server);
        testsupport::TcpProxy proxy(u"127.0.0.1"_s, server.root().port());
        QVERIFY(proxy.ok());
        side.url = QUrl(u"http://127.0.0.1:%1/"_s.arg(proxy.port()));
        QStringList expected;
        for (int i = 0; i < 30; ++i) {
            const QString name = u"本地"_s + QString::number(i);
            QVERIFY(side.db.addCard(
                QString::number(10000001 + i),
                {{u"name"_s, name}, {u"yddh"_s, QString::number(13000000000LL + i)}}));
            expected << name + u"||" + QString::number(13000000000LL + i);
        }
        for (int i = 0; i < 20; ++i) {
            const QString name = u"远端"_s + QString::number(i);
            const QString mobile = QString::number(15000000000LL + i);
            QVERIFY(
                server.put(u"r%1.vcf"_s.arg(i), synctest::vcard(u"r%1"_s.arg(i), name, mobile)));
            expected << name + u"||" + mobile;
        }
        expected.sort();

        // The server goes away after this many bytes of requests, in the middle of a request.
        QRandomGenerator random(20261225);
        int cut = 0;
        for (qint64 budget = 400; budget < 60000; budget += 500 + random.bounded(2500)) {
            proxy.stopAfter(budget);
            const carddav::SyncSummary s = side.sync();
            proxy.start();
            if (s.ok)
                break;
            ++cut;
            QVERIFY(!s.error.isEmpty());
        }
        QVERIFY(cut >= 3);
        proxy.stopAfter(-1);
        // Cancelled at each step the run reports.
        for (int at = 1; at < 6; ++at) {
            int steps = 0;
            side.sync([&](const QString&, qint64, qint64) { return ++steps < at; });
        }
        const carddav::SyncSummary s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error + s.notes.join(u'\n')));
        QCOMPARE(side.here(), expected);
        QCOMPARE(side.there(), expected);
        QVERIFY(side.sync().inStep());
        QCOMPARE(side.there().size(), 50);
    }

    // A sync token the server no longer knows: everything is listed and compared, nothing lost.
    void aStaleSyncTokenFallsBackToTheFullListing() {
        DavServer server;
        Side side(server);
        REQUIRE_SERVER(server);
        QVERIFY(side.db.addCard(u"10000001"_s, {{u"name"_s, u"李明"_s}}));
        QVERIFY(side.db.addCard(u"10000002"_s, {{u"name"_s, u"王芳"_s}}));
        QVERIFY(side.db.addCard(u"10000003"_s, {{u"name"_s, u"张强"_s}}));
        QVERIFY(side.sync().inStep());
        QVERIFY(
            side.db.exec(u"UPDATE mp_sync_book SET token = 'http://radicale.org/ns/sync/"
                         u"0000000000000000000000000000000000000000000000000000000000000000'"_s));
        QVERIFY(server.put(u"n.vcf"_s, synctest::vcard(u"n"_s, u"新人"_s, u"13700000000"_s)));
        // Changed there and deleted there are told apart from unchanged by the listing too.
        QVERIFY(side.editThere(u"王芳"_s, "FN:王芳", "FN:王芳\r\nTITLE:会计"));
        QVERIFY(server.remove(side.fileOf(u"张强"_s)));
        const carddav::SyncSummary s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QVERIFY(s.fullListing);
        QCOMPARE(s.received, 2);
        QCOMPARE(s.sent, 0);
        QCOMPARE(s.deletedHere, 1);
        QCOMPARE(side.here(), (QStringList{u"新人||13700000000"_s, u"李明||"_s, u"王芳|会计|"_s}));
    }

    // What would travel is told; nothing is written on either side.
    void aDryRunWritesNothing() {
        DavServer server;
        Side side(server);
        REQUIRE_SERVER(server);
        QVERIFY(side.db.addCard(u"10000001"_s, {{u"name"_s, u"李明"_s}}));
        QVERIFY(server.put(u"n.vcf"_s, synctest::vcard(u"n"_s, u"新人"_s, u"13700000000"_s)));
        const carddav::SyncSummary s = side.sync({}, true);
        QVERIFY(s.ok);
        QCOMPARE(s.sent, 1);
        QCOMPARE(s.received, 1);
        QCOMPARE(side.here(), QStringList{u"李明||"_s});
        QCOMPARE(side.there().size(), 1);
        QCOMPARE(side.db.column(u"SELECT COUNT(*) FROM mp_sync"_s), QStringList{u"0"_s});
    }

    // 2,000 cards on the phone, half of them people the card file holds: paired, the rest
    // received; then ten changes on each side travel alone.
    void twoThousandCards() {
        DavServer server;
        Side side(server);
        REQUIRE_SERVER(server);
        QHash<QString, QByteArray> phone;
        QVERIFY(side.db.tx().begin());
        for (int i = 0; i < 2000; ++i) {
            const QString name = u"人"_s + QString::number(i);
            const QString mobile = QString::number(13000000000LL + i);
            phone.insert(u"c%1.vcf"_s.arg(i), synctest::vcard(u"c%1"_s.arg(i), name, mobile));
            if (i % 2 == 0)
                QVERIFY(side.db.addCard(QString::number(10000001 + i),
                                        {{u"name"_s, name}, {u"yddh"_s, mobile}}));
        }
        QVERIFY(side.db.tx().commit());
        QVERIFY(server.seed(phone));
        carddav::SyncSummary s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(s.received, 1000);
        QCOMPARE(s.sent, 0);
        QCOMPARE(side.db.column(u"SELECT COUNT(*) FROM mp"_s), QStringList{u"2000"_s});

        for (int i = 0; i < 10; ++i) {
            QVERIFY(side.db.exec(u"UPDATE mp SET zhic = '改' WHERE name = '人%1'"_s.arg(i * 7)));
            QVERIFY(server.put(u"c%1.vcf"_s.arg(1001 + i * 2),
                               synctest::vcard(u"c%1"_s.arg(1001 + i * 2),
                                               u"人"_s + QString::number(1001 + i * 2),
                                               u"139"_s + QString::number(i), u"TITLE:新"_s)));
        }
        s = side.sync();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QVERIFY(!s.fullListing);
        QCOMPARE(s.sent, 10);
        QCOMPARE(s.received, 10);
        QCOMPARE(side.there(), side.here());
    }

    // The server's refusals, answered by a scripted server: named, and the run stops where it
    // must; a card the server will not take is named and the others still travel.
    void theServersRefusalsAreNamed_data() {
        QTest::addColumn<QByteArray>("failing"); // the request that gets the status
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("said");
        QTest::newRow("login refused") << QByteArray("PROPFIND0") << 401 << false << u"401"_s;
        QTest::newRow("no such address") << QByteArray("PROPFIND0") << 404 << false << u"404"_s;
        QTest::newRow("listing forbidden") << QByteArray("PROPFIND1") << 403 << false << u"403"_s;
        QTest::newRow("server error") << QByteArray("PROPFIND1") << 500 << false << u"500"_s;
        QTest::newRow("card refused") << QByteArray("PUT") << 403 << true << u"10000001"_s;
        QTest::newRow("server error on a card")
            << QByteArray("PUT") << 500 << false << u"10000001"_s;
        QTest::newRow("changed meanwhile") << QByteArray("PUT") << 412 << true << QString();
    }
    void theServersRefusalsAreNamed() {
        QFETCH(QByteArray, failing);
        QFETCH(int, status);
        QFETCH(bool, ok);
        QFETCH(QString, said);
        FHL_REQUIRE_DATABASE();
        const QByteArray book = "/book/";
        const QByteArray stored = synctest::vcard(u"x"_s, u"李明"_s, u"13900000000"_s);
        bool failedOnce = false;
        synctest::ScriptedServer scripted([&](const synctest::ScriptedRequest& r) {
            synctest::ScriptedAnswer a;
            QByteArray which = r.method;
            if (r.method == "PROPFIND")
                which += r.headers.value("depth");
            if (which == failing && !failedOnce) {
                failedOnce = true;
                a.status = status;
                return a;
            }
            a.status = 207;
            if (which == "PROPFIND0") {
                a.body =
                    R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">)"
                    R"(<response><href>/book/</href><propstat><prop><resourcetype><collection/>)"
                    R"(<C:addressbook/></resourcetype></prop><status>HTTP/1.1 200 OK</status>)"
                    R"(</propstat></response></multistatus>)";
            } else if (which == "PROPFIND1") {
                a.body = synctest::multistatus({{QString::fromUtf8(book), u"\"b\""_s}});
            } else if (r.method == "REPORT") {
                // The card changed meanwhile, as the server now holds it.
                a.body = R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">)"
                         R"(<response><href>)" +
                         r.body.mid(r.body.indexOf("<d:href>") + 8).split('<')[0] +
                         R"(</href><propstat><prop><getetag>"2"</getetag><C:address-data>)" +
                         stored +
                         R"(</C:address-data></prop><status>HTTP/1.1 200 OK</status></propstat>)"
                         R"(</response></multistatus>)";
            } else if (r.method == "PUT") {
                a.status = 201;
                a.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"3\"")));
            }
            return a;
        });
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        data::upgradeCardFile(db.tx());
        QVERIFY(db.addCard(u"10000001"_s, {{u"name"_s, u"李明"_s}, {u"zhic"_s, u"经理"_s}}));
        carddav::Synchronizer sync(db.tx(), {scripted.url(u"/book/"_s), u"u"_s, u"p"_s});
        const carddav::SyncSummary s = sync.run();
        QCOMPARE(s.ok, ok);
        const QString told = s.error + s.notes.join(u'\n');
        QVERIFY2(told.contains(said), qPrintable(told));
        QVERIFY(!told.contains(u"Basic"_s));
        if (status == 412) {
            // Merged with the server's version and sent again with its new ETag.
            QVERIFY(s.inStep());
            QCOMPARE(db.column(u"SELECT yddh || zhic FROM mp"_s),
                     QStringList{u"13900000000经理"_s});
            QCOMPARE(scripted.requests.last().method, QByteArray("PUT"));
            QCOMPARE(scripted.requests.last().headers.value("if-match"), QByteArray("\"2\""));
        } else if (failing == "PUT") {
            // Not in step: the card is tried again next time.
            QVERIFY(!s.inStep());
        }
        // A new card is sent only where there is none yet, so that a retry never overwrites.
        for (const synctest::ScriptedRequest& r : scripted.requests) {
            if (r.method == "PUT") {
                QCOMPARE(r.headers.value("if-none-match"), QByteArray("*"));
                break;
            }
        }
        // Every request carried the login, and only over this loopback address.
        for (const synctest::ScriptedRequest& r : scripted.requests)
            QCOMPARE(r.headers.value("authorization"), QByteArray("Basic dTpw"));
    }

    // A redirect on the way to the address book, and a list of changes the server gives in
    // pages (507 on the address book itself): followed to the end, the last token kept.
    void redirectsAndPagedChangesAreFollowed() {
        FHL_REQUIRE_DATABASE();
        auto multistatus = [](const QByteArray& inner) -> QByteArray {
            return R"(<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">)" +
                   inner + "</multistatus>";
        };
        auto card = [](const QByteArray& href, const QByteArray& name) -> QByteArray {
            return "<response><href>" + href +
                   "</href><propstat><prop><getetag>\"1\"</getetag>"
                   "<C:address-data>" +
                   synctest::vcard(QString::fromUtf8(href), QString::fromUtf8(name), {}) +
                   "</C:address-data></prop><status>HTTP/1.1 200 OK</status></propstat></response>";
        };
        const QHash<QByteArray, QByteArray> names{
            {"/book/a.vcf", "甲"}, {"/book/b.vcf", "乙"}, {"/book/c.vcf", "丙"}};
        synctest::ScriptedServer scripted([&](const synctest::ScriptedRequest& r) {
            synctest::ScriptedAnswer a;
            a.status = 207;
            if (r.path == "/start/") {
                a.status = 301;
                a.headers.append(qMakePair(QByteArray("Location"), QByteArray("/book/")));
            } else if (r.method == "PROPFIND" && r.headers.value("depth") == "0") {
                a.body = multistatus("<response><href>/book/</href><propstat><prop><resourcetype>"
                                     "<collection/><C:addressbook/></resourcetype></prop>"
                                     "<status>HTTP/1.1 200 OK</status></propstat></response>");
            } else if (r.method == "PROPFIND") {
                a.body = multistatus("<response><href>/book/</href><propstat><prop><sync-token>t0"
                                     "</sync-token></prop><status>HTTP/1.1 200 OK</status>"
                                     "</propstat></response>" +
                                     card("/book/a.vcf", "甲"));
            } else if (r.body.contains("sync-collection") && r.body.contains(">t0<")) {
                a.body = multistatus("<response><href>/book/</href><status>HTTP/1.1 507 "
                                     "Insufficient Storage</status></response><response><href>"
                                     "/book/b.vcf</href><propstat><prop><getetag>\"1\"</getetag>"
                                     "</prop><status>HTTP/1.1 200 OK</status></propstat>"
                                     "</response><sync-token>t1</sync-token>");
            } else if (r.body.contains("sync-collection") && r.body.contains(">t1<")) {
                a.body = multistatus("<response><href>/book/c.vcf</href><propstat><prop>"
                                     "<getetag>\"1\"</getetag></prop><status>HTTP/1.1 200 OK"
                                     "</status></propstat></response><sync-token>t2</sync-token>");
            } else if (r.body.contains("addressbook-multiget")) {
                QByteArray inner;
                for (auto it = names.cbegin(); it != names.cend(); ++it) {
                    if (r.body.contains(it.key()))
                        inner += card(it.key(), it.value());
                }
                a.body = multistatus(inner);
            } else {
                a.status = 400;
            }
            return a;
        });
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        data::upgradeCardFile(db.tx());
        carddav::Synchronizer sync(db.tx(), {scripted.url(u"/start/"_s), u"u"_s, u"p"_s});
        carddav::SyncSummary s = sync.run();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(s.book, scripted.url(u"/book/"_s).toString());
        QCOMPARE(db.column(u"SELECT token FROM mp_sync_book"_s), QStringList{u"t0"_s});
        s = sync.run();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QVERIFY(!s.fullListing);
        QCOMPARE(s.received, 2);
        QCOMPARE(db.column(u"SELECT name FROM mp ORDER BY name"_s),
                 (QStringList{u"丙"_s, u"乙"_s, u"甲"_s}));
        QCOMPARE(db.column(u"SELECT token FROM mp_sync_book"_s), QStringList{u"t2"_s});
    }

    // A PUT answered without a usable ETag (a weak one cannot guard the next write, RFC 7232):
    // the card is fetched again for its real one, so that the next change goes in one PUT.
    void aWeakOrMissingEtagAfterAPutIsFetched_data() {
        QTest::addColumn<int>("putEtag");
        QTest::newRow("weak") << int(synctest::BookServer::PutEtag::Weak);
        QTest::newRow("none") << int(synctest::BookServer::PutEtag::None);
    }
    void aWeakOrMissingEtagAfterAPutIsFetched() {
        QFETCH(int, putEtag);
        FHL_REQUIRE_DATABASE();
        synctest::BookServer server({u"3.0"_s}, synctest::BookServer::PutEtag(putEtag));
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        data::upgradeCardFile(db.tx());
        QVERIFY(db.addCard(u"10000001"_s, {{u"name"_s, u"李明"_s}}));
        QVERIFY(keepPhotoWith(db, u"10000001"_s, cameraPhoto(db.dir(), {300, 200})));
        carddav::Synchronizer sync(db.tx(), {server.book(), u"u"_s, u"p"_s});
        carddav::SyncSummary s = sync.run();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(server.cards.size(), 1);
        const QString file = server.cards.keys().first();
        QCOMPARE(db.column(u"SELECT etag FROM mp_sync"_s),
                 QStringList{u"\"%1\""_s.arg(server.etags.value(file))});

        QVERIFY(db.exec(u"UPDATE mp SET zhic = '经理'"_s));
        s = sync.run();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(s.sent, 1);
        const QList<synctest::ScriptedRequest> puts = server.requests("PUT");
        QCOMPARE(puts.size(), 2); // no 412 and second try
        QVERIFY(server.cards.value(file).contains("TITLE:经理"));
        // What was fetched is the agreed version, its photo ours: nothing left to send.
        QCOMPARE(sync.run().sent, 0);
        bool ok = false;
        QString why;
        QCOMPARE(data::readExtras(db.tx(), u"10000001"_s, &ok, &why).photos.size(), 1);
    }

    // A server that takes only vCard 4.0: every card goes as 4.0 and comes back to another
    // card file with nothing lost; a phone's 4.0 card changed here goes back as 4.0 with what
    // only the phone knows.
    void aServerOfVcard40Only() {
        FHL_REQUIRE_DATABASE();
        synctest::BookServer server({u"4.0"_s});
        const QList<QPair<QString, QString>> full{{u"dwmc"_s, u"丰禾科技有限公司"_s},
                                                  {u"name"_s, u"欧阳明"_s},
                                                  {u"zhic"_s, u"总经理"_s},
                                                  {u"dwdz"_s, u"长沙市岳麓区麓山路 1 号"_s},
                                                  {u"bgdh"_s, u"0731-88886666"_s},
                                                  {u"bgcz"_s, u"0731-88886667"_s},
                                                  {u"yddh"_s, u"13800000001"_s},
                                                  {u"chuj"_s, u"127-1234"_s},
                                                  {u"yzbm"_s, u"410000"_s},
                                                  {u"mail"_s, u"oy@fenghe.example"_s},
                                                  {u"oicq"_s, u"10001"_s},
                                                  {u"zhuy"_s, u"https://fenghe.example/"_s},
                                                  {u"khyh"_s, u"工商银行岳麓支行"_s},
                                                  {u"yhzh"_s, u"6222 0000 1111"_s},
                                                  {u"jyfw"_s, u"软件；咨询, 培训"_s},
                                                  {u"zycp"_s, u"名片管理\n通讯录"_s},
                                                  {u"hyfl"_s, u"软件"_s},
                                                  {u"xsbh"_s, u"8"_s},
                                                  {u"jtdh"_s, u"0731-22223333"_s},
                                                  {u"qtdh"_s, u"400-800-8000"_s},
                                                  {u"qtqq"_s, u"微信 oy_ming"_s}};
        testsupport::TestDatabase ours;
        QVERIFY(ours.ok());
        data::upgradeCardFile(ours.tx());
        QVERIFY(ours.addCard(u"10000001"_s, full));
        QVERIFY(ours.exec(u"UPDATE mp SET zycp = '名片管理' || char(10) || '通讯录'"_s) ||
                ours.exec(u"UPDATE mp SET zycp = '名片管理' || chr(10) || '通讯录'"_s));
        data::CardExtras more;
        more.uid = u"oy-1"_s;
        more.phones = {{u"work"_s, u"0731-88880000"_s}, {u"cell"_s, u"13900000002"_s}};
        more.emails = {{u"home"_s, u"ming@home.example"_s}};
        more.ims = {{u"qq"_s, u"20002"_s}};
        more.birthday = u"--03-15"_s;
        more.nickname = u"老欧"_s;
        more.note = u"展会上认识；说过要来长沙,\n下次带样品"_s;
        more.tags = {u"客户"_s, u"长沙, 湖南"_s};
        QString why;
        QVERIFY(data::writeExtras(ours.tx(), u"10000001"_s, more, &why));
        carddav::Synchronizer first(ours.tx(), {server.book(), u"u"_s, u"p"_s});
        carddav::SyncSummary s = first.run();
        QVERIFY2(s.inStep(), qPrintable(s.error + s.notes.join(u'\n')));
        QCOMPARE(s.sent, 1);
        for (const synctest::ScriptedRequest& r : server.requests("PUT"))
            QVERIFY2(r.body.contains("\r\nVERSION:4.0\r\n"), r.body.constData());

        // The phone's own card, in 4.0 as it writes them.
        server.cards.insert(u"phone.vcf"_s, "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:p-1\r\n"
                                            "KIND:individual\r\nFN:赵六\r\nN:赵;六;;;\r\n"
                                            "GENDER:F\r\nTEL;VALUE=uri;TYPE=cell:tel:+86-137-0000-"
                                            "0003\r\nBDAY:--0704\r\nEND:VCARD\r\n");
        server.etags.insert(u"phone.vcf"_s, 100);

        testsupport::TestDatabase other;
        QVERIFY(other.ok());
        data::upgradeCardFile(other.tx());
        carddav::Synchronizer second(other.tx(), {server.book(), u"u"_s, u"p"_s});
        s = second.run();
        QVERIFY2(s.inStep(), qPrintable(s.error + s.notes.join(u'\n')));
        QCOMPARE(s.received, 2);
        bool ok = false;
        const QString code = other.column(u"SELECT code FROM mp WHERE name = '欧阳明'"_s).value(0);
        const std::optional<data::StoredCard> back =
            data::readStoredCard(other.tx(), code, &ok, &why);
        const std::optional<data::StoredCard> sent =
            data::readStoredCard(ours.tx(), u"10000001"_s, &ok, &why);
        QVERIFY(back && sent);
        for (int c = 1; c < data::kCardColumnCount; ++c) {
            const QString column = QString::fromUtf16(data::cardColumns()[c].name);
            if (column == u"dwpy" || column == u"xmpy")
                continue; // initials are each card file's own
            QVERIFY2(
                back->card.value(c) == sent->card.value(c),
                qPrintable(u"%1: %2 / %3"_s.arg(column, back->card.value(c).value_or(u"<null>"_s),
                                                sent->card.value(c).value_or(u"<null>"_s))));
        }
        QCOMPARE(back->extras, sent->extras);

        // Changed here, the phone's card goes back as 4.0 with its gender, kind and phone.
        QVERIFY(other.exec(u"UPDATE mp SET zhic = '会计' WHERE name = '赵六'"_s));
        s = second.run();
        QVERIFY2(s.inStep(), qPrintable(s.error + s.notes.join(u'\n')));
        QCOMPARE(s.sent, 1);
        const QByteArray phone = server.cards.value(u"phone.vcf"_s);
        for (const QByteArray kept :
             {"VERSION:4.0", "UID:urn:uuid:p-1", "GENDER:F", "KIND:individual", "+86-137-0000-0003",
              "BDAY:--0704", "TITLE:会计"})
            QVERIFY2(phone.contains(kept), kept.constData());
        // And the first card file takes it, its own card untouched.
        s = first.run();
        QVERIFY2(s.inStep(), qPrintable(s.error + s.notes.join(u'\n')));
        QCOMPARE(s.received, 1);
        QCOMPARE(s.sent, 0);
        QCOMPARE(ours.column(u"SELECT zhic FROM mp WHERE name = '赵六'"_s), QStringList{u"会计"_s});
    }

    // What the server says it takes decides the photo too: as 4.0's data: URI, or left out
    // with a line saying so when even shrunk it is larger than the server takes.
    void aPhotoGoesAsTheServerTakesIt_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("maxImageSize");
        QTest::addColumn<qint64>("maxBody");
        QTest::addColumn<QByteArray>("expected"); // empty: no photo sent
        QTest::addColumn<QString>("said");
        QTest::newRow("3.0") << u"3.0"_s << qint64(0) << qint64(0)
                             << QByteArray("PHOTO;ENCODING=b;TYPE=JPEG:") << QString();
        QTest::newRow("4.0") << u"4.0"_s << qint64(0) << qint64(0)
                             << QByteArray("PHOTO:data:image/jpeg;base64,") << QString();
        QTest::newRow("larger than the server says it takes")
            << u"3.0"_s << qint64(2000) << qint64(0) << QByteArray() << u"超过了 1 KB"_s;
        QTest::newRow("refused as too large")
            << u"3.0"_s << qint64(0) << qint64(8000) << QByteArray() << u"413"_s;
    }
    void aPhotoGoesAsTheServerTakesIt() {
        QFETCH(QString, version);
        QFETCH(qint64, maxImageSize);
        QFETCH(qint64, maxBody);
        QFETCH(QByteArray, expected);
        QFETCH(QString, said);
        FHL_REQUIRE_DATABASE();
        synctest::BookServer server({version});
        server.maxImageSize = maxImageSize;
        server.maxBody = maxBody;
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        data::upgradeCardFile(db.tx());
        QVERIFY(db.addCard(u"10000001"_s, {{u"name"_s, u"李明"_s}}));
        QVERIFY(keepPhotoWith(db, u"10000001"_s, cameraPhoto(db.dir())));
        carddav::Synchronizer sync(db.tx(), {server.book(), u"u"_s, u"p"_s});
        carddav::SyncSummary s = sync.run();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(server.cards.size(), 1);
        const QByteArray there = server.cards.values().first();
        if (expected.isEmpty()) {
            QVERIFY2(!there.contains("PHOTO"),
                     QByteArray::number(carddav::inlinePhoto(there).bytes.size()).constData());
            QCOMPARE(s.notes.size(), 1);
            QVERIFY2(s.notes[0].contains(u"10000001"_s) && s.notes[0].contains(u"照片"_s) &&
                         s.notes[0].contains(said),
                     qPrintable(s.notes[0]));
        } else {
            QVERIFY(there.contains(expected));
            QVERIFY(!carddav::inlinePhoto(there).bytes.isEmpty());
            QVERIFY(s.notes.isEmpty());
        }
        // Said once: the next run has nothing to send.
        s = sync.run();
        QVERIFY2(s.inStep(), qPrintable(s.error));
        QCOMPARE(s.sent, 0);
        QVERIFY(s.notes.isEmpty());
    }

    // Plain HTTP goes to this machine only; a login must not cross the network unencrypted.
    void plainHttpToAnotherMachineIsRefused() {
        FHL_REQUIRE_DATABASE();
        testsupport::TestDatabase db;
        data::upgradeCardFile(db.tx());
        carddav::Synchronizer sync(db.tx(), {QUrl(u"http://192.0.2.7/dav/"_s), u"u"_s, u"p"_s});
        const carddav::SyncSummary s = sync.run();
        QVERIFY(!s.ok);
        QVERIFY2(s.error.contains(u"https"_s), qPrintable(s.error));
    }
};

QTEST_GUILESS_MAIN(TestSynchronizer)
#include "tst_synchronizer.moc"
