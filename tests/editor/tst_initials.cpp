/*
 * Derives initials from company and person names and compares them with what people say, using the
 * tables an installed card file holds and small tables built by hand. initTestCase loads the
 * installed tables into m_shipped before the other tests run; a test that needs different data
 * changes a copy, so the order of the later tests does not matter. Hand-made rows go through
 * rowsOf into a DataStore and from there through addPhrases or addSurnames into an InitialsData,
 * the form that companyInitials and personInitials read. The tests with columns take their rows
 * from the slot of the same name ending in _data.
 */
#include "TestDatabase.h"

#include "cli/Install.h"
#include "data/Initials.h"
#include "data/Pinyin.h"
#include "engine/DataStore.h"
#include "platform/gbk.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Rows of dw_cyb or dw_xsb held in memory, as a retrieval would leave them.
engine::DataStore* rowsOf(const engine::ViewDefinition& definition, const QList<QStringList>& rows,
                          QObject* parent) {
    // The parent owns the store, so a caller may use the returned pointer inside an expression and
    // need not delete it. The tests pass themselves as parent, and the store then lives as long as
    // the test object.
    auto* store = new engine::DataStore(parent);
    store->setDefinition(&definition);
    for (const QStringList& row : rows) {
        const int r = store->insertRow(0);
        // Columns count from 1 in the store and from 0 in the list. A row may be shorter than the
        // view: the rows of cutting() end after three values and leave the fourth column unset.
        // The marker text becomes a Cell without a value, because an empty string would give a
        // Cell holding the empty text, which is not null.
        for (int c = 0; c < row.size(); ++c)
            store->setItem(r, c + 1, row[c] == u"<null>" ? engine::Cell() : engine::Cell(row[c]));
    }
    return store;
}

struct Case {
    QString kind, text, initials;
};

// The committed list of company and person names with the initials people say.
QList<Case> ownList() {
    QList<Case> out;
    QFile file(QStringLiteral(FHL_TEST_DATA_DIR "/initials/names.tsv"));
    // A file that cannot be opened gives an empty list, not a failure here. A loop over that list
    // would pass without comparing anything, so both callers also check how many names they got.
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QStringList p = line.split(u'\t');
        if (line.startsWith(u'#') || p.size() != 3)
            continue;
        out.append({p[0], p[1], p[2]});
    }
    return out;
}

} // namespace

// Qt Test runs initTestCase first and, if it fails, none of the test slots, so they can rely on
// m_shipped being filled.
class TestInitials : public QObject {
    Q_OBJECT

    // What a card file made by init holds: pyb, the phrase and the surname tables.
    data::InitialsData m_shipped;

private slots:
    void initTestCase() {
        testsupport::TestDatabase db(testsupport::TestDatabase::Content::Empty);
        QVERIFY(db.ok());
        const cli::InstallResult installed = cli::installCardFile(db.tx(), false);
        QVERIFY2(installed.ok, qPrintable(installed.message));
        m_shipped = data::loadInitialsData(db.tx());
        QCOMPARE(m_shipped.chars.size(), 6763);
        // Every shipped row is one the rule can use.
        auto lines = [](const char* path) {
            // Counting line breaks gives the number of rows as long as the last line ends with one
            // too. An unreadable file gives -1, which no container size can equal, so the
            // comparison fails instead of passing by accident.
            QFile file(QString::fromUtf8(path));
            return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
        };
        // Rows that do not fit are skipped while loading, as cutting() and surnameRows() show, so
        // equal counts mean that none of the shipped rows was dropped or merged with another.
        QCOMPARE(m_shipped.phrases.size(), lines(FHL_SOURCE_DIR "/db/cyb.tsv"));
        QCOMPARE(m_shipped.surnames.size(), lines(FHL_SOURCE_DIR "/db/xsb.tsv"));
        QVERIFY(m_shipped.phrases.size() > 1000);
        QVERIFY(m_shipped.surnames.size() > 100);
    }

