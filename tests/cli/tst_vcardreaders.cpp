/*
 * Exports two cards as vCard 2.1, 3.0 and 4.0 and checks that separate programs find the same
 * cards in the files. The card file is filled once in initTestCase and shared by the data rows,
 * each a pair of version and reader. The vobject, Evolution and sabre readers run as small scripts
 * that print JSON of one shape, which summary() turns into lines to compare. khard gives a plain
 * listing and is checked in its own branch. A reader that is not installed skips its row.
 */
#include "TestDatabase.h"
#include "cli/Commands.h"
#include "data/CardExtras.h"
#include "data/SchemaVersion.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs a program and gives what it printed as JSON; empty with the errors when it failed.
QJsonDocument runJson(const QString& program, const QStringList& args, QString* errors) {
    QProcess p;
    p.start(program, args);
    // False also when the program could not be started. The two output streams are joined because
    // a script may report its trouble on either.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        *errors = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
        // An empty document is no array, which is what the caller tests; output that is not valid
        // JSON ends the same way.
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

bool systemHas(const QString& program, const QStringList& probe) {
    QProcess p;
    p.start(program, probe);
    // The exit code means something only after a normal exit, so a crashed probe is ruled out
    // first.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// uid|name|categories|note|phones|e-mails of each card, in file order: the numbers of phones
// and e-mails the reader found.
QStringList summary(const QJsonDocument& doc) {
    // Both lists and numbers become text, so one comparison covers a card. The second test card,
    // with one phone and no categories, note or e-mail, gives its UID followed by |John
    // Smith|||1|0.
    QStringList out;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        // 4.0 writes a UUID as a URN.
        out << QStringList{o[u"uid"_s].toString().remove(u"urn:uuid:"_s),
                           o[u"fn"_s].toString(),
                           o[u"categories"_s].toString(),
                           o[u"note"_s].toString(),
                           QString::number(o[u"tels"_s].toInt()),
                           QString::number(o[u"emails"_s].toInt())}
                   .join(u'|');
    }
    return out;
}

// allowQP lets vobject take the quoted-printable values of 2.1. A property the card lacks is
// counted as 0 or given as an empty string, so the shape stays the same for both cards.
const char* kVobject =
    "import sys, json, vobject\n"
    "out = []\n"
    "for c in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read(), allowQP=True):\n"
    "    cats = c.contents.get('categories')\n"
    "    note = c.contents.get('note')\n"
    "    out.append({'uid': c.uid.value, 'fn': c.fn.value,\n"
    "                'categories': ','.join(cats[0].value) if cats else '',\n"
    "                'note': note[0].value if note else '',\n"
    "                'tels': len(c.contents.get('tel', [])),\n"
    "                'emails': len(c.contents.get('email', []))})\n"
    "print(json.dumps(out))\n";

// The contact is built from one card's text, so the file is cut at END:VCARD and the cut-off end
// put back. The last piece is what follows the final card and is dropped. The doubled backslashes
// leave \r\n for Python to interpret.
const char* kEvolution =
    "import sys, json, gi\n"
    "gi.require_version('EBookContacts', '1.2')\n"
    "from gi.repository import EBookContacts as E\n"
    "text = open(sys.argv[1], encoding='utf-8').read()\n"
    "out = []\n"
    "for part in text.split('END:VCARD')[:-1]:\n"
    "    c = E.Contact.new_from_vcard(part.strip() + '\\r\\nEND:VCARD\\r\\n')\n"
    "    out.append({'uid': c.get_property('id') or '', 'fn': c.get_property('full-name') or '',\n"
    "                'categories': c.get_property('categories') or '',\n"
    "                'note': c.get_property('note') or '',\n"
    "                'tels': len(c.get_attributes(E.ContactField.TEL)),\n"
    "                'emails': len(c.get_attributes(E.ContactField.EMAIL))})\n"
    "print(json.dumps(out))\n";

// Cut into single cards as above. Commas in CATEGORIES and semicolons in NOTE that still carry
// their backslash are unescaped, so that the text equals what the other scripts print. Four
// backslashes here are two in PHP's source and one in its string.
const char* kSabre =
    "require_once 'Sabre/VObject/autoload.php';\n"
    "$text = file_get_contents($argv[1]);\n"
    "$out = array();\n"
    "foreach (array_slice(explode(\"END:VCARD\\r\\n\", $text), 0, -1) as $part) {\n"
    "    $c = Sabre\\VObject\\Reader::read($part . \"END:VCARD\\r\\n\");\n"
    "    $out[] = array('uid' => (string)$c->UID, 'fn' => (string)$c->FN,\n"
    "                   'categories' => str_replace('\\\\,', ',', (string)$c->CATEGORIES),\n"
    "                   'note' => str_replace('\\\\;', ';', (string)$c->NOTE),\n"
    "                   'tels' => count($c->select('TEL')), 'emails' => "
    "count($c->select('EMAIL')));\n"
    "}\n"
    "echo json_encode($out, JSON_UNESCAPED_UNICODE);\n";

} // namespace

