/*
 * Runs the command-line tool as a separate process against a small card file and checks how it
 * prints and recomputes pinyin initials. A test builds a Tool, puts cards in with SQL, runs the
 * tool, then looks at its exit code, its two streams and the mp table. The readings in pyb are
 * chosen so that going character by character gives cswj, hj and lhs where zswj, kj and lxs are
 * expected, which makes the two rules easy to tell apart. Cards have to be in place before run,
 * because the process sees only what the database holds by then.
 */
#include "TestDatabase.h"

#include "data/SchemaVersion.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// fenghelu-cli run as a user runs it, in a folder whose settings name the test's card file.
struct Tool {
    // Shared by both sides: the test writes and reads through this object, while the tool opens
    // the same card file by way of its settings.
    testsupport::TestDatabase db;
    // Holds -1 before the first run and after a crash, so neither can be taken for the 0, 1 or 2
    // the tests expect.
    int exitCode = -1;
    QString output, errors;

    // With withReadings false the card file keeps the older schema that olderCardFile needs. With
    // true it is upgraded here, so the tool has no upgrade of its own to report and a test can
    // demand empty errors. The settings file must exist before the first run, since it is what
    // names the card file.
    explicit Tool(bool withReadings) {
        db.writeSettingsFile();
        QString why;
        // Anything but Upgraded is logged with its reason and the test goes on, so look for this
        // warning first when many checks fail together.
        if (withReadings && data::upgradeCardFile(db.tx(), &why) != data::UpgradeResult::Upgraded)
            qWarning("%s", qPrintable(why));
        // One reading a character, picked to mislead: 长 is chang though the surname 长孙 must give
        // z, 会 is hui though 会计 must give k, and 行 is hang though 旅行社 must give x. Put the
        // phrase's own reading here and the tests would pass without any rule for phrases.
        db.exec(u"INSERT INTO pyb VALUES ('1', '长', 'chang');"
                u"INSERT INTO pyb VALUES ('2', '孙', 'sun');"
                u"INSERT INTO pyb VALUES ('3', '无', 'wu');"
                u"INSERT INTO pyb VALUES ('4', '忌', 'ji');"
                u"INSERT INTO pyb VALUES ('5', '会', 'hui');"
                u"INSERT INTO pyb VALUES ('6', '计', 'ji');"
                u"INSERT INTO pyb VALUES ('7', '旅', 'lv');"
                u"INSERT INTO pyb VALUES ('8', '行', 'hang');"
                u"INSERT INTO pyb VALUES ('9', '社', 'she')"_s);
    }
    // Waits up to a minute and replaces the results of the run before. The returned lines leave
    // out empty ones, so a check on the exact text, final newline included, has to use output.
    QStringList run(const QStringList& args) {
        QProcess tool;
        tool.setWorkingDirectory(db.dir());
        tool.start(QStringLiteral(FHL_CLI), args);
        tool.waitForFinished(60000);
        // After a crash the process has no meaningful exit code, hence the -1.
        exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        output = QString::fromUtf8(tool.readAllStandardOutput());
        errors = QString::fromUtf8(tool.readAllStandardError());
        return output.split(u'\n', Qt::SkipEmptyParts);
    }
    // One string a card: code|name|xmpy|dwmc|dwpy. In SQL, joining with NULL gives NULL, so a
    // missing value is spelled <null>; an empty one shows as nothing, which keeps the two apart,
    // as in 10000004||typed|<null>|<null>.
    QStringList cards() {
        return db.column(u"SELECT code || '|' || COALESCE(name, '<null>') || '|' || "
                         u"COALESCE(xmpy, '<null>') || '|' || COALESCE(dwmc, '<null>') || '|' || "
                         u"COALESCE(dwpy, '<null>') FROM mp ORDER BY code"_s);
    }
    // An update must change two of these four: 10000001 in both fields (cswj to zswj, hj to kj)
    // and 10000002 in dwpy alone (lhs to lxs). Tests rely on these numbers, so a card added here
    // changes the expected messages.
    void addOldCards() {
        // Initials as the character rule made them, one card right already, names missing;
        // stroke counts all there.
        db.addCard(u"10000001"_s, {{u"name"_s, u"长孙无忌"_s},
                                   {u"xmpy"_s, u"cswj"_s},
                                   {u"dwmc"_s, u"会计"_s},
                                   {u"dwpy"_s, u"hj"_s},
                                   {u"xsbh"_s, u"4"_s}});
        db.addCard(u"10000002"_s, {{u"name"_s, u"孙无忌"_s},
                                   {u"xmpy"_s, u"swj"_s},
                                   {u"dwmc"_s, u"旅行社"_s},
                                   {u"dwpy"_s, u"lhs"_s},
                                   {u"xsbh"_s, u"6"_s}});
        db.addCard(u"10000003"_s,
                   {{u"name"_s, u"孙无忌"_s}, {u"xmpy"_s, u"swj"_s}, {u"xsbh"_s, u"6"_s}});
        // There is no name to compute from, so the typed initials have to survive an update.
        db.addCard(u"10000004"_s, {{u"name"_s, u""_s}, {u"xmpy"_s, u"typed"_s}});
    }
};

} // namespace