    void company_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        // Polyphones read by the word they stand in.
        QTest::newRow("会计") << u"会计师事务所"_s << u"kjssws"_s;
        QTest::newRow("旅行") << u"旅行社"_s << u"lxs"_s;
        QTest::newRow("重工") << u"三一重工"_s << u"syzg"_s;
        QTest::newRow("空调") << u"空调维修部"_s << u"ktwxb"_s;
        // The same character 行 gives h in both words here, and x in 旅行 above. Cut as 银行 and 行长,
        // the text reads yh and hz, where 长 takes its z from the second word.
        QTest::newRow("银行 beside 行长") << u"银行行长"_s << u"yhhz"_s;
        QTest::newRow("音乐 and 快乐") << u"快乐音乐城"_s << u"klyyc"_s;
        // Cut by frequency, not by the longest word from the left: 长沙 市 长途.
        QTest::newRow("市长 loses to 长途") << u"长沙市长途汽车站"_s << u"cssctqcz"_s;
        // Place names.
        QTest::newRow("朝阳区") << u"朝阳区"_s << u"cyq"_s;
        QTest::newRow("重庆") << u"重庆长安汽车"_s << u"cqcaqc"_s;
        QTest::newRow("厦门") << u"厦门航空"_s << u"xmhk"_s;
        // pyb's surname readings stay out of company names.
        QTest::newRow("区 alone") << u"开发区管委会"_s << u"kfqgwh"_s;
        QTest::newRow("解放") << u"解放军"_s << u"jfj"_s;
        QTest::newRow("单车") << u"共享单车"_s << u"gxdc"_s;
        // A character outside any word keeps pyb's reading.
        QTest::newRow("single characters") << u"张王李"_s << u"zwl"_s;
        QTest::newRow("行 of a shop") << u"通达五金行"_s << u"tdwjh"_s;
        // ASCII as the character rule has it: letters and digits kept, the rest dropped.
        QTest::newRow("ASCII inside") << u"华为P40专卖店"_s << u"hwP40zmd"_s;
        QTest::newRow("ASCII first") << u"3M中国"_s << u"3Mzg"_s;
        // The blank is dropped from the result but still ends a word. 长沙 gives cs and 市长 gives sz,
        // so 长 reads c in the first word and z in the second.
        QTest::newRow("blank splits words") << u"长沙 市长"_s << u"cssz"_s;
        QTest::newRow("outside pyb") << u"王·明"_s << u"w?m"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void company() {
        QFETCH(QString, text);
        QFETCH(QString, initials);
        QCOMPARE(data::companyInitials(text, m_shipped, 40), initials);
    }