// Our vCard exports as other programs read them: python's vobject, PHP's sabre/vobject,
// Evolution's parser and khard listing a folder of them; each card with its UID, kept from
// one export to the next, its categories, a note with a line break and a ';', and every phone
// and e-mail, the card's own and those of its further data.
class TestVcardReaders : public QObject {
    Q_OBJECT
    testsupport::TestDatabase* m_db = nullptr;
    // Empty as long as the current folder has not been changed.
    QString m_old;

    int tool(const QStringList& args) { return cli::run(QStringList{u"fenghelu-cli"_s} + args); }

private slots:
    void initTestCase() {
        FHL_REQUIRE_DATABASE();
        m_db = new testsupport::TestDatabase;
        QVERIFY(m_db->ok());
        data::upgradeCardFile(m_db->tx());
        m_old = QDir::currentPath();
        QDir::setCurrent(m_db->dir());
        QVERIFY(m_db->writeSettingsFile());
        // The '=' in jyfw is the escape character of quoted-printable and the line break must be
        // encoded in every version, so this value would upset a reader if it were written raw.
        QVERIFY(m_db->addCard(u"10000001"_s, {{u"name"_s, u"王明"_s},
                                              {u"dwmc"_s, u"丰禾科技"_s},
                                              {u"jyfw"_s, u"软件开发\n技术咨询 = 100%"_s},
                                              {u"yddh"_s, u"13900000001"_s},
                                              {u"mail"_s, u"wm@fenghe.example"_s}}));
        // A card with no further data, to show that the export gives such a card a UID too.
        QVERIFY(m_db->addCard(u"10000002"_s,
                              {{u"name"_s, u"John Smith"_s}, {u"bgdh"_s, u"+1 555 0100"_s}}));
        // With the card's own columns this makes two phones and two e-mails, the 2|2 expected at
        // the end.
        data::CardExtras e;
        e.tags = {u"客户"_s, u"朋友"_s};
        e.birthday = u"--03-14"_s;
        e.emails = {{u"home"_s, u"wm@home.example"_s}};
        e.phones = {{u"cell"_s, u"13800000009"_s}};
        e.note = u"展会认识; 再联系\n下周"_s;
        QString why;
        QVERIFY(m_db->tx().begin());
        QVERIFY2(data::writeExtras(m_db->tx(), u"10000001"_s, e, &why), qPrintable(why));
        QVERIFY(m_db->tx().commit());
    }
    void cleanupTestCase() {
        if (!m_old.isEmpty())
            QDir::setCurrent(m_old);
        delete m_db;
    }

