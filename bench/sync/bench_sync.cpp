// Times a first sync of a card file with an empty Radicale address book and an incremental
// sync of ten cards changed among them, and vdirsyncer doing the same between a folder of the
// same cards as .vcf files and a second, empty Radicale. Prints figures; judges nothing.
// With --photos every card has a kept photo (a 1600 × 1200 JPEG of a card), ours only.
//
//   bench_sync [--only ours|vdirsyncer] [--photos] [cards]      (10,000 by default)

#include "BenchCards.h"
#include "SyncServers.h"
#include "data/CardExtras.h"
#include "data/CardPhotos.h"
#include "data/SchemaVersion.h"
#include "engine/Transaction.h"
#include "sync/SyncCard.h"
#include "sync/Synchronizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Elapsed wall-clock time, taken from nanoseconds so that short runs keep their fractions.
double seconds(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e9;
}

// Runs one vdirsyncer command to its end, with no time limit. The input is written ahead and the
// channel then closed, so a question beyond the prepared answers meets the end of input instead of
// waiting for a keyboard. Its error output is shown only when the exit code is not 0.
bool vdirsyncer(const QString& config, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/vdirsyncer"),
            QStringList{QStringLiteral("-c"), config} + args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "vdirsyncer: %s\n", p.readAllStandardError().constData());
    return p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString only;
    if (const qsizetype at = args.indexOf(QStringLiteral("--only"));
        at >= 0 && at + 1 < args.size()) {
        only = args[at + 1];
        args.remove(at, 2);
    }
    const bool photos = args.removeAll(QStringLiteral("--photos")) > 0;
    // Photos are measured for our sync only, so this overrides whatever --only said.
    if (photos)
        only = QStringLiteral("ours");
    bench::Options options = bench::parseOptions(args);
    if (args.isEmpty())
        options.cards = 10000;
    // Line buffering brings each figure out as soon as it is measured, even when the output goes
    // to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Holds the card file, the .vcf folder and vdirsyncer's configuration and status; it is
    // deleted with all of them when main returns, on the early returns too. Declared before tx, it
    // outlives it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cards.db"));
    engine::Transaction tx;
    tx.parameters.dbms = QStringLiteral("SQLite");
    tx.parameters.database = path;
    QFile(path).open(QIODevice::WriteOnly);
    // The order counts: the file is connected, then filled, and only then upgraded, and the first
    // step that fails skips the rest.
    if (!tx.connect() || !bench::fill(tx.database(), options.cards) ||
        data::upgradeCardFile(tx) == data::UpgradeResult::Failed) {
        std::fprintf(stderr, "cannot make the card file\n");
        return 1;
    }
    if (photos) {
        const QString photo = QStringLiteral(FHL_SOURCE_DIR "/tests/data/scan/card01.jpg");
        QSqlQuery codes(tx.database());
        codes.exec(QStringLiteral("SELECT code FROM mp"));
        QString why;
        // One transaction round all the cards, so that the photos are committed once and not card
        // by card.
        tx.begin();
        while (codes.next()) {
            const QString code = codes.value(0).toString();
            data::CardExtras more = data::readExtras(tx, code);
            more.photos = {data::keepPhoto(tx, code, photo, &why)};
            if (more.photos[0].isEmpty() || !data::writeExtras(tx, code, more, &why)) {
                std::fprintf(stderr, "cannot keep the photos: %s\n", qPrintable(why));
                return 1;
            }
        }
        tx.commit();
    }
    std::printf("%s\n%d cards%s\n", qPrintable(bench::cpuModel()), options.cards,
                photos ? " with photos" : "");

    synctest::DavServer ours;
    if (!ours.unavailable().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(ours.unavailable()));
        return 1;
    }
    const carddav::SyncAccount account{ours.root(), QString::fromUtf16(synctest::DavServer::kUser),
                                       QString::fromUtf16(synctest::DavServer::kPassword)};
    QElapsedTimer t;
    // The three runs build on each other: the first fills the empty address book, the second finds
    // ten changed cards, the third finds none. Each uses a new Synchronizer, so what one run
    // leaves for the next is in the card file and on the server.
    if (only != u"vdirsyncer") {
        t.start();
        carddav::SyncSummary s = carddav::Synchronizer(tx, account).run();
        std::printf("fenghelu-cli sync, first (sent %d)       %8.2f s\n", s.sent, seconds(t));
        QSqlQuery change(tx.database());
        // Made before the clock starts again, so the edit is not timed. The ten lowest codes are
        // taken; the .vcf files are also written in code order, so vdirsyncer later gets changes
        // to the same ten cards.
        change.exec(QStringLiteral("UPDATE mp SET zhic = '改过' WHERE code IN (SELECT code FROM mp "
                                   "ORDER BY code LIMIT 10)"));
        t.start();
        s = carddav::Synchronizer(tx, account).run();
        std::printf("fenghelu-cli sync, 10 changed (sent %d)  %8.2f s\n", s.sent, seconds(t));
        t.start();
        s = carddav::Synchronizer(tx, account).run();
        std::printf("fenghelu-cli sync, nothing changed       %8.2f s\n", seconds(t));
    }
    if (only == u"ours") {
        // This process alone: the servers' own memory is theirs.
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n')) {
            // VmHWM is the kernel's peak of resident memory for the process; mid(6) cuts off the
            // six characters of the label.
            if (line.startsWith("VmHWM:"))
                std::printf("peak of this process %s\n", line.mid(6).simplified().constData());
        }
        return 0;
    }

    // vdirsyncer: the same cards as files, as a phone's folder, to a second empty Radicale.
    synctest::DavServer theirs;
    // The two levels match the configuration below: the storage's path is phone, and contacts is
    // the collection inside it.
    const QString folder = dir.filePath(QStringLiteral("phone/contacts"));
    QDir().mkpath(folder);
    QSqlQuery all(tx.database());
    all.exec(QStringLiteral("SELECT * FROM mp ORDER BY code"));
    QStringList files;
    while (all.next()) {
        engine::Record card;
        // Columns 0 to 23 in the table's own order make up the record.
        for (int c = 0; c < 24; ++c)
            card.append(all.value(c).toString());
        data::CardExtras more;
        // A fresh UID for each card, also used as its file name, so no two cards share a file.
        more.uid = data::newCardUid();
        QFile f(folder + u'/' + more.uid + QStringLiteral(".vcf"));
        f.open(QIODevice::WriteOnly);
        f.write(carddav::cardBody(card, more, {}, engine::formats::VcardVersion::V30));
        files << f.fileName();
    }
    const QString config = dir.filePath(QStringLiteral("vdirsyncer.conf"));
    QFile c(config);
    c.open(QIODevice::WriteOnly);
    c.write("[general]\nstatus_path = \"" + dir.filePath(QStringLiteral("status")).toUtf8() +
            "\"\n[pair book]\na = \"phone\"\nb = \"server\"\ncollections = [[\"c\", "
            "\"contacts\", \"contacts\"]]\n[storage phone]\ntype = \"filesystem\"\npath = \"" +
            dir.filePath(QStringLiteral("phone")).toUtf8() +
            "\"\nfileext = \".vcf\"\n[storage server]\ntype = \"carddav\"\nurl = \"" +
            theirs.root().toEncoded() + "\"\nusername = \"alice\"\npassword = \"secret\"\n");
    // Closed here so that the buffered text is on disk before vdirsyncer reads it.
    c.close();
    // discover has to come before the first sync, as vdirsyncer syncs only collections it has
    // discovered. The two lines of input answer yes to its questions. This step is not timed.
    if (!vdirsyncer(config, {QStringLiteral("discover")}, "y\ny\n"))
        return 1;
    // This time includes starting the vdirsyncer process, while our sync was timed inside this
    // one.
    t.start();
    vdirsyncer(config, {QStringLiteral("sync")});
    std::printf("vdirsyncer sync, first                   %8.2f s\n", seconds(t));
    for (int i = 0; i < 10; ++i) {
        QFile f(files[i]);
        f.open(QIODevice::ReadOnly);
        QByteArray body = f.readAll();
        f.close();
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Puts one more line before the end of the card, so that the file's content really
        // changes: "…END:VCARD" becomes "…TITLE:改过", a line break and "END:VCARD". The file was
        // read whole first, because reopening it with Truncate empties it.
        f.write(body.replace("END:VCARD", "TITLE:改过\r\nEND:VCARD"));
    }
    t.start();
    vdirsyncer(config, {QStringLiteral("sync")});
    std::printf("vdirsyncer sync, 10 changed              %8.2f s\n", seconds(t));
    t.start();
    vdirsyncer(config, {QStringLiteral("sync")});
    std::printf("vdirsyncer sync, nothing changed         %8.2f s\n", seconds(t));
    return 0;
}