    // A person's name is read in two parts. The surname takes its reading from the surname table
    // if it is there, otherwise from pyb, and what follows is read like a company name, with
    // readings of its own for some single characters. 区 gives o here but q in 开发区 above.
    void person_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        QTest::newRow("compound surname with its own reading") << u"长孙无忌"_s << u"zswj"_s;
        QTest::newRow("尉迟") << u"尉迟恭"_s << u"ycg"_s;
        QTest::newRow("万俟") << u"万俟雅言"_s << u"mqyy"_s;
        QTest::newRow("欧阳") << u"欧阳修"_s << u"oyx"_s;
        QTest::newRow("曾") << u"曾国藩"_s << u"zgf"_s;
        QTest::newRow("单") << u"单雄信"_s << u"sxx"_s;
        QTest::newRow("区") << u"区家麟"_s << u"ojl"_s;
        QTest::newRow("解") << u"解缙"_s << u"xj"_s;
        QTest::newRow("覃") << u"覃振"_s << u"qz"_s;
        QTest::newRow("surname outside the table") << u"张三"_s << u"zs"_s;
        QTest::newRow("surname alone") << u"曾"_s << u"z"_s;
        // The given name is company text.
        QTest::newRow("given name as words") << u"张长江"_s << u"zcj"_s;
        QTest::newRow("given name 重阳") << u"李重阳"_s << u"lcy"_s;
        QTest::newRow("行 alone in a given name") << u"陶行知"_s << u"txz"_s;
        QTest::newRow("靓 alone in a given name") << u"张靓颖"_s << u"zly"_s;
        QTest::newRow("surname reading only for the surname") << u"单单"_s << u"sd"_s;
        QTest::newRow("blank before the surname") << u" 曾国藩"_s << u"zgf"_s;
        QTest::newRow("ASCII name") << u"Tom Lee"_s << u"TomLee"_s;
        QTest::newRow("ASCII before hanzi") << u"A曾"_s << u"Ac"_s;
    }
    void person() {
        QFETCH(QString, text);
        QFETCH(QString, initials);
        QCOMPARE(data::personInitials(text, m_shipped, 20), initials);
    }

    void widthCut() {
        // Five times four hanzi give 20 letters and 王 would be the 21st, so the result is cut to
        // 20. Only the first four letters are compared, because the repeats after the surname are
        // read as a given name, where the surname reading does not apply.
        const QString twenty = u"长孙无忌长孙无忌长孙无忌长孙无忌长孙无忌"_s;
        const QString name = data::personInitials(QString(twenty + u"王"), m_shipped, 20);
        QCOMPARE(name.size(), 20);
        QVERIFY(name.startsWith(u"zswj"));
        // Twenty w and the two letters of 会计 make 22, one more than the width of 21. The cut falls
        // inside the word and keeps its k, so a word is not dropped whole when it does not fit.
        const QString company = QString(20, u'王') + u"会计";
        QCOMPARE(data::companyInitials(company, m_shipped, 21), QString(20, u'w') + u'k');
    }

    // Every letter takes pyb's case, whichever table it came from: a pyb in capitals gives
    // capitals for words, surnames and the generated readings alike; ASCII stays as written.
    void lettersFollowPybsCase_data() {
        QTest::addColumn<bool>("person");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        QTest::newRow("surname reading") << true << u"曾小梅"_s << u"ZXM"_s;
        QTest::newRow("compound surname") << true << u"长孙无忌"_s << u"ZSWJ"_s;
        QTest::newRow("given-name reading") << true << u"陶行知"_s << u"TXZ"_s;
        QTest::newRow("outside pyb") << true << u"万俟卨"_s << u"MQX"_s;
        QTest::newRow("a word") << false << u"会计师事务所"_s << u"KJSSWS"_s;
        QTest::newRow("ASCII as written") << false << u"华为p40"_s << u"HWp40"_s;
        QTest::newRow("Latin as written") << false << u"café华为"_s << u"cafeHW"_s;
    }
    void lettersFollowPybsCase() {
        QFETCH(bool, person);
        QFETCH(QString, text);
        QFETCH(QString, initials);
        // Works on a copy so that m_shipped keeps its lower case for the comparison below and for
        // the later tests. The loop runs over the values of the map, so the characters used as
        // keys stay as they are.
        data::InitialsData capitals = m_shipped;
        for (QChar& letter : capitals.chars)
            letter = letter.toUpper();
        QCOMPARE(person ? data::personInitials(text, capitals, 20)
                        : data::companyInitials(text, capitals, 40),
                 initials);
        // toLower() also lowers ASCII and Latin letters in the expected text, although the rule
        // leaves those as written. The data rows must therefore hold such letters in lower case:
        // HWp40 becomes hwp40 and matches, but a row with P40 would fail here.
        QCOMPARE(person ? data::personInitials(text, m_shipped, 20)
                        : data::companyInitials(text, m_shipped, 40),
                 initials.toLower());
        // A pyb emptied of its rows has no case of its own: lower case, as the shipped one.
        data::InitialsData empty = m_shipped;
        empty.chars.clear();
        QCOMPARE(person ? data::personInitials(text, empty, 20)
                        : data::companyInitials(text, empty, 40),
                 initials.toLower());
    }

    // Hanzi of GBK beyond pyb's GB2312 take the generated readings; pyb, where it has a
    // character, still decides.
    void hanziOutsidePyb_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        QTest::newRow("堃") << u"王堃"_s << u"wk"_s;
        QTest::newRow("喆") << u"张喆"_s << u"zz"_s;
        QTest::newRow("昇") << u"李昇"_s << u"ls"_s;
        QTest::newRow("玥 and 珺") << u"赵玥珺"_s << u"zyj"_s;
        QTest::newRow("compound surname and 卨") << u"万俟卨"_s << u"mqx"_s;
        QTest::newRow("not a hanzi") << u"王·明"_s << u"w?m"_s;
    }
    void hanziOutsidePyb() {
        QFETCH(QString, text);
        QFETCH(QString, initials);
        QCOMPARE(data::personInitials(text, m_shipped, 20), initials);
        data::InitialsData own = m_shipped;
        own.chars.insert(U'堃', u'q');
        QCOMPARE(data::companyInitials(u"堃"_s, own, 40), u"q"_s);
    }

    // Latin letters outside ASCII give their base letters in their own case, wherever they
    // stand; other scripts and signs keep their "?".
    void latinLettersLoseTheirAccents_data() {
        QTest::addColumn<bool>("person");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        QTest::newRow("umlaut inside") << true << u"Anna Müller"_s << u"AnnaMuller"_s;
        QTest::newRow("accent first, read as the surname")
            << true << u"Ångström"_s << u"Angstrom"_s;
        QTest::newRow("letters with strokes") << true << u"Łukasz Wałęsa"_s << u"LukaszWalesa"_s;
        QTest::newRow("ø and å") << true << u"Søren Kierkegård"_s << u"SorenKierkegard"_s;
        QTest::newRow("ñ and é") << true << u"José Muñoz"_s << u"JoseMunoz"_s;
        QTest::newRow("ß gives two letters") << false << u"Straße"_s << u"Strasse"_s;
        QTest::newRow("beside hanzi") << false << u"Café北京"_s << u"Cafebj"_s;
        QTest::newRow("hanzi name, Latin given name") << true << u"王Zoë"_s << u"wZoe"_s;
        QTest::newRow("fullwidth letters and digits")
            << false << u"ＡＢＣ１２３科技"_s << u"ABC123kj"_s;
        QTest::newRow("circled digit keeps its mark") << false << u"①号"_s << u"?h"_s;
    }
    void latinLettersLoseTheirAccents() {
        QFETCH(bool, person);
        QFETCH(QString, text);
        QFETCH(QString, initials);
        QCOMPARE(person ? data::personInitials(text, m_shipped, 20)
                        : data::companyInitials(text, m_shipped, 40),
                 initials);
    }

    // Names in other scripts give the letters they are written with in Latin, as ASCII names
    // give their own letters; each word is read whole (Greek ου is ou, not oy), and hanzi
    // beside them keep their pinyin, a hanzi outside every table its "?".
    void otherScriptsAreWrittenInLatin_data() {
        QTest::addColumn<bool>("person");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        QTest::newRow("Russian name") << true << u"Иван Петров"_s << u"IvanPetrov"_s;
        QTest::newRow("letters Latin writes with two or more")
            << true << u"Жуков Щукин Юлия"_s << u"ZhukovShchukinYuliya"_s;
        QTest::newRow("Greek name, read word by word")
            << true << u"Γιώργος Ουρανία"_s << u"GiorgosOurania"_s;
        QTest::newRow("capitals stay capitals") << false << u"ΑΘΗΝΑ"_s << u"ATHINA"_s;
        QTest::newRow("kana") << true << u"さくら"_s << u"sakura"_s;
        QTest::newRow("Hangul") << true << u"김민준"_s << u"gimminjun"_s;
        // The second word ends in и followed by a separate combining breve, the first in the
        // single character й. Both have to give y, so the mark must be read with its letter and
        // not leave a question mark.
        QTest::newRow("a combining accent stays with its letter")
            << true << u"Андрей Андреи\u0306"_s << u"AndreyAndrey"_s;
        QTest::newRow("Cyrillic beside hanzi and ASCII")
            << false << u"莫斯科Газпром 2号"_s << u"mskGazprom2h"_s;
        QTest::newRow("hanzi surname, Cyrillic given name") << true << u"王Иван"_s << u"wIvan"_s;
        // This hanzi lies beyond U+FFFF and takes two QChars in the string. One question mark
        // comes out, so it is read as one code point.
        QTest::newRow("hanzi outside the tables still ?")
            << false << u"\U00030000Лада"_s << u"?Lada"_s;
        QTest::newRow("cut to the width")
            << true << u"Константин Константинопольский"_s << u"KonstantinKonstantin"_s;
    }
    void otherScriptsAreWrittenInLatin() {
        QFETCH(bool, person);
        QFETCH(QString, text);
        QFETCH(QString, initials);
        QCOMPARE(person ? data::personInitials(text, m_shipped, 20)
                        : data::companyInitials(text, m_shipped, 40),
                 initials);
    }

    // pyb's row decides a character, whatever its script.
    void pybStillDecidesALetterOfAnotherScript() {
        data::InitialsData own = m_shipped;
        own.chars.insert(U'Ж', u'j');
        QCOMPARE(data::companyInitials(u"Жуков"_s, own, 40), u"jukov"_s);
    }

    void everyGbkHanziHasALetter() {
        int hanzi = 0;
        QString without;
        // Walks the two-byte codes of GBK by lead and trail byte. Pairs that do not decode are
        // skipped, as is the trail byte 0x7F, which GBK leaves unused.
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const char pair[2] = {char(lead), char(trail)};
                const std::optional<QString> text = gbk::decode(QByteArrayView(pair, 2));
                // Ideographs only: not the radicals and numerals GBK files under Han.
                if (trail == 0x7F || !text || text->size() != 1 ||
                    text->front().script() != QChar::Script_Han ||
                    text->front().category() != QChar::Letter_Other)
                    continue;
                ++hanzi;
                if (!m_shipped.chars.contains(text->front().unicode()) &&
                    data::generatedInitial(text->front().unicode()).isNull())
                    without += *text;
            }
        }
        QVERIFY2(hanzi > 20000, qPrintable(QString::number(hanzi)));
        // Only the few that Unicode gives no Mandarin reading at all.
        QVERIFY2(without.size() <= 13, qPrintable(without));
    }

    // With neither phrases nor surnames, both rules are the character rule of pyb.
    void withoutTablesTheCharacterRule() {
        data::InitialsData pybOnly;
        pybOnly.chars = m_shipped.chars;
        int compared = 0;
        for (const Case& c : ownList()) {
            const QString expected = data::gf_cm_spell(c.text, pybOnly.chars, 40);
            QCOMPARE(data::companyInitials(c.text, pybOnly, 40), expected);
            QCOMPARE(data::personInitials(c.text, pybOnly, 40), expected);
            ++compared;
        }
        QVERIFY(compared > 200);
    }

    void missingOrEmptyTablesFallBackToPyb() {
        FHL_REQUIRE_DATABASE();
        testsupport::TestDatabase db; // a card file of the older schema: mp, hy, pyb
        QVERIFY(db.ok());
        QVERIFY(db.exec(u"INSERT INTO pyb VALUES ('1', '长', 'chang');"
                        u"INSERT INTO pyb VALUES ('2', '孙', 'sun');"
                        u"INSERT INTO pyb VALUES ('3', '区', 'ou')"_s));
        // Neither cyb nor xsb exists yet. Loading still has to return the three pyb rows, so 长孙
        // gives c and s from chang and sun, and 区 gives o from ou.
        const data::InitialsData missing = data::loadInitialsData(db.tx());
        QCOMPARE(missing.chars.size(), 3);
        QCOMPARE(data::personInitials(u"长孙"_s, missing, 20), u"cs"_s);
        QCOMPARE(data::companyInitials(u"长区"_s, missing, 40), u"co"_s);

        QVERIFY(
            db.exec(u"CREATE TABLE cyb (cy VARCHAR(16) NOT NULL PRIMARY KEY, py "
                    u"VARCHAR(40), pl INTEGER, mz VARCHAR(10));"
                    u"CREATE TABLE xsb (xs VARCHAR(4) NOT NULL PRIMARY KEY, py VARCHAR(20))"_s));
        const data::InitialsData empty = data::loadInitialsData(db.tx());
        QVERIFY(empty.phrases.isEmpty() && empty.surnames.isEmpty());
        QCOMPARE(data::personInitials(u"长孙"_s, empty, 20), u"cs"_s);

        QVERIFY(db.exec(u"INSERT INTO xsb VALUES ('长孙', 'zhang sun');"
                        u"INSERT INTO cyb VALUES ('区', 'qu', 100, NULL)"_s));
        // With rows present both readings change: 长孙 goes from cs to zs through xsb, and 区 from o
        // to q through cyb, although pyb still says ou.
        const data::InitialsData filled = data::loadInitialsData(db.tx());
        QCOMPARE(data::personInitials(u"长孙"_s, filled, 20), u"zs"_s);
        QCOMPARE(data::companyInitials(u"长区"_s, filled, 40), u"cq"_s);
    }

    // The cutting on a small table whose figures make each choice plain.
    void cutting_data() {
        QTest::addColumn<QList<QStringList>>("phrases");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        // The columns are the word, its reading and its frequency. The single characters have a
        // frequency but no reading, so they count in the choice of a cut while their letters come
        // from pyb.
        const QList<QStringList> rare = {
            {u"甲乙"_s, u"a b"_s, u"10"_s},    {u"乙丙"_s, u"x y"_s, u"1000"_s},
            {u"甲"_s, u"<null>"_s, u"1000"_s}, {u"乙"_s, u"<null>"_s, u"1000"_s},
            {u"丙"_s, u"<null>"_s, u"1000"_s},
        };
        // 甲 乙丙 (1000 * 1000) beats 甲乙 丙 (10 * 1000), which the longest word from the
        // left would take.
        QTest::newRow("most probable cut") << rare << u"甲乙丙"_s << u"axy"_s;
        QTest::newRow("a word beats its characters") << rare << u"甲乙"_s << u"ab"_s;
        QTest::newRow("word found after ASCII") << rare << u"A乙丙"_s << u"Axy"_s;
        QList<QStringList> parts = {{u"甲乙"_s, u"a b"_s, u"10000000"_s},
                                    {u"丙丁"_s, u"c d"_s, u"10000000"_s}};
        // Two ways cover the text: two words of ten million each, or one word counted once. The
        // parts win and give abcd.
        QTest::newRow("rare long word loses to common parts")
            << (parts + QList<QStringList>{{u"甲乙丙丁"_s, u"q r s t"_s, u"1"_s}}) << u"甲乙丙丁"_s
            << u"abcd"_s;
        // The long word wins although the plain product of the two parts, 10^7 times 10^7, is
        // larger than its 10^8. Multiplying raw counts therefore does not decide between cuts with
        // different numbers of words.
        QTest::newRow("common long word wins")
            << (parts + QList<QStringList>{{u"甲乙丙丁"_s, u"q r s t"_s, u"100000000"_s}})
            << u"甲乙丙丁"_s << u"qrst"_s;
        const QList<QStringList> single = {{u"丙"_s, u"m"_s, u"5"_s}};
        QTest::newRow("a character's own reading") << single << u"丙丙"_s << u"mm"_s;
        const QList<QStringList> broken = {
            {u"甲乙"_s, u"<null>"_s, u"100000"_s}, // a word without its reading
            {u"乙丙"_s, u"x"_s, u"100000"_s},      // one syllable for two characters
            {u"丙丁"_s, u"y z"_s, u"abc"_s},       // no number: counted as rare
        };
        // Without the first two rows 甲 and 乙 fall back to pyb and give a and b. The third row
        // keeps its reading despite the unreadable frequency and gives y and z.
        QTest::newRow("rows that do not fit are skipped") << broken << u"甲乙丙丁"_s << u"abyz"_s;
    }
    void cutting() {
        QFETCH(QList<QStringList>, phrases);
        QFETCH(QString, text);
        QFETCH(QString, initials);
        data::InitialsData d;
        d.chars = {{U'甲', u'a'}, {U'乙', u'b'}, {U'丙', u'c'}, {U'丁', u'd'}};
        data::addPhrases(d, *rowsOf(data::phraseDefinition(), phrases, this));
        QCOMPARE(data::companyInitials(text, d, 40), initials);
    }

    void surnameRows() {
        data::InitialsData d;
        d.chars = {{U'甲', u'a'}, {U'乙', u'b'}, {U'丙', u'c'}};
        data::addSurnames(d, *rowsOf(data::surnameDefinition(),
                                     {{u"甲乙"_s, u"m n"_s},
                                      {u"乙"_s, u"p"_s},
                                      {u"丙"_s, u"x y"_s},        // two syllables for one
                                      {u"甲乙丙"_s, u"r s t"_s}}, // three characters
                                     this));
        // Two of the four rows are kept. If the three-character row had been taken, 甲乙丙 would give
        // rst; it gives mn from 甲乙 and c from pyb instead.
        QCOMPARE(d.surnames.size(), 2);
        QCOMPARE(data::personInitials(u"甲乙丙"_s, d, 20), u"mnc"_s);
        QCOMPARE(data::personInitials(u"乙甲"_s, d, 20), u"pa"_s);
        QCOMPARE(data::personInitials(u"丙甲"_s, d, 20), u"ca"_s);
    }

    void givenNameReadings() {
        data::InitialsData d;
        d.chars = {{U'甲', u'a'}, {U'乙', u'b'}};
        // The fourth value is a reading for given names. It counts for the single 乙 but not for
        // 甲乙, whose own reading x y is used where it stands as a word.
        data::addPhrases(d, *rowsOf(data::phraseDefinition(),
                                    {{u"乙"_s, u"<null>"_s, u"10"_s, u"mi"_s},
                                     {u"甲乙"_s, u"x y"_s, u"1000000"_s, u"zz"_s}},
                                    this));
        QCOMPARE(data::companyInitials(u"甲乙"_s, d, 40), u"xy"_s);
        QCOMPARE(data::companyInitials(u"乙"_s, d, 40), u"b"_s);
        // The first character is taken as the surname before the rest is cut into words, so the
        // word 甲乙 cannot reach across the two: a comes from pyb and m from mi.
        QCOMPARE(data::personInitials(u"甲乙"_s, d, 20), u"am"_s);
        QCOMPARE(data::personInitials(u"甲甲乙"_s, d, 20), u"axy"_s); // a word stays a word
        QCOMPARE(data::personInitials(u"乙乙"_s, d, 20), u"bm"_s);    // not for the surname
    }

    // The committed list of names (tests/data/initials/names.tsv): how many come out as
    // people say them. Prints the figure and every miss.
    void ownListAccuracy() {
        const QList<Case> cases = ownList();
        QVERIFY(cases.size() >= 200);
        int right = 0;
        for (const Case& c : cases) {
            const QString got = c.kind == u"person" ? data::personInitials(c.text, m_shipped, 20)
                                                    : data::companyInitials(c.text, m_shipped, 40);
            if (got == c.initials)
                ++right;
            else
                qInfo("miss: %s %s: want %s, got %s", qPrintable(c.kind), qPrintable(c.text),
                      qPrintable(c.initials), qPrintable(got));
        }
        // Counts what gf_cm_spell gets right with pyb alone, as a figure to compare with. It is
        // printed but not tested. The comparison yields a bool, which adds 1 or 0.
        int characterRule = 0;
        for (const Case& c : cases)
            characterRule += data::gf_cm_spell(c.text, m_shipped.chars, 40) == c.initials;
        qInfo("initials right: %d of %d (%.1f%%); character by character: %d (%.1f%%)", right,
              int(cases.size()), 100.0 * right / cases.size(), characterRule,
              100.0 * characterRule / cases.size());
        // Compares products of whole numbers and so avoids rounding: with 200 names, 190 right
        // gives 19000 on both sides and passes, 189 gives 18900 and fails.
        QVERIFY2(right * 100 >= cases.size() * 95, "fewer than 95 in 100 right");
    }
};

QTEST_GUILESS_MAIN(TestInitials)
#include "tst_initials.moc"