    void readers_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("reader");
        // Three versions by four readers, less the two pairs skipped below, make ten rows.
        for (const QString version : {u"2.1"_s, u"3.0"_s, u"4.0"_s}) {
            for (const QString reader : {u"vobject"_s, u"sabre"_s, u"evolution"_s, u"khard"_s}) {
                // khard keeps to 3.0 and 4.0; Debian's sabre/vobject (2.1) knows no soft line
                // breaks of quoted-printable, which 2.1 writes long and Chinese values with.
                if ((reader == u"khard" || reader == u"sabre") && version == u"2.1")
                    continue;
                QTest::newRow(qPrintable(version + u' ' + reader)) << version << reader;
            }
        }
    }
    void readers() {
        QFETCH(QString, version);
        QFETCH(QString, reader);
        // Readers of one version share the file name, so each row exports over the file of the row
        // before.
        const QString file = u"cards-"_s + version + u".vcf"_s;
        QCOMPARE(tool({u"export"_s, file, u"--vcard"_s, version}), 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // Matching the line break as well shows that REV starts a line and that lines end in CRLF.
        QVERIFY(text.contains(u"\r\nREV:"_s));
        // Each card's UID, made at the first export and the same at every one after it.
        const QStringList uids = m_db->column(u"SELECT uid FROM mp_more ORDER BY code"_s);
        QCOMPARE(uids.size(), 2);
        for (const QString& uid : uids)
            QVERIFY2(text.contains(uid), qPrintable(text));

        QString errors;
        QJsonDocument doc;
        const QString path = QDir(m_db->dir()).filePath(file);
        if (reader == u"vobject") {
            // The probe imports just what the script needs, so a missing package skips the row
            // where a failing script would fail it.
            if (!systemHas(u"/usr/bin/python3"_s, {u"-c"_s, u"import vobject"_s}))
                QSKIP("python3-vobject is not installed");
            doc = runJson(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(kVobject), path},
                          &errors);
        } else if (reader == u"evolution") {
            if (!systemHas(u"/usr/bin/python3"_s,
                           {u"-c"_s, u"import gi; gi.require_version('EBookContacts', '1.2')"_s}))
                QSKIP("gir1.2-ebookcontacts-1.2 with python3-gi is not installed");
            doc = runJson(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(kEvolution), path},
                          &errors);
        } else if (reader == u"sabre") {
            if (!QFile::exists(u"/usr/share/php/Sabre/VObject/includes.php"_s) ||
                QStandardPaths::findExecutable(u"php"_s).isEmpty())
                QSKIP("php-sabre-vobject with php-cli is not installed");
            doc = runJson(u"php"_s, {u"-r"_s, QString::fromUtf8(kSabre), path}, &errors);
        } else {
            if (QStandardPaths::findExecutable(u"khard"_s).isEmpty())
                QSKIP("khard is not installed");
            // A vdir: a folder of cards, one to a file, as CardDAV clients keep them.
            QDir here(m_db->dir());
            const QString vdir = u"vdir-"_s + version;
            here.mkpath(vdir);
            // The separator is lost in splitting and is added again below. Skipping empty parts
            // drops the one after the last card.
            const QStringList cards = text.split(u"END:VCARD\r\n"_s, Qt::SkipEmptyParts);
            for (qsizetype i = 0; i < cards.size(); ++i) {
                // Made anew in each round, so the file is closed and fully written before khard
                // looks at the folder.
                QFile card(here.filePath(vdir + u"/card"_s + QString::number(i) + u".vcf"_s));
                QVERIFY(card.open(QIODevice::WriteOnly));
                card.write(QString(cards[i] + u"END:VCARD\r\n"_s).toUtf8());
            }
            QFile config(here.filePath(u"khard.conf"_s));
            // The 3.0 and 4.0 rows use the same configuration file with different folders, so the
            // old content has to go.
            QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
            config.write("[addressbooks]\n[[cards]]\npath = " + here.filePath(vdir).toUtf8() +
                         "\n[general]\ndefault_action = list\n");
            // The object lives on while khard runs, so it must be closed here for the text to be
            // on disk.
            config.close();
            QProcess p;
            p.start(u"khard"_s, {u"-c"_s, config.fileName(), u"list"_s, u"--parsable"_s});
            QVERIFY(p.waitForFinished(60000));
            const QString listed = QString::fromUtf8(p.readAllStandardOutput());
            QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(p.readAllStandardError())));
            // One line a card in this listing.
            QCOMPARE(listed.split(u'\n', Qt::SkipEmptyParts).size(), 2);
            for (const QString& uid : uids)
                QVERIFY2(listed.contains(uid), qPrintable(listed));
            QVERIFY2(listed.contains(u"John Smith"_s), qPrintable(listed));
            // khard printed no JSON, so the comparison below does not apply to it.
            return;
        }
        // Fails for a reader that broke off and for one whose output was no JSON list; errors has
        // text in the first case.
        QVERIFY2(doc.isArray(), qPrintable(errors));
        QCOMPARE(summary(doc),
                 (QStringList{uids[0] + u"|王明|客户,朋友|展会认识; 再联系\n下周|2|2"_s,
                              uids[1] + u"|John Smith|||1|0"_s}));
    }
};

QTEST_GUILESS_MAIN(TestVcardReaders)
#include "tst_vcardreaders.moc"
