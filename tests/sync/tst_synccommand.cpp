/*
 * Runs the command-line tool as a process of its own against a CardDAV server and judges it by
 * exit code, output, the rows of its card file and the cards on the server. Tool owns a temporary
 * folder with settings, password and card file; Phone is a second client of the same server, so a
 * change travels from one to the other only when both have synced. A test runs init before it
 * syncs or touches the card file with SQL. The exit codes expected are 0 for in step, 1 for a sync
 * that failed or left something waiting, and 2 for a wrong option.
 */
#include "SyncServers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using synctest::DavServer;

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The companion tool in a folder of its own: pb.ini with [carddav], a password file.
class Tool {
public:
    // The database and the password file are given by bare name: both lie beside pb.ini in the
    // folder that setUp makes the working directory.
    explicit Tool(const QUrl& url) {
        QFile ini(m_dir.filePath(u"pb.ini"_s));
        ini.open(QIODevice::WriteOnly);
        ini.write("[database]\ndbms=SQLite\ndatabase=cards.db\n[carddav]\nurl=" + url.toEncoded() +
                  "\nuser=alice\npasswordfile=password\n");
        ini.close();
        // Readable by the owner alone, since the tool refuses a password file that others can
        // read; whatStopsASyncIsNamed loosens this on purpose.
        writePassword("secret\n", QFile::ReadOwner | QFile::WriteOwner);
    }
    void writePassword(const QByteArray& text, QFile::Permissions permissions) {
        QFile file(m_dir.filePath(u"password"_s));
        file.open(QIODevice::WriteOnly);
        file.write(text);
        file.close();
        // Set on each call, because writing to a file that is already there leaves its old
        // permissions in place.
        QFile::setPermissions(file.fileName(), permissions);
    }
    // Kept apart from run() so that a test can hold the process itself and kill it midway.
    void setUp(QProcess& p, const QStringList& args) const {
        p.setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tool is not handed the address of the tester's session bus, so a run depends less on
        // the desktop it is started from.
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        p.setProcessEnvironment(env);
        // FHL_CLI has to be a string literal at compile time, or QStringLiteral does not accept
        // it.
        p.setProgram(QStringLiteral(FHL_CLI));
        p.setArguments(args);
    }
    Run run(const QStringList& args) const {
        QProcess p;
        setUp(p, args);
        p.start();
        // Waits up to two minutes; QProcess collects both streams meanwhile, so long output cannot
        // block the tool.
        p.waitForFinished(120000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Goes through the sqlite3 shell and not through the tool, so the card file is read and
    // changed independently of the code under test. Returns one string per row with the columns
    // joined by "|", as in "100|100"; a statement without rows gives an empty list.
    QStringList sql(const QString& statement) const {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(u"sqlite3"_s, {u"cards.db"_s, statement});
        p.waitForFinished();
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// vdirsyncer with a folder of .vcf files, as a phone keeps its address book, and khard to
// read it.
class Phone {
public:
    explicit Phone(const QUrl& server) {
        QDir().mkpath(m_dir.filePath(u"cards"_s));
        QFile config(m_dir.filePath(u"vdirsyncer"_s));
        config.open(QIODevice::WriteOnly);
        // One pair joins the folder of .vcf files to the server, for the collection "contacts"
        // only, which is why the other methods look in cards/contacts. "b wins" lets the server's
        // version stand if vdirsyncer itself meets a conflict.
        config.write("[general]\nstatus_path = \"" + m_dir.filePath(u"status"_s).toUtf8() +
                     "\"\n[pair book]\na = \"phone\"\nb = \"server\"\ncollections = "
                     "[\"contacts\"]\nconflict_resolution = \"b wins\"\n[storage phone]\ntype = "
                     "\"filesystem\"\npath = \"" +
                     m_dir.filePath(u"cards"_s).toUtf8() +
                     "\"\nfileext = \".vcf\"\n[storage server]\ntype = \"carddav\"\nurl = \"" +
                     server.toEncoded() + "\"\nusername = \"alice\"\npassword = \"secret\"\n");
        config.close();
        QFile khard(m_dir.filePath(u"khard"_s));
        khard.open(QIODevice::WriteOnly);
        // /bin/true stands in for the editors and returns at once, so khard cannot wait for anyone
        // to type.
        khard.write(
            "[addressbooks]\n[[phone]]\npath = " + m_dir.filePath(u"cards/contacts"_s).toUtf8() +
            "\n[general]\neditor = /bin/true\nmerge_editor = /bin/true\n");
    }
    // Static, so that a test can skip before it builds a Phone. Names the first program not found;
    // an empty string means both are there.
    static QString unavailable() {
        for (const char16_t* tool : {u"/usr/bin/vdirsyncer", u"/usr/bin/khard"}) {
            if (!QFile::exists(QString::fromUtf16(tool)))
                return QString::fromUtf16(tool) + u" is not installed (scripts/setup installs it)";
        }
        return {};
    }
    // The first call lets vdirsyncer discover the collections, which it needs before it can sync.
    // False means that a step failed or took over a minute.
    bool sync() {
        if (!m_discovered) {
            QProcess discover;
            discover.start(u"/usr/bin/vdirsyncer"_s,
                           {u"-c"_s, m_dir.filePath(u"vdirsyncer"_s), u"discover"_s});
            // Answers its questions in advance; closing the channel then gives end of input, so
            // one question more cannot hang the test.
            discover.write("y\ny\ny\n");
            discover.closeWriteChannel();
            if (!discover.waitForFinished(60000) || discover.exitCode() != 0)
                return false;
            // Set only after success, so a failed discovery is tried again by the next call.
            m_discovered = true;
        }
        QProcess p;
        p.start(u"/usr/bin/vdirsyncer"_s, {u"-c"_s, m_dir.filePath(u"vdirsyncer"_s), u"sync"_s});
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }
    // khard's list: one "name" per contact (khard writes given name, then family name).
    QStringList names() {
        QProcess p;
        p.start(u"/usr/bin/khard"_s, {u"-c"_s, m_dir.filePath(u"khard"_s), u"list"_s, u"-p"_s});
        p.waitForFinished(60000);
        QStringList out;
        // The columns are separated by tabs and counted from 0, so section 1 is the second one,
        // the name. Without its space it has the form namesHere builds.
        for (const QString& line :
             QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            out << line.section(u'\t', 1, 1).remove(u' ');
        out.sort();
        return out;
    }
    // Finds a card by text in it and returns its full path, or an empty string if no file has the
    // text. The tests use it both to reach a card and to check that a value arrived.
    QString file(const QString& containing) {
        QDir dir(m_dir.filePath(u"cards/contacts"_s));
        for (const QString& name : dir.entryList({u"*.vcf"_s})) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::ReadOnly);
            if (QString::fromUtf8(f.readAll()).contains(containing))
                return dir.filePath(name);
        }
        return {};
    }
    // Changes a card as an edit on the phone would. False when no card matches or the old text is
    // missing, so a test cannot go on with an edit that never happened.
    bool edit(const QString& containing, const QByteArray& from, const QByteArray& to) {
        QFile f(file(containing));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QByteArray body = f.readAll();
        f.close();
        // The text is looked for before the file is opened again, since Truncate empties it: a
        // failed search leaves the card as it was.
        if (!body.contains(from) || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(body.replace(from, to));
        return true;
    }

private:
    QTemporaryDir m_dir;
    bool m_discovered = false;
};

// The card file's names as khard writes them: given name first, then the family name.
QStringList namesHere(const Tool& tool) {
    QStringList out;
    // Takes the first character as the family name: 李红 becomes 红李. Names with a family name of two
    // characters would not match khard's list.
    for (const QString& name : tool.sql(u"SELECT name FROM mp"_s))
        out << name.mid(1) + name.left(1);
    out.sort();
    return out;
}

} // namespace

class TestSyncCommand : public QObject {
    Q_OBJECT
private slots:
    // A new user points the settings at a Radicale address book; the phone (vdirsyncer,
    // khard) sees the cards; a change on each side and a deletion travel; both sides end up
    // equal, with the conflict resolved and nothing twice.
    void thePhoneAndTheCardFileAgree() {
        DavServer server;
        if (!server.unavailable().isEmpty())
            QSKIP(qPrintable(server.unavailable()));
        if (!Phone::unavailable().isEmpty())
            QSKIP(qPrintable(Phone::unavailable()));
        Tool tool(server.root());
        // The samples are six cards, the number the first sync must report as sent.
        QCOMPARE(tool.run({u"init"_s, u"--samples"_s}).code, 0);
        Run r = tool.run({u"sync"_s});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(u"发出 6 张"_s), qPrintable(r.out));
        Phone phone(server.root());
        QVERIFY(phone.sync());
        QCOMPARE(phone.names(), namesHere(tool));

        // The phone changes 李红's title and 王明's mobile, deletes 陈静; the card file changes
        // 李红's title too, and 刘洋's.
        QVERIFY(phone.edit(u"李红"_s, "TITLE:销售经理", "TITLE:销售总监"));
        QVERIFY(phone.edit(u"王明"_s, "TEL;TYPE=CELL:13901234567", "TEL;TYPE=CELL:13900009999"));
        QVERIFY(QFile::remove(phone.file(u"陈静"_s)));
        tool.sql(u"UPDATE mp SET zhic = '区域经理' WHERE name = '李红'; "
                 u"UPDATE mp SET zhic = '首席技术官' WHERE name = '刘洋'"_s);
        // The phone uploads first, so that the tool's next run finds 李红 changed on both sides and
        // has to settle the conflict itself.
        QVERIFY(phone.sync());
        r = tool.run({u"sync"_s, u"--json"_s});
        QCOMPARE(r.code, 0);
        const QJsonObject summary = QJsonDocument::fromJson(r.out.toUtf8()).object();
        // The one received is 王明 with the new mobile; 李红 is reported under conflicts and 陈静 under
        // deletedHere.
        QCOMPARE(summary.value(u"received"_s).toInt(), 1);
        QCOMPARE(summary.value(u"deletedHere"_s).toInt(), 1);
        QCOMPARE(summary.value(u"conflicts"_s).toArray().size(), 1);
        QVERIFY(summary.value(u"inStep"_s).toBool());
        // A second sync of the phone, to fetch what the tool has just sent.
        QVERIFY(phone.sync());

        QCOMPARE(phone.names(), namesHere(tool));
        QCOMPARE(phone.names().size(), 5);
        // The card file's title won the conflict and has reached the phone.
        QVERIFY(!phone.file(u"区域经理"_s).isEmpty());
        QVERIFY(!phone.file(u"首席技术官"_s).isEmpty());
        QVERIFY(!phone.file(u"13900009999"_s).isEmpty());
        QCOMPARE(tool.sql(u"SELECT zhic FROM mp WHERE name = '李红'"_s),
                 QStringList{u"区域经理"_s});
        // The phone's title lost, and is kept in the card's history.
        r = tool.run(
            {u"history"_s, tool.sql(u"SELECT code FROM mp WHERE name = '李红'"_s).value(0)});
        QVERIFY2(r.out.contains(u"同步冲突"_s) && r.out.contains(u"销售总监"_s), qPrintable(r.out));
        // 陈静 is in the recycle bin.
        QVERIFY(tool.run({u"deleted"_s}).out.contains(u"陈静"_s));
    }

    // The tool killed at random moments of a sync, then run to the end: no card twice on
    // either side, none lost.
    void aKilledRunLeavesNoDuplicates() {
        DavServer server;
        if (!server.unavailable().isEmpty())
            QSKIP(qPrintable(server.unavailable()));
        Tool tool(server.root());
        QCOMPARE(tool.run({u"init"_s}).code, 0);
        QString values;
        // For i = 0 this gives code 10000001, name 名0 and mobile 13800001000; the last card, i =
        // 79, has code 10000080.
        for (int i = 0; i < 80; ++i)
            values += u"INSERT INTO mp (code, name, yddh) VALUES ('%1', '名%2', '1380000%3');"_s
                          .arg(10000001 + i)
                          .arg(i)
                          .arg(1000 + i);
        tool.sql(values);
        // Twenty more on the server, with names and 139 numbers that none of the 80 has, so
        // nothing pairs up and each side must end with 80 + 20 = 100.
        for (int i = 0; i < 20; ++i)
            QVERIFY(
                server.put(u"p%1.vcf"_s.arg(i), synctest::vcard(u"p%1"_s.arg(i), u"机%1"_s.arg(i),
                                                                u"1390000%1"_s.arg(1000 + i))));
        // A fixed seed repeats the same delays in each test run, though how far the tool gets in
        // that time still depends on the machine.
        QRandomGenerator random(1225);
        // FHL_KILL_RUNS raises or lowers the number of kills; unset, zero or not a number, it
        // leaves 8.
        const int runs = qEnvironmentVariableIntValue("FHL_KILL_RUNS") > 0
                             ? qEnvironmentVariableIntValue("FHL_KILL_RUNS")
                             : 8;
        for (int i = 0; i < runs; ++i) {
            QProcess p;
            tool.setUp(p, {u"sync"_s});
            p.start();
            QVERIFY(p.waitForStarted());
            // bounded(400) gives 0 to 399, so the kill comes 30 to 429 ms after the start.
            QThread::msleep(30 + random.bounded(400));
            p.kill();
            // The killed process must be gone before the next run opens the same card file.
            p.waitForFinished();
        }
        const Run r = tool.run({u"sync"_s});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The two counts together show both faults: a lost card lowers the first, a doubled one
        // makes it larger than the second.
        QCOMPARE(tool.sql(u"SELECT COUNT(*), COUNT(DISTINCT name) FROM mp"_s),
                 QStringList{u"100|100"_s});
        const QHash<QString, QByteArray> there = server.cards();
        QCOMPARE(there.size(), 100);
        QSet<QByteArray> uids;
        // Cuts out the UID line up to its CR. Two files for one card would share a UID and leave
        // the set smaller than 100.
        for (const QByteArray& body : there)
            uids.insert(body.mid(body.indexOf("UID:")).split('\r').value(0));
        QCOMPARE(uids.size(), 100);
        // One more run finds nothing to do, so the interrupted runs left no card half recorded.
        QVERIFY(tool.run({u"sync"_s}).out.contains(u"发出 0 张，收到 0 张"_s));
    }

    // One vCard file imported twice: the tool sends each person once, and says, to people and
    // to scripts, why it is not in step and what to do; merged, it is.
    void aFileImportedTwiceIsSentOnce() {
        DavServer server;
        if (!server.unavailable().isEmpty())
            QSKIP(qPrintable(server.unavailable()));
        Tool tool(server.root());
        QCOMPARE(tool.run({u"init"_s}).code, 0);
        QFile file(tool.path(u"people.vcf"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(synctest::vcard(u"li-1"_s, u"李明"_s, u"13800000001"_s) +
                   synctest::vcard(u"wang-1"_s, u"王芳"_s, u"13800000002"_s));
        file.close();
        QCOMPARE(tool.run({u"import"_s, u"people.vcf"_s}).code, 0);
        // The second import adds the same two people again, as 10000003 and 10000004, with the
        // UIDs of 10000001 and 10000002.
        QCOMPARE(tool.run({u"import"_s, u"people.vcf"_s}).code, 0);

        Run r = tool.run({u"sync"_s, u"--json"_s});
        QCOMPARE(r.code, 1);
        const QJsonObject summary = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QVERIFY(!summary.value(u"inStep"_s).toBool());
        QVERIFY2(!summary.value(u"error"_s).toString().isEmpty(), qPrintable(r.out));
        const QJsonArray notes = summary.value(u"notes"_s).toArray();
        // One note for each copy held back, naming the merge command that settles it.
        QCOMPARE(notes.size(), 2);
        QVERIFY2(notes[0].toString().contains(u"merge 10000001 10000003"_s), qPrintable(r.out));
        QCOMPARE(server.cards().size(), 2);
        // The same again without --json: the advice must be in the plain output too, and running
        // again changes nothing.
        r = tool.run({u"sync"_s});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(u"merge 10000002 10000004"_s), qPrintable(r.out));

        QCOMPARE(tool.run({u"merge"_s, u"10000001"_s, u"10000003"_s}).code, 0);
        QCOMPARE(tool.run({u"merge"_s, u"10000002"_s, u"10000004"_s}).code, 0);
        r = tool.run({u"sync"_s});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QCOMPARE(server.cards().size(), 2);
    }

    // What keeps a sync from starting is named, and the password never shows.
    void whatStopsASyncIsNamed() {
        // Nothing is expected to listen on port 1, so the connection fails without a server and
        // this test needs no skip.
        Tool tool(QUrl(u"http://127.0.0.1:1/"_s));
        QCOMPARE(tool.run({u"init"_s}).code, 0);
        Run r = tool.run({u"sync"_s});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"连不上服务器 127.0.0.1"_s), qPrintable(r.err));
        r = tool.run({u"sync"_s, u"--json"_s});
        QCOMPARE(r.code, 1);
        // Compared as a JSON value because toBool() would also give false for a missing key.
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value(u"ok"_s),
                 QJsonValue(false));

        tool.writePassword("secret\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        r = tool.run({u"sync"_s});
        QCOMPARE(r.code, 1);
        // The address is still the dead one, yet the complaint is about the password file.
        QVERIFY2(r.err.contains(u"别人也能读"_s), qPrintable(r.err));
        QVERIFY(!r.err.contains(u"secret"_s) && !r.out.contains(u"secret"_s));
        // A wrong option has a code of its own, so that scripts can tell it from a failed sync.
        QCOMPARE(tool.run({u"sync"_s, u"--nonsense"_s}).code, 2);
    }
};

QTEST_GUILESS_MAIN(TestSyncCommand)
#include "tst_synccommand.moc"
