#include "data/CardColumns.h"
#include "sync/SyncCard.h"

#include <QTest>

using namespace Qt::StringLiterals;
using engine::Record;

namespace {

int col(const char16_t* name) {
    return data::cardColumnIndex(name);
}

Record card(const QList<QPair<const char16_t*, QString>>& values) {
    Record out(data::kCardColumnCount);
    for (const auto& [name, value] : values)
        out[col(name)] = value;
    return out;
}

} // namespace

class TestSyncCard : public QObject {
    Q_OBJECT
private slots:
    // One field, as base, ours and theirs: what the merge keeps and whether it is a conflict.
    void theConflictTable_data() {
        QTest::addColumn<bool>("withBase");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ours");
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("unchanged") << true << "经理"
                                   << "经理"
                                   << "经理"
                                   << "经理" << false;
        QTest::newRow("changed here only") << true << "经理"
                                           << "总监"
                                           << "经理"
                                           << "总监" << false;
        QTest::newRow("changed there only") << true << "经理"
                                            << "经理"
                                            << "总监"
                                            << "总监" << false;
        QTest::newRow("emptied there only") << true << "经理"
                                            << "经理"
                                            << ""
                                            << "" << false;
        QTest::newRow("same change on both") << true << "经理"
                                             << "总监"
                                             << "总监"
                                             << "总监" << false;
        QTest::newRow("changed differently") << true << "经理"
                                             << "总监"
                                             << "主任"
                                             << "总监" << true;
        QTest::newRow("emptied here, changed there") << true << "经理"
                                                     << ""
                                                     << "主任"
                                                     << "" << true;
        QTest::newRow("first pairing: empty here") << false << ""
                                                   << ""
                                                   << "主任"
                                                   << "主任" << false;
        QTest::newRow("first pairing: empty there") << false << ""
                                                    << "经理"
                                                    << ""
                                                    << "经理" << false;
        QTest::newRow("first pairing: both differ") << false << ""
                                                    << "经理"
                                                    << "主任"
                                                    << "经理" << true;
    }
    void theConflictTable() {
        QFETCH(bool, withBase);
        QFETCH(QString, base);
        QFETCH(QString, ours);
        QFETCH(QString, theirs);
        QFETCH(QString, merged);
        QFETCH(bool, conflict);
        const Record b = card({{u"name", u"李明"_s}, {u"zhic", base}});
        const Record o = card({{u"code", u"10000001"_s}, {u"name", u"李明"_s}, {u"zhic", ours}});
        const Record t = card({{u"name", u"李明"_s}, {u"zhic", theirs}});
        const carddav::CardMerge m = carddav::mergeCards(withBase ? &b : nullptr, o, t);
        QCOMPARE(m.merged.value(col(u"zhic")).value_or(QString()), merged);
        QCOMPARE(m.merged.value(col(u"code")), engine::Cell(u"10000001"_s));
        QCOMPARE(m.conflicts.size(), conflict ? 1 : 0);
        if (conflict) {
            QCOMPARE(m.conflicts[0].column, col(u"zhic"));
            QCOMPARE(m.conflicts[0].theirs, theirs);
        }
    }

    // The duplicate rules decide what counts as the same value: no conflict for a number
    // written another way, nor for an address in other letter case.
    void valuesTheDuplicateRulesCallTheSameAreNoConflict() {
        const Record b = card({{u"yddh", u"13800000000"_s}, {u"mail", u"a@b.cn"_s}});
        const Record o = card({{u"yddh", u"138 0000 0000"_s}, {u"mail", u"A@B.cn"_s}});
        const Record t = card({{u"yddh", u"+86 13800000000"_s}, {u"mail", u"a@b.CN"_s}});
        const carddav::CardMerge m = carddav::mergeCards(&b, o, t);
        QVERIFY(m.conflicts.isEmpty());
        QCOMPARE(m.merged, o);
        // Two phone texts without a digit hold no number to compare: they differ.
        const Record b2 = card({{u"bgdh", u"无"_s}});
        const Record o2 = card({{u"bgdh", u"见官网"_s}});
        const Record t2 = card({{u"bgdh", u"请发邮件"_s}});
        const carddav::CardMerge m2 = carddav::mergeCards(&b2, o2, t2);
        QCOMPARE(m2.conflicts.size(), 1);
        QCOMPARE(m2.conflicts[0].theirs, u"请发邮件"_s);
    }