// Every test slot builds its own Tool, so none depends on cards another one left behind.
class TestInitialsCommands : public QObject {
    Q_OBJECT
private slots:
    // Without --name each text is answered on a line of its own, in the order given; with it the
    // text is read as a person's name, where 长孙 gives zs.
    void printsTheEditorsInitials() {
        FHL_REQUIRE_DATABASE();
        Tool t(true);
        QCOMPARE(t.run({u"initials"_s, u"会计"_s, u"旅行社"_s}), QStringList({u"kj"_s, u"lxs"_s}));
        QCOMPARE(t.exitCode, 0);
        QVERIFY(t.errors.isEmpty());
        QCOMPARE(t.run({u"initials"_s, u"--name"_s, u"长孙无忌"_s}), QStringList{u"zswj"_s});
        // Cut to the width of xmpy, as the editor cuts.
        const QStringList cut = t.run({u"initials"_s, u"--name"_s, QString(21, u'孙')});
        QCOMPARE(cut, QStringList{QString(20, u's')});
    }

    // Calls that must be refused: nothing to convert, or --update-all mixed with arguments that
    // belong to the other form.
    void usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no text") << QStringList{u"initials"_s};
        QTest::newRow("only --name") << QStringList{u"initials"_s, u"--name"_s};
        QTest::newRow("update-all with a text")
            << QStringList{u"initials"_s, u"--update-all"_s, u"会计"_s};
        QTest::newRow("update-all for names")
            << QStringList{u"initials"_s, u"--update-all"_s, u"--name"_s};
    }
    // Cards that an update would change go in first. Only then does an unchanged listing show that
    // --update-all was refused before it wrote anything.
    void usage() {
        FHL_REQUIRE_DATABASE();
        QFETCH(QStringList, args);
        Tool t(true);
        t.addOldCards();
        const QStringList before = t.cards();
        t.run(args);
        QCOMPARE(t.exitCode, 2);
        QVERIFY(t.errors.contains(u"initials --update-all"_s));
        QCOMPARE(t.cards(), before);
    }

    // Cards read and cards changed are counted apart, here 4 and 2. The second run must report 0,
    // which fails if the first stored something other than what the tool computes.
    void updateAllRecomputesEveryCardOnce() {
        FHL_REQUIRE_DATABASE();
        Tool t(true);
        t.addOldCards();
        QCOMPARE(t.run({u"initials"_s, u"--update-all"_s}),
                 QStringList{u"已重算 4 张名片的拼音首码，2 张有改动。"_s});
        QCOMPARE(t.exitCode, 0);
        QCOMPARE(t.cards(),
                 QStringList(
                     {u"10000001|长孙无忌|zswj|会计|kj"_s, u"10000002|孙无忌|swj|旅行社|lxs"_s,
                      u"10000003|孙无忌|swj|<null>|<null>"_s, u"10000004||typed|<null>|<null>"_s}));
        t.run({u"initials"_s, u"--update-all"_s});
        QVERIFY(t.output.contains(u"0 张有改动"_s));
    }

    // A single wrong card among right ones, and one whose company alone is wrong: each is
    // written, the others are left as they are.
    void updateAllWritesASingleChangedCard() {
        FHL_REQUIRE_DATABASE();
        Tool t(true);
        // Only 10000002 is wrong, sw for swj. The named cards have their stroke counts and the
        // third has no name, so the expected message has no part about strokes.
        t.db.addCard(u"10000001"_s,
                     {{u"name"_s, u"长孙无忌"_s}, {u"xmpy"_s, u"zswj"_s}, {u"xsbh"_s, u"4"_s}});
        t.db.addCard(u"10000002"_s,
                     {{u"name"_s, u"孙无忌"_s}, {u"xmpy"_s, u"sw"_s}, {u"xsbh"_s, u"6"_s}});
        t.db.addCard(u"10000003"_s, {{u"dwmc"_s, u"会计"_s}, {u"dwpy"_s, u"kj"_s}});
        QCOMPARE(t.run({u"initials"_s, u"--update-all"_s}),
                 QStringList{u"已重算 3 张名片的拼音首码，1 张有改动。"_s});
        QCOMPARE(t.exitCode, 0);
        QCOMPARE(t.cards(), QStringList({u"10000001|长孙无忌|zswj|<null>|<null>"_s,
                                         u"10000002|孙无忌|swj|<null>|<null>"_s,
                                         u"10000003|<null>|<null>|会计|kj"_s}));
        // Spoils the company side of a card without a name, so the write cannot ride along with a
        // change to the name's initials.
        t.db.exec(u"UPDATE mp SET dwpy = 'hj' WHERE code = '10000003'"_s);
        t.run({u"initials"_s, u"--update-all"_s});
        QVERIFY(t.output.contains(u"1 张有改动"_s));
        QCOMPARE(t.cards().last(), u"10000003|<null>|<null>|会计|kj"_s);
    }

    // More cards than one run of the read and one batch of the write: each card is read and
    // written once, the last ones too; every other card lacks its stroke count.
    void updateAllGoesThroughEveryRun() {
        FHL_REQUIRE_DATABASE();
        Tool t(true);
        // Every xmpy is the wrong x, so all 40401 cards change. Even i gets a stroke count and odd
        // i gets NULL, the CASE having no ELSE: 20201 odd numbers from 1 to 40401. The branches
        // differ because each database has its own way to produce the series.
        QVERIFY(t.db.exec(
            testsupport::TestDatabase::onPostgres()
                ? u"INSERT INTO mp (code, name, xmpy, xsbh) SELECT CAST(10000000 + i AS VARCHAR), "
                  u"'孙无忌', 'x', CASE WHEN i % 2 = 0 THEN '6' END "
                  u"FROM generate_series(1, 40401) AS i"_s
                : u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                  u"40401) INSERT INTO mp (code, name, xmpy, xsbh) SELECT 10000000 + i, "
                  u"'孙无忌', 'x', CASE WHEN i % 2 = 0 THEN '6' END FROM n"_s));
        QCOMPARE(t.run({u"initials"_s, u"--update-all"_s}),
                 QStringList{u"已重算 40401 张名片的拼音首码，40401 张有改动，"
                             u"其中 20201 张补上了姓氏笔画。"_s});
        // Both values are asked of the same row, so a card that got its initials but no stroke
        // count, or the reverse, is missing from the count.
        QCOMPARE(t.db.column(u"SELECT count(*) FROM mp WHERE xmpy = 'swj' AND xsbh = '6'"_s),
                 QStringList{u"40401"_s});
    }

    // Only what differs is written: a card whose company alone changes keeps its name's
    // initials, typed initials beside an empty or missing name stay, and a stroke count is
    // filled where it is empty or blank and kept where it is there, right or not.
    void updateAllKeepsWhatDoesNotChange() {
        FHL_REQUIRE_DATABASE();
        Tool t(true);
        // Ten cards, two rows each. Eight change, three of them by gaining a stroke count; the one
        // with the wrong count 9 and Tom must come out as they went in.
        const QList<QStringList> cards = {
            // name, xmpy, dwmc, dwpy, xsbh: before, then after
            {u"孙无忌"_s, u"swj"_s, u"会计"_s, u"hj"_s, u"6"_s},
            {u"孙无忌"_s, u"swj"_s, u"会计"_s, u"kj"_s, u"6"_s},
            {u""_s, u"typed"_s, u"会计"_s, u"hj"_s, u"<null>"_s},
            {u""_s, u"typed"_s, u"会计"_s, u"kj"_s, u"<null>"_s},
            {u"<null>"_s, u"typed"_s, u"旅行社"_s, u"lhs"_s, u"<null>"_s},
            {u"<null>"_s, u"typed"_s, u"旅行社"_s, u"lxs"_s, u"<null>"_s},
            {u"孙无忌"_s, u"swj"_s, u"会计"_s, u"kj"_s, u"<null>"_s},
            {u"孙无忌"_s, u"swj"_s, u"会计"_s, u"kj"_s, u"6"_s},
            {u"长孙无忌"_s, u"zswj"_s, u"<null>"_s, u"typed"_s, u""_s},
            {u"长孙无忌"_s, u"zswj"_s, u"<null>"_s, u"typed"_s, u"4"_s},
            {u"孙无忌"_s, u"swj"_s, u"<null>"_s, u"<null>"_s, u" "_s},
            {u"孙无忌"_s, u"swj"_s, u"<null>"_s, u"<null>"_s, u"6"_s},
            {u"孙无忌"_s, u"swj"_s, u"<null>"_s, u"<null>"_s, u"9"_s},
            {u"孙无忌"_s, u"swj"_s, u"<null>"_s, u"<null>"_s, u"9"_s},
            {u"Tom"_s, u"Tom"_s, u"<null>"_s, u"<null>"_s, u"<null>"_s},
            {u"Tom"_s, u"Tom"_s, u"<null>"_s, u"<null>"_s, u"<null>"_s},
            // Accented Latin letters fold in the update as in the editor.
            {u"Anna Müller"_s, u"AnnaM?ller"_s, u"Müller会计"_s, u"M?llerkj"_s, u"<null>"_s},
            {u"Anna Müller"_s, u"AnnaMuller"_s, u"Müller会计"_s, u"Mullerkj"_s, u"<null>"_s},
            // So do other scripts, read as they are written in Latin.
            {u"Иван Жуков"_s, u"????"_s, u"Газпром"_s, u"???"_s, u"<null>"_s},
            {u"Иван Жуков"_s, u"IvanZhukov"_s, u"Газпром"_s, u"Gazprom"_s, u"<null>"_s},
        };
        QStringList expected;
        for (qsizetype i = 0; i < cards.size(); i += 2) {
            // The row at i = 0 becomes 10000001, the one at i = 2 becomes 10000002, so code order
            // in the listing follows the table.
            const QString code = QString::number(10000001 + i / 2);
            QList<QPair<QString, QString>> values;
            const QStringList columns = {u"name"_s, u"xmpy"_s, u"dwmc"_s, u"dwpy"_s, u"xsbh"_s};
            for (qsizetype c = 0; c < columns.size(); ++c) {
                // A <null> column is left out of the insert, while an empty or blank value is
                // stored as it stands; the update has to cope with both.
                if (cards[i][c] != u"<null>")
                    values.append({columns[c], cards[i][c]});
            }
            QVERIFY(t.db.addCard(code, values));
            expected << code + u'|' + cards[i + 1].join(u'|');
        }
        // Like cards() with xsbh added. Its column order must match the rows above, since expected
        // is made by joining them.
        auto listing = [&] {
            return t.db.column(u"SELECT code || '|' || COALESCE(name, '<null>') || '|' || "
                               u"COALESCE(xmpy, '<null>') || '|' || COALESCE(dwmc, '<null>') || "
                               u"'|' || COALESCE(dwpy, '<null>') || '|' || "
                               u"COALESCE(xsbh, '<null>') FROM mp ORDER BY code"_s);
        };
        QCOMPARE(
            t.run({u"initials"_s, u"--update-all"_s}),
            QStringList{u"已重算 10 张名片的拼音首码，8 张有改动，其中 3 张补上了姓氏笔画。"_s});
        QCOMPARE(t.exitCode, 0);
        QCOMPARE(listing(), expected);
        t.run({u"initials"_s, u"--update-all"_s});
        // The raw output is compared whole, so the part about strokes must be gone as well once
        // there is nothing left to fill.
        QCOMPARE(t.output, u"已重算 10 张名片的拼音首码，0 张有改动。\n"_s);
        QCOMPARE(listing(), expected);
    }

    // One transaction: a card the database refuses leaves every card as it was.
    void updateAllWritesAllOrNothing() {
        FHL_REQUIRE_DATABASE();
        Tool t(true);
        t.addOldCards();
        // This card needs a change, its initials being the single-character ones and its stroke
        // count missing. Were it right already, the trigger would not fire and the run would
        // succeed.
        t.db.addCard(u"10000005"_s, {{u"name"_s, u"长孙"_s}, {u"xmpy"_s, u"cs"_s}});
        QSqlQuery trigger(t.db.tx().database());
        if (testsupport::TestDatabase::onPostgres()) {
            // Returning NEW lets the updates of the other cards through, so only 10000005 stops
            // the run.
            QVERIFY2(trigger.exec(u"CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN "
                                  u"IF NEW.code = '10000005' THEN RAISE EXCEPTION 'refused'; "
                                  u"END IF; RETURN NEW; END $$ LANGUAGE plpgsql"_s),
                     qPrintable(trigger.lastError().text()));
            QVERIFY(trigger.exec(u"CREATE TRIGGER refuse BEFORE UPDATE ON mp FOR EACH ROW "
                                 u"EXECUTE FUNCTION refuse()"_s));
        } else {
            // In SQLite, ABORT takes back just the failing statement. Cards written earlier in the
            // same transaction stay changed unless the tool rolls back, which is what the listing
            // below checks.
            QVERIFY(trigger.exec(u"CREATE TRIGGER refuse BEFORE UPDATE ON mp "
                                 u"WHEN NEW.code = '10000005' BEGIN "
                                 u"SELECT RAISE(ABORT, 'refused'); END"_s));
        }
        const QStringList before = t.cards();
        t.run({u"initials"_s, u"--update-all"_s});
        QCOMPARE(t.exitCode, 1);
        QVERIFY(t.errors.contains(u"没有改动任何名片"_s));
        QCOMPARE(t.cards(), before);
    }

    // A card file from before the phrase and surname tables: the first command brings it up
    // to date, cards untouched, and init --upgrade then finds nothing to do.
    void olderCardFile() {
        FHL_REQUIRE_DATABASE();
        Tool t(false);
        t.addOldCards();
        const QStringList before = t.cards();
        // The upgrade is announced on the error stream, so the output still holds the initials and
        // nothing else, as a script would want it.
        QCOMPARE(t.run({u"initials"_s, u"--name"_s, u"长孙无忌"_s}), QStringList{u"zswj"_s});
        QCOMPARE(t.exitCode, 0);
        QVERIFY2(t.errors.contains(u"名片库已升级"_s), qPrintable(t.errors));
        QCOMPARE(t.cards(), before);

        t.run({u"init"_s, u"--upgrade"_s});
        QCOMPARE(t.exitCode, 0);
        QVERIFY2(t.output.contains(u"没有改动任何东西"_s), qPrintable(t.output));
        QCOMPARE(t.cards(), before);

        // init --upgrade as the first command says it upgraded, not that there was nothing to do.
        Tool first(false);
        // Needs a card file of its own, since the one above is up to date by now.
        first.run({u"init"_s, u"--upgrade"_s});
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.output.contains(u"名片库已升级到第"_s), qPrintable(first.output));
        QVERIFY2(!first.output.contains(u"没有改动任何东西"_s), qPrintable(first.output));
    }
};

// Runs without a window system. The moc file is included after it because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestInitialsCommands)
#include "tst_initialscommands.moc"
