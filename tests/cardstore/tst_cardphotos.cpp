#include "TestDatabase.h"
#include "data/CardExtras.h"
#include "data/CardPhotos.h"
#include "data/SchemaVersion.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Keeps a photo of the given bytes for a card and names it in the card's further data.
QString keepNamed(engine::Transaction& tx, const QString& code, const QString& source) {
    QString why;
    const QString name = data::keepPhoto(tx, code, source, &why);
    if (name.isEmpty()) {
        qWarning("keepPhoto: %s", qPrintable(why));
        return {};
    }
    data::CardExtras extras;
    extras.photos = {name};
    if (!tx.begin() || !data::writeExtras(tx, code, extras, &why) || !tx.commit()) {
        qWarning("writeExtras: %s", qPrintable(why));
        return {};
    }
    return name;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCardPhotos : public QObject {
    Q_OBJECT

private slots:
    // Two card files of one name in one folder (cards.db, cards.sqlite) keep their photos
    // apart: a card of the same number in each keeps its own picture, and removing the
    // photos one file no longer names leaves the other's alone.
    void cardFilesInOneFolderKeepTheirPhotosApart() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("two SQLite card files in one folder");
        testsupport::TestDatabase first;
        QVERIFY(first.ok());
        data::upgradeCardFile(first.tx());
        QVERIFY(first.addCard(u"10000001"_s));
        const QString otherPath = QDir(first.dir()).filePath(u"cards.sqlite"_s);
        QVERIFY(QFile::copy(first.path(), otherPath));
        engine::Transaction other;
        other.parameters = first.parameters();
        other.parameters.database = otherPath;
        QVERIFY(other.connect());

        const QString photoA = QDir(first.dir()).filePath(u"a.jpg"_s);
        const QString photoB = QDir(first.dir()).filePath(u"b.jpg"_s);
        for (const auto& [path, bytes] : {std::pair{photoA, "first"}, std::pair{photoB, "other"}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const QString nameA = keepNamed(first.tx(), u"10000001"_s, photoA);
        const QString nameB = keepNamed(other, u"10000001"_s, photoB);
        QVERIFY(!nameA.isEmpty() && !nameB.isEmpty());
        QCOMPARE(contents(data::photoPath(first.tx(), nameA)), QByteArray("first"));
        QCOMPARE(contents(data::photoPath(other, nameB)), QByteArray("other"));

        // The first file's card loses its photo (and its history keeps none): pruning there
        // removes that photo only.
        QVERIFY(first.exec(u"DELETE FROM mp_more; DELETE FROM mp_history"_s));
        QCOMPARE(data::prunePhotos(first.tx()), 1);
        QVERIFY(!QFile::exists(data::photoPath(first.tx(), nameA)));
        QCOMPARE(contents(data::photoPath(other, nameB)), QByteArray("other"));
        QCOMPARE(data::prunePhotos(other), 0);
        other.disconnect();
    }
};

QTEST_MAIN(TestCardPhotos)
#include "tst_cardphotos.moc"