    // What we send comes back as the same card; a phone's card read here and changed here
    // goes back with everything the phone had, its photo included.
    void aSentCardReadsBackAndKeepsWhatThePhoneAdded() {
        const QByteArray phone =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\nFN:李明\r\nORG:丰禾科技\r\n"
            "TEL;TYPE=CELL:13800000000\r\nTEL;TYPE=CELL:13900000000\r\nBDAY:1980-01-02\r\n"
            "NOTE:从手机上\r\n  写的\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"
            "item1.X-ABLABEL:朋友\r\nEND:VCARD\r\n";
        const carddav::ServerCard read = carddav::readServerCard(phone);
        QVERIFY(read.ok);
        QCOMPARE(read.extras.uid, u"u1"_s);
        Record mine = read.card;
        mine[col(u"code")] = u"10000001"_s;
        mine[col(u"zhic")] = u"经理"_s;
        mine[col(u"jyfw")] = u"软件；\n咨询"_s;
        const QByteArray body =
            carddav::cardBody(mine, read.extras, phone, engine::formats::VcardVersion::V30);
        const carddav::ServerCard back = carddav::readServerCard(body);
        QVERIFY(back.ok);
        QCOMPARE(back.extras.uid, u"u1"_s);
        QVERIFY(carddav::sameContent(back.card, mine));
        QVERIFY(carddav::sameExtras(back.extras, read.extras));
        // Photos kept here are no change to send: the server keeps its own.
        data::CardExtras withPhoto = back.extras;
        withPhoto.photos = {u"10000001.jpg"_s};
        QVERIFY(carddav::sameExtras(withPhoto, read.extras));
        for (const QByteArray kept :
             {"BDAY:1980-01-02", "13900000000", "PHOTO;ENCODING=b", "X-ABLABEL:朋友"})
            QVERIFY2(body.contains(kept), kept.constData());
        QCOMPARE(body.count("UID:"), 1);
        QCOMPARE(body.count("PHOTO"), 1);
        QVERIFY(!carddav::sameContent(back.card, read.card));
        // Initials and card numbers are each side's own.
        mine = back.card;
        mine[col(u"dwpy")] = u"x"_s;
        mine[col(u"code")] = u"99"_s;
        QVERIFY(carddav::sameContent(back.card, mine));
    }

    // The photo of a phone's vCard in each way vCard writes one inline; a link is none here.
    void thePhotoAVcardCarries_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(90, 'p');
        const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(90, 'j');
        QTest::newRow("3.0") << "PHOTO;ENCODING=b;TYPE=JPEG:" + jpeg.toBase64() << jpeg;
        QTest::newRow("3.0, folded, png")
            << "PHOTO;TYPE=PNG;ENCODING=b:" + png.toBase64().insert(40, "\r\n ") << png;
        QTest::newRow("2.1") << "PHOTO;JPEG;BASE64:" + jpeg.toBase64() << jpeg;
        QTest::newRow("4.0") << "PHOTO:data:image/png;base64," + png.toBase64() << png;
        QTest::newRow("grouped") << "item1.PHOTO;ENCODING=B:" + jpeg.toBase64() << jpeg;
        QTest::newRow("a link") << QByteArray("PHOTO;VALUE=uri:https://example.cn/p.jpg")
                                << QByteArray();
    }
    void thePhotoAVcardCarries() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, bytes);
        const QByteArray body =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:李明\r\n" + line + "\r\nEND:VCARD\r\n";
        const carddav::InlinePhoto photo = carddav::inlinePhoto(body);
        QCOMPARE(photo.bytes, bytes);
        QCOMPARE(photo.suffix, bytes.isEmpty()            ? QString()
                               : bytes.startsWith("\x89") ? u"png"_s
                                                          : u"jpg"_s);
        // The agreed photo's name stays beside the card and out of what is read or sent.
        const QByteArray agreed = carddav::withAgreedPhoto(body, u"10000001-2.jpg"_s);
        QCOMPARE(carddav::agreedPhoto(agreed), u"10000001-2.jpg"_s);
        QCOMPARE(carddav::agreedPhoto(carddav::withAgreedPhoto(agreed, u"10000001-3.jpg"_s)),
                 u"10000001-3.jpg"_s);
        QVERIFY(carddav::sameExtras(carddav::readServerCard(agreed).extras,
                                    carddav::readServerCard(body).extras));
        const QByteArray sent = carddav::cardBody(carddav::readServerCard(agreed).card,
                                                  carddav::readServerCard(agreed).extras, agreed,
                                                  engine::formats::VcardVersion::V30);
        QVERIFY(!sent.contains("X-FHL-SYNC"));
        QCOMPARE(carddav::inlinePhoto(sent).bytes, bytes);
        // Held without the picture, the base still tells the photo apart from another.
        const QByteArray light = carddav::withoutPhotoData(agreed);
        QCOMPARE(carddav::photoLeftOut(light), !bytes.isEmpty());
        QVERIFY(carddav::inlinePhoto(light).bytes.isEmpty());
        QVERIFY(light.size() < agreed.size() || bytes.isEmpty());
        QCOMPARE(carddav::photoDigest(light), carddav::photoDigest(body));
        QCOMPARE(carddav::photoDigest(light).isEmpty(), bytes.isEmpty());
        QCOMPARE(carddav::agreedPhoto(light), u"10000001-2.jpg"_s);
        QVERIFY(carddav::sameContent(carddav::readServerCard(light).card,
                                     carddav::readServerCard(body).card));
        QVERIFY(carddav::sameExtras(carddav::readServerCard(light).extras,
                                    carddav::readServerCard(body).extras));
    }

    // A long photo or logo goes back folded as vCard wants it: no line over 75 bytes, a
    // character never cut in two, and unfolded it is the line the server sent.
    void aLongKeptLineGoesBackFolded() {
        const QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + QByteArray(300, 'A');
        const QByteArray logo =
            "LOGO;VALUE=uri:https://丰禾.example/" + QString(40, u'图').toUtf8();
        const QByteArray phone = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:李明\r\n" + photo + "\r\n" +
                                 logo + "\r\nEND:VCARD\r\n";
        const carddav::ServerCard read = carddav::readServerCard(phone);
        QVERIFY(read.ok);
        const QByteArray body =
            carddav::cardBody(read.card, read.extras, phone, engine::formats::VcardVersion::V30);
        for (const QByteArray& line : body.split('\n')) {
            QVERIFY2(line.size() <= 76, line.constData()); // 75 and the CR
            QVERIFY2(QUtf8StringView(line).isValidUtf8(), line.constData());
        }
        QByteArray unfolded = body;
        unfolded.replace("\r\n ", "");
        QVERIFY(unfolded.contains(QByteArray("\r\n" + photo + "\r\n")));
        QVERIFY(unfolded.contains(QByteArray("\r\n" + logo + "\r\n")));
    }

    // The further data merges by the same table: a list changed on both sides is joined,
    // a note changed differently on both is a conflict that keeps ours.
    void furtherDataMerges() {
        data::CardExtras base;
        base.note = u"旧"_s;
        base.tags = {u"客户"_s};
        data::CardExtras ours = base;
        ours.tags << u"北京"_s;
        ours.note = u"我们的"_s;
        data::CardExtras theirs = base;
        theirs.tags << u"朋友"_s;
        theirs.birthday = u"1980-01-02"_s;
        carddav::CardMerge m;
        carddav::mergeExtras(&base, ours, theirs, m);
        QCOMPARE(m.mergedExtras.tags, (QStringList{u"客户"_s, u"北京"_s, u"朋友"_s}));
        QCOMPARE(m.mergedExtras.birthday, u"1980-01-02"_s);
        QCOMPARE(m.mergedExtras.note, u"我们的"_s);
        QVERIFY(m.extrasConflicts.isEmpty());
        theirs.note = u"他们的"_s;
        carddav::mergeExtras(&base, ours, theirs, m);
        QCOMPARE(m.mergedExtras.note, u"我们的"_s);
        QCOMPARE(m.extrasConflicts, QStringList{u"备注"_s});
        // On a first pairing there is no base: what only the server knows comes here.
        carddav::CardMerge first;
        carddav::mergeExtras(nullptr, ours, theirs, first);
        QCOMPARE(first.mergedExtras.birthday, u"1980-01-02"_s);
        // A tag removed on one side only stays removed.
        ours = base;
        ours.tags.clear();
        carddav::CardMerge n;
        carddav::mergeExtras(&base, ours, base, n);
        QVERIFY(n.mergedExtras.tags.isEmpty());
    }

    // A server's value longer than its column is cut as the card file holds it.
    void aLongValueIsCutToItsColumn() {
        const QByteArray body =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + QByteArray(60, 'a') + "\r\nEND:VCARD\r\n";
        const carddav::ServerCard c = carddav::readServerCard(body);
        QVERIFY(c.ok);
        QCOMPARE(c.card[col(u"name")]->size(), data::cardColumnWidth(u"name"));
        QCOMPARE(c.extras.whole.value(u"name"_s), QString(60, u'a'));
        QVERIFY(!carddav::readServerCard("not a card").ok);
    }
};

QTEST_GUILESS_MAIN(TestSyncCard)
#include "tst_synccard.moc"
