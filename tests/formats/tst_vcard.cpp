/*
 * Checks reading vCards with readVcards and writing them with appendVcard and writeVcards, for
 * versions 2.1, 3.0 and 4.0. Reading tables pair raw bytes with the cards rendered as one line, or
 * with the code and detail of a refusal. Other tests hand cards to a callback to see which ones
 * get through when a neighbour is bad, too big or over the limit. Written cards are read back by
 * the same reader and also by Python's vobject and quopri, so that a mistake shared by writer and
 * reader would still show.
 */
#include "FormatsTestSupport.h"
#include "engine/formats/Vcard.h"
#include "platform/gbk.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace engine::formats;
using namespace Qt::StringLiterals;

namespace {

// These properties have values made of parts separated by semicolons, so they are compared part by
// part. The names are matched in capitals, the form in which the reader returns them.
bool structured(const QString& name) {
    return name == u"N" || name == u"ADR" || name == u"ORG";
}

// Cards as one line: properties "NAME(TYPES)=value" by "; ", structured parts by "/",
// cards by " | ".
QString render(const QList<Vcard>& cards) {
    QStringList out;
    for (const Vcard& card : cards) {
        QStringList props;
        for (const VcardProperty& p : card.properties) {
            QString s = p.name;
            if (!p.types.isEmpty())
                s += u'(' + p.types.join(u',') + u')';
            // Taking the parts first and joining them with a slash keeps a semicolon that was
            // escaped inside a part apart from one that separates two parts.
            s += u'=' + (structured(p.name) ? p.components().join(u'/') : p.text());
            props << s;
        }
        out << props.join(QStringLiteral("; "));
    }
    return out.join(QStringLiteral(" | "));
}

QByteArray card(const QByteArray& version, const QByteArray& body) {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + body + "END:VCARD\r\n";
}

QByteArray u8(QStringView text) {
    return text.toString().toUtf8();
}

// Fields with every character the versions escape or encode differently.
QList<VcardField> awkwardFields() {
    // The tests below pick fields by position, such as 2 for ORG, 6 for X-FHL-SCOPE and 7 for
    // NOTE, so a new field belongs at the end. N has its five parts and ADR its seven, empty ones
    // included.
    return {
        {QStringLiteral("FN"), {}, {QStringLiteral("欧阳娜娜")}},
        {QStringLiteral("N"), {}, {QStringLiteral("欧阳"), QStringLiteral("娜娜"), {}, {}, {}}},
        {QStringLiteral("ORG"), {}, {QStringLiteral("湖南丰禾; 科技, 有限公司\\总部")}},
        {QStringLiteral("TEL"),
         {QStringLiteral("WORK"), QStringLiteral("VOICE")},
         {QStringLiteral("0731-88886666")}},
        {QStringLiteral("ADR"),
         {QStringLiteral("WORK")},
         {{},
          {},
          QStringLiteral("长沙市芙蓉区五一大道 1 号"),
          {},
          {},
          QStringLiteral("410000"),
          {}}},
        {QStringLiteral("URL"), {}, {QStringLiteral("http://example.cn/a,b;c")}},
        {QStringLiteral("X-FHL-SCOPE"),
         {},
         {QStringLiteral("两行：\n软件开发、技术咨询、技术服务、电子产品销售、计算机系统集成、"
                         "网络工程、办公设备维修 = 100%")}},
        // Text that is not structured: 2.1 has no escapes there.
        {QStringLiteral("NOTE"), {}, {QStringLiteral("分号; 逗号, 反斜杠\\d")}},
        {QStringLiteral("TITLE"), {}, {QStringLiteral("经理\\n 不换行; \\\\ 两个\\, 尾\\")}},
    };
}

} // namespace

class TestVcard : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void read_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const QByteArray photo = QByteArray(200000, 'A');

        // A line that starts with a blank or a tab continues the one before, and that one
        // character is dropped with the line break: 张, CR LF, blank, 三 reads as 张三.
        QTest::newRow("3.0: folded lines, escapes, CRLF")
            << card("3.0", u8(u"FN:张\r\n 三\r\nORG:丰禾\\, 科技;销售部\r\nNOTE:a\\nb\\;c\\\\d\r\n"
                              u"TITLE:经\r\n\t理\r\n"))
            << QStringLiteral("FN=张三; ORG=丰禾, 科技/销售部; NOTE=a\nb;c\\d; TITLE=经理");
        QTest::newRow("byte-order mark and LF line ends")
            << QByteArray("\xEF\xBB\xBF") + u8(u"BEGIN:VCARD\nVERSION:3.0\nFN:李四\nEND:VCARD\n")
            << QStringLiteral("FN=李四");
        {
            const QString text =
                QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王五\r\nEND:VCARD\r\n");
            // FF FE marks little-endian UTF-16, so the loop adds the low byte of each unit first:
            // 王, U+738B, becomes 8B 73.
            QByteArray utf16("\xFF\xFE");
            for (QChar c : text)
                utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            QTest::newRow("UTF-16 with its byte-order mark") << utf16 << QStringLiteral("FN=王五");
        }
        // In N the soft line break falls inside 三, whose bytes E4 B8 and 89 stand on two lines and
        // must be joined before decoding. In FN the blank after the soft break is part of the
        // value and not a folding mark, which gives two blanks between 张 and 三.
        QTest::newRow("2.1: quoted-printable UTF-8 with soft line breaks")
            << card("2.1", "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0;=E4=B8=\r\n"
                           "=89;;;\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=E5=BC=A0 =\r\n"
                           " =E4=B8=89\r\nNOTE;QUOTED-PRINTABLE:a=0D=0Ab=3D\r\n")
            << QStringLiteral("N=张/三///; FN=张  三; NOTE=a\nb=");
        QTest::newRow("2.1: quoted-printable GBK and GB2312")
            << card("2.1", "FN;CHARSET=GBK;ENCODING=QUOTED-PRINTABLE:=D5=C5=C8=FD\r\n"
                           "ORG;CHARSET=GB2312;ENCODING=QUOTED-PRINTABLE:=B7=E1=BA=CC\r\n")
            << QStringLiteral("FN=张三; ORG=丰禾");
        QTest::newRow("2.1: 8-bit GBK with a charset")
            << card("2.1", "FN;CHARSET=GB2312:" + gbk::encode(u"王五") + "\r\n")
            << QStringLiteral("FN=王五");
        // Nothing names a charset and the bytes are not valid UTF-8: 赵 is D5 D4, and D4 cannot
        // follow D5 there. The reader has to fall back to GBK.
        QTest::newRow("a GBK file without any charset")
            << card("2.1", gbk::encode(u"FN:赵六\r\nTITLE:总经理\r\n"))
            << QStringLiteral("FN=赵六; TITLE=总经理");
        // A list, repeated parameters, bare words and a quoted list all give the same types in
        // capitals. PREF=1 counts as the type PREF, while VALUE=uri is no type and adds nothing.
        QTest::newRow("telephone types as each version writes them")
            << card("3.0", "TEL;TYPE=WORK,VOICE:1\r\nTEL;type=work;type=voice:2\r\n"
                           "TEL;WORK;VOICE:3\r\nTEL;TYPE=\"work,voice\";PREF=1:4\r\n"
                           "TEL;TYPE=CELL:5\r\nTEL;TYPE=FAX:6\r\nTEL;TYPE=HOME:7\r\n"
                           "TEL;VALUE=uri;TYPE=cell:tel:+86-139\r\n")
            << QStringLiteral("TEL(WORK,VOICE)=1; TEL(WORK,VOICE)=2; TEL(WORK,VOICE)=3; "
                              "TEL(WORK,VOICE,PREF)=4; TEL(CELL)=5; TEL(FAX)=6; TEL(HOME)=7; "
                              "TEL(CELL)=tel:+86-139");
        // The group before the dot is dropped and the property name is put in capitals, whereas
        // the value keeps its case and its odd characters.
        QTest::newRow("groups, several e-mails, X- properties")
            << card("3.0", "item1.EMAIL;type=INTERNET;type=pref:a@x.cn\r\nEMAIL:b@x.cn\r\n"
                           "X-QQ:12345\r\nitem1.X-ABLabel:_$!<Work>!$_\r\n")
            << QStringLiteral("EMAIL(INTERNET,PREF)=a@x.cn; EMAIL=b@x.cn; X-QQ=12345; "
                              "X-ABLABEL=_$!<Work>!$_");
        // The second photo has base64 lines without a leading blank and ends at the empty line;
        // the third is 200000 bytes on one line. FN and TITLE stand right behind pictures to show
        // that skipping stops at the right place.
        QTest::newRow("photos skipped: folded, unfolded 2.1 base64, very long")
            << card("2.1", "PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQ\r\n AAAA\r\n AAAA\r\n"
                           "FN:A\r\nPHOTO;BASE64:\r\n/9j/4AAQSkZJRgABAQ\r\nAAAAAAAA\r\n\r\n"
                           "LOGO;ENCODING=b:" +
                               photo + "\r\nTITLE:B\r\n")
            << QStringLiteral("FN=A; TITLE=B");
        // X-OWN-TEXT looks similar but is no picture: the colon ends its parameters after BASE,
        // which is not a base64 encoding, so its value is 64 and is kept.
        QTest::newRow("pictures of programs' own skipped: Outlook's business card, base64")
            << card("2.1", "FN:A\r\nX-MS-CARDPICTURE;TYPE=JPEG;ENCODING=BASE64:\r\n " + photo +
                               "\r\n\r\nX-OWN-IMAGE;ENCODING=b:" + photo +
                               "\r\nX-OWN-TEXT;ENCODING=BASE:64\r\nTITLE:B\r\n")
            << QStringLiteral("FN=A; X-OWN-TEXT=64; TITLE=B");
        // Inside quotes a colon does not start the value and a semicolon does not start a
        // parameter. If the label were cut at its colon, the address would begin with 长沙.
        QTest::newRow("4.0 with quoted parameters holding ':' and ';'")
            << card("4.0",
                    u8(u"FN:丰禾\r\nADR;TYPE=work;LABEL=\"湖南:长沙;芙蓉路\":;;芙蓉路1号;长沙;"
                       u"湖南;410000;中国\r\n"))
            << QStringLiteral("FN=丰禾; ADR(WORK)=//芙蓉路1号/长沙/湖南/410000/中国");
        // Each charset ICU knows, as phones and mail programs of other countries write them.
        QTest::newRow("Shift_JIS") << card("2.1", "FN;CHARSET=SHIFT_JIS:\x8ER\x93"
                                                  "c\r\n")
                                   << QStringLiteral("FN=山田");
        // The second byte of a Big5 character may be plain ASCII: 小 is A4 followed by the letter
        // p.
        QTest::newRow("Big5") << card("2.1", "FN;CHARSET=BIG5:\xA4\xFD\xA4p\xA9\xFA\r\n")
                              << QStringLiteral("FN=王小明");
        QTest::newRow("windows-1252")
            << card("2.1", "FN;CHARSET=WINDOWS-1252:Jos\xE9\r\n") << QStringLiteral("FN=José");
        QTest::newRow("ISO-8859-7, quoted-printable")
            << card("2.1", "FN;CHARSET=ISO-8859-7;ENCODING=QUOTED-PRINTABLE:=E2=E3=E4\r\n")
            << QStringLiteral("FN=βγδ");
        QTest::newRow("KOI8-R") << card("2.1", "FN;CHARSET=KOI8-R:\xE9\xD7\xC1\xCE\r\n")
                                << QStringLiteral("FN=Иван");
        // Between + and - stands base64 of UTF-16 units: ZeVnLA holds 65E5 and 672C, the two
        // characters of 日本.
        QTest::newRow("UTF-7") << card("2.1", "FN;CHARSET=UTF-7:+ZeVnLA-\r\n")
                               << QStringLiteral("FN=日本");
        // Quoted-printable without a charset: the bytes tell.
        QTest::newRow("quoted-printable without a charset: UTF-8")
            << card("2.1", "FN;ENCODING=QUOTED-PRINTABLE:=E4=B8=B0=E7=A6=BE\r\n")
            << QStringLiteral("FN=丰禾");
        QTest::newRow("quoted-printable without a charset: GB18030")
            << card("2.1", "FN;ENCODING=QUOTED-PRINTABLE:=B7=E1=BA=CC\r\n")
            << QStringLiteral("FN=丰禾");
        // FC is ü in windows-1252 and cannot occur in UTF-8. FC and the l behind it could also be
        // a GBK pair, so being decodable as GBK is not enough to choose it.
        QTest::newRow("quoted-printable without a charset: the Windows code page")
            << card("2.1", "FN;ENCODING=QUOTED-PRINTABLE:M=FCller\r\n")
            << QStringLiteral("FN=Müller");
        for (const bool little : {true, false}) {
            const QString text =
                QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王五\r\nEND:VCARD\r\n");
            QByteArray utf16;
            for (QChar c : text) {
                const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
                // B becomes 42 00 in one order and 00 42 in the other. Without a mark, the place
                // of the zero bytes in the ASCII text is what tells the two apart.
                little ? utf16.append(low).append(high) : utf16.append(high).append(low);
            }
            QTest::newRow(little ? "UTF-16 LE without a byte-order mark"
                                 : "UTF-16 BE without a byte-order mark")
                << utf16 << QStringLiteral("FN=王五");
        }
        // Both versions turn the escaped semicolon into a plain one. They differ on the backslash
        // before d, which 2.1 keeps as text and 3.0 drops.
        QTest::newRow("2.1 keeps a backslash it has no escape for; 3.0 does not")
            << card("2.1", "NOTE:C:\\dir\\; x\r\n") + card("3.0", "NOTE:C:\\dir\\; x\r\n")
            << QStringLiteral("NOTE=C:\\dir; x | NOTE=C:dir; x");
        QTest::newRow("2.1 takes the escapes phones write: \\, \\\\ and \\n")
            << card("2.1", "NOTE:a\\, b\\\\c\\nd\r\n") << QStringLiteral("NOTE=a, b\\c\nd");
        // GB2312's punctuation row has the lead byte 0xA1, and 啊 the trail byte 0xA1.
        QTest::newRow("quoted-printable without a charset: GB2312's first row")
            << card("2.1", "FN;ENCODING=QUOTED-PRINTABLE:=B0=A1=A1=A2=B7=E1\r\n")
            << QStringLiteral("FN=啊、丰");
        // The backslash joins the next line to the value although that line has no leading blank.
        // The address then still has its seven parts, with the line break inside the third.
        QTest::newRow("a value continued after a backslash and a line break")
            << card("2.1", "ADR;HOME:;;Line one\\\r\nLine two;Town;;;\r\nFN:A\r\n")
            << QStringLiteral("ADR(HOME)=//Line one\nLine two/Town///; FN=A");
        // A line break after a backslash is one line break whichever way it ends, as it is
        // without the backslash: written back, the value reads the same.
        QTest::newRow("an escaped CR, or CR LF in quoted-printable, is a line break")
            << card("3.0", "NOTE:a\\\rb\r\nNOTE;ENCODING=QUOTED-PRINTABLE:c=5C=0D=0Ad\r\n")
            << QStringLiteral("NOTE=a\nb; NOTE=c\nd");
        QTest::newRow("two cards, blank lines between")
            << card("3.0", "FN:A\r\n") + "\r\n\r\n" + card("4.0", "FN:B\r\n")
            << QStringLiteral("FN=A | FN=B");
    }
    void read() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const VcardReadResult result = readVcards(QByteArrayView(content));
        // A positive code is the number of cards read; on failure the detail is printed, as it
        // says which line was refused.
        QVERIFY2(result.code > 0, qPrintable(result.detail));
        QCOMPARE(render(result.cards), expected);
    }

    // A UTF-8 value folded at any byte, inside a character too, reads back whole: lines are
    // unfolded as bytes before they are decoded.
    void foldedAtEveryByte() {
        const QByteArray value = u8(u"长βγ😀的名片");
        // The value is 20 bytes long, so there are 19 places to fold it with at least one byte on
        // each side, and most of them fall inside a character.
        for (qsizetype at = 1; at < value.size(); ++at) {
            const QByteArray folded = value.left(at) + "\r\n " + value.mid(at);
            const VcardReadResult result =
                readVcards(QByteArrayView(card("3.0", "FN:" + folded + "\r\n")));
            QVERIFY2(result.code == 1, qPrintable(QString::number(at) + result.detail));
            QCOMPARE(render(result.cards), u"FN=长βγ😀的名片"_s);
        }
    }

    // A bad card is named with its line and passed over; the cards around it are read.
    void aBadCardDoesNotSinkTheOthers() {
        const QByteArray file = card("3.0", "FN:A\r\n") +
                                card("2.1", "FN:B\r\nNOTE;ENCODING=QUOTED-PRINTABLE:=ZZ\r\n") +
                                card("3.0", "FN:C\r\n");
        QStringList taken;
        const VcardReadResult result = readVcards(
            QByteArrayView(file), [&](Vcard&& c) { taken << c.properties.value(0).value; });
        QCOMPARE(taken, (QStringList{u"A"_s, u"C"_s}));
        // The code reports an error although two cards were handed over, so a caller has to look
        // at badCards as well and must not take the code to mean that nothing was read.
        QCOMPARE(result.code, int(kInvalidInput));
        QCOMPARE(result.badCards, QStringList{u"第 5 行：quoted-printable 编码有误（第 8 行）"_s});
    }

    // A file of one card more than an import takes is refused after exactly as many.
    void oneCardOverTheLimitIsRefused() {
        const QByteArray one("BEGIN:VCARD\nEND:VCARD\n");
        QByteArray file;
        file.reserve(one.size() * (kMaxImportRows + 1));
        // The comparison includes the limit itself, which makes one card more than is allowed. The
        // cards have no properties, to keep the file small.
        for (int i = 0; i <= kMaxImportRows; ++i)
            file += one;
        qint64 taken = 0;
        const VcardReadResult result = readVcards(QByteArrayView(file), [&](Vcard&&) { ++taken; });
        QCOMPARE(result.code, int(kTooManyRows));
        // The refusal comes after the callback has already received the cards up to the limit;
        // they are not held back until the count is known.
        QCOMPARE(taken, qint64(kMaxImportRows));
    }

    // What no person's card holds is refused as that card, in bounded memory.
    void aCardOfMillionsOfPropertiesIsRefused() {
        QByteArray body;
        for (int i = 0; i < 5000; ++i)
            body += "TEL:1\r\n";
        const QByteArray file = card("3.0", body) + card("3.0", "FN:B\r\n");
        int taken = 0;
        const VcardReadResult result = readVcards(QByteArrayView(file), [&](Vcard&&) { ++taken; });
        // The one card taken is the small one behind the oversized one, so the reader found its
        // way to the next BEGIN:VCARD.
        QCOMPARE(taken, 1);
        QCOMPARE(result.badCards.size(), 1);
        QVERIFY2(result.badCards[0].contains(u"名片太大"), qPrintable(result.badCards[0]));
    }

    // A file is read a piece at a time: a photo on one unfolded line longer than a piece is
    // passed over and its card read; so long a line of text makes only its own card bad.
    void linesLongerThanAPieceOfTheFile() {
        // Both lines are six megabytes long. They differ only in what they hold: encoded picture
        // data can be thrown away as it comes, while text would have to be kept.
        const QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + QByteArray(6 << 20, 'A') + "\r\n";
        const QByteArray note = "NOTE:" + QByteArray(6 << 20, 'x') + "\r\n";
        const QByteArray bytes = card("3.0", "FN:A\r\n" + photo + "TEL:1\r\n") +
                                 card("3.0", "FN:B\r\n" + note) + card("3.0", "FN:C\r\n");
        const QString file = m_dir.filePath(u"long.vcf"_s);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closing writes out what is still buffered. Without it the reader could meet a file that
        // is cut short.
        out.close();
        QStringList taken;
        const VcardReadResult result = readVcards(file, [&](Vcard&& c) {
            QStringList values;
            for (const VcardProperty& p : std::as_const(c.properties))
                values << p.name + u':' + p.value;
            taken << values.join(u' ');
        });
        QCOMPARE(taken, (QStringList{u"FN:A TEL:1"_s, u"FN:C"_s}));
        QCOMPARE(result.badCards, QStringList{u"第 7 行：这一行太长（第 10 行）"_s});
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("detail");
        const int invalid = kInvalidInput;
        QTest::newRow("empty file") << QByteArray("\r\n\r\n") << int(kEmptyFile) << QString();
        QTest::newRow("truncated card")
            << card("3.0", "FN:A\r\n") + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nTEL:1" << invalid
            << QStringLiteral("第 5 行：名片没有 END:VCARD，文件就结束了");
        QTest::newRow("no END:VCARD before the next card")
            << QByteArray("BEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n") << invalid
            << QStringLiteral("第 1 行：名片没有 END:VCARD（第 3 行）");
        QTest::newRow("END:VCARD without BEGIN")
            << QByteArray("FN:A\r\nEND:VCARD\r\n") << invalid
            << QStringLiteral("第 1 行：在 BEGIN:VCARD 和 END:VCARD 之外");
        QTest::newRow("bad quoted-printable")
            << card("2.1", "FN:A\r\nNOTE;ENCODING=QUOTED-PRINTABLE:=E5=ZZ\r\n") << invalid
            << QStringLiteral("第 1 行：quoted-printable 编码有误（第 4 行）");
        // 102400 bytes of text are too long for a line, although a longer picture line is passed
        // over without complaint in the reading table.
        QTest::newRow("a 100 KB line")
            << card("3.0", "FN:A\r\nNOTE:" + QByteArray(100 * 1024, 'x') + "\r\n") << invalid
            << QStringLiteral("第 1 行：这一行太长（第 4 行）");
        QTest::newRow("a line without a colon")
            << card("3.0", "FN:A\r\nTEL 12345\r\n") << invalid
            << QStringLiteral("第 1 行：不是 vCard 的属性行（没有冒号）（第 4 行）");
        // The literal contains NULs, so its length of 16 is given; without it the array would end
        // after the first eight bytes.
        QTest::newRow("binary junk") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << invalid
                                     << QStringLiteral("第 1 行：在 BEGIN:VCARD 和 END:VCARD 之外");
        QTest::newRow("a NUL inside a value")
            << card("3.0", QByteArray("FN:A\0B\r\n", 8)) << invalid
            << QStringLiteral("第 1 行：含有二进制数据（第 3 行）");
        QTest::newRow("a charset we do not know")
            << card("2.1", "FN;CHARSET=X-NO-SUCH:\xE9\r\n") << invalid
            << QStringLiteral("第 1 行：不认得的字符集 X-NO-SUCH（第 3 行）");
        // A charset that is named is binding. C3 needs a continuation byte and 28 is none, and the
        // reader must report that instead of trying GBK as it does when no charset is given.
        QTest::newRow("invalid UTF-8 under its charset")
            << card("3.0", "FN;CHARSET=UTF-8:\xC3\x28\r\n") << invalid
            << QStringLiteral("第 1 行：不是有效的 UTF-8 文本（第 3 行）");
    }
    void refused() {
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        QFETCH(QString, detail);
        const VcardReadResult result = readVcards(QByteArrayView(content));
        QCOMPARE(result.code, code);
        // Holds for the truncated file too, whose first card is good: when no callback takes the
        // cards one by one, a bad card leaves the list empty.
        QVERIFY(result.cards.isEmpty());
        if (!detail.isEmpty())
            QCOMPARE(result.detail, detail);
    }

    void writtenCardsReadBack_data() {
        QTest::addColumn<int>("version");
        QTest::newRow("2.1") << int(VcardVersion::V21);
        QTest::newRow("3.0") << int(VcardVersion::V30);
        QTest::newRow("4.0") << int(VcardVersion::V40);
    }
    void writtenCardsReadBack() {
        QFETCH(int, version);
        QByteArray bytes;
        // The table carries the version as an int, so it is turned back into the enum here.
        appendVcard(bytes, awkwardFields(), VcardVersion(version));
        for (const QByteArray& line : bytes.split('\n'))
            QVERIFY2(line.size() <= 76, line.constData()); // 75 bytes and the CR
        QVERIFY(bytes.endsWith("END:VCARD\r\n"));
        const VcardReadResult read = readVcards(QByteArrayView(bytes));
        QVERIFY2(read.code == 1, qPrintable(read.detail));
        const QList<VcardProperty>& props = read.cards[0].properties;
        const QList<VcardField> fields = awkwardFields();
        // The loop pairs properties with fields by position, so a lost or an extra one has to stop
        // the test before it.
        QCOMPARE(props.size(), fields.size());
        for (qsizetype i = 0; i < fields.size(); ++i) {
            QCOMPARE(props[i].name, fields[i].name);
            QCOMPARE(props[i].types, fields[i].types);
            // Structured fields are compared by part and other escaped ones by their decoded text.
            // A field that is not escaped is compared by its raw value, with the parts joined by
            // semicolons.
            if (fields[i].escaped && structured(fields[i].name))
                QCOMPARE(props[i].components(), fields[i].parts);
            else if (fields[i].escaped)
                QCOMPARE(props[i].text(), fields[i].parts[0]);
            else
                QCOMPARE(props[i].value, fields[i].parts.join(u';'));
        }
    }

    void vobjectReadsWhatWeWrite_data() {
        QTest::addColumn<int>("version");
        QTest::newRow("3.0") << int(VcardVersion::V30);
        QTest::newRow("4.0") << int(VcardVersion::V40);
    }
    void vobjectReadsWhatWeWrite() {
        QFETCH(int, version);
        FORMATS_REQUIRE_PYTHON(python, "vobject");
        const QString file = m_dir.filePath(QStringLiteral("cards.vcf"));
        const QList<VcardField> fields = awkwardFields();
        // The callback fills in the fields of the card asked for. It ignores the index, so both
        // cards are the same and looking at the first is enough.
        QVERIFY(writeVcards(
                    file, 2, [&](qint64, QList<VcardField>& out) { out = fields; },
                    VcardVersion(version))
                    .ok);
        const QString script = QStringLiteral(
            "import sys, json, vobject\n"
            "out = []\n"
            "for c in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):\n"
            "    out.append({'fn': c.fn.value, 'org': c.org.value, 'tel': c.tel.value,\n"
            "                'types': [t.lower() for t in c.tel.params.get('TYPE', [])],\n"
            "                'street': c.adr.value.street, 'code': c.adr.value.code,\n"
            "                'url': c.url.value, 'scope': c.contents['x-fhl-scope'][0].value})\n"
            "print(json.dumps(out))\n");
        QString errors;
        const QJsonDocument doc = formatstest::runPython(python, script, {file}, &errors);
        QVERIFY2(doc.isArray(), qPrintable(errors));
        QCOMPARE(doc.array().size(), 2);
        const QJsonObject c = doc.array()[0].toObject();
        QCOMPARE(c[u"fn"].toString(), fields[0].parts[0]);
        QCOMPARE(c[u"org"].toArray()[0].toString(), fields[2].parts[0]);
        QCOMPARE(c[u"tel"].toString(), fields[3].parts[0]);
        // The script puts the types in small letters, so only which types there are and their
        // order are compared, not their case.
        QCOMPARE(c[u"types"].toArray().toVariantList(), (QVariantList{u"work"_qs, u"voice"_qs}));
        QCOMPARE(c[u"street"].toString(), fields[4].parts[2]);
        QCOMPARE(c[u"code"].toString(), fields[4].parts[5]);
        QCOMPARE(c[u"url"].toString(), fields[5].parts[0]);
        // vobject leaves the escapes of properties it does not know to the caller.
        QCOMPARE(c[u"scope"].toString().replace(u"\\n"_qs, u"\n"_qs), fields[6].parts[0]);
    }

    // A value ending in a backslash, then a property whose long name is folded: a reader
    // must not take the backslash for a phone's line continued on the next line.
    void aBackslashAtTheEndStaysInItsValue_data() { writtenCardsReadBack_data(); }
    void aBackslashAtTheEndStaysInItsValue() {
        QFETCH(int, version);
        // The name is 92 bytes long and exceeds the 75 bytes a line may have, so the line is
        // folded within the name, before any colon.
        const QString longName = QStringLiteral("X-") + QString(90, u'C');
        const QList<VcardField> fields = {
            {QStringLiteral("FN"), {}, {QStringLiteral("Ann")}},
            {QStringLiteral("NOTE"), {}, {QStringLiteral("a\\")}},
            {longName, {}, {QStringLiteral("b")}},
        };
        QByteArray bytes;
        appendVcard(bytes, fields, VcardVersion(version));
        const VcardReadResult read = readVcards(QByteArrayView(bytes));
        QVERIFY2(read.code == 1, qPrintable(read.detail));
        const QList<VcardProperty>& props = read.cards[0].properties;
        // If the backslash joined the next line to NOTE, the long property would be swallowed by
        // it and only two would be left.
        QCOMPARE(props.size(), fields.size());
        QCOMPARE(props[1].text(), QStringLiteral("a\\"));
        QCOMPARE(props[2].name, longName);
        QCOMPARE(props[2].text(), QStringLiteral("b"));
    }

    void quotedPrintableOf21DecodesWithPython() {
        FORMATS_REQUIRE_PYTHON(python, "quopri");
        const QString file = m_dir.filePath(QStringLiteral("cards21.vcf"));
        const QList<VcardField> fields = awkwardFields();
        // Version 2.1 has a test of its own because the script does the decoding step by step: it
        // joins the soft line breaks, splits each line at its first colon and decodes only values
        // marked as quoted-printable.
        QVERIFY(
            writeVcards(
                file, 1, [&](qint64, QList<VcardField>& out) { out = fields; }, VcardVersion::V21)
                .ok);
        // Soft line breaks joined and each value decoded by Python's own quoted-printable.
        const QString script = QStringLiteral(
            "import sys, json, quopri\n"
            "text = open(sys.argv[1], 'rb').read().replace(b'=\\r\\n', b'')\n"
            "out = {}\n"
            "for line in text.split(b'\\r\\n'):\n"
            "    if b':' not in line: continue\n"
            "    head, value = line.split(b':', 1)\n"
            "    if b'QUOTED-PRINTABLE' in head: value = quopri.decodestring(value)\n"
            "    out[head.split(b';')[0].decode()] = value.decode('utf-8')\n"
            "print(json.dumps(out))\n");
        QString errors;
        const QJsonDocument doc = formatstest::runPython(python, script, {file}, &errors);
        QVERIFY2(doc.isObject(), qPrintable(errors));
        QCOMPARE(doc[u"FN"].toString(), fields[0].parts[0]);
        // quopri undoes the quoted-printable but not the escapes of vCard, so they are still
        // visible in ORG, where a bare semicolon would start a new part. The comma separates
        // nothing in 2.1 and has no backslash. NOTE is not structured and is expected unchanged
        // below.
        QCOMPARE(doc[u"ORG"].toString(), QStringLiteral("湖南丰禾\\; 科技, 有限公司\\\\总部"));
        QCOMPARE(doc[u"X-FHL-SCOPE"].toString(), fields[6].parts[0]);
        QCOMPARE(doc[u"NOTE"].toString(), fields[7].parts[0]);
    }

    void cancelledWriteLeavesNoFile() {
        const QString file = m_dir.filePath(QStringLiteral("none.vcf"));
        const QList<VcardField> fields = awkwardFields();
        // The progress callback allows the writing to go on only while no card is done, so it is
        // cancelled after the first of three.
        QVERIFY(!writeVcards(
                     file, 3, [&](qint64, QList<VcardField>& out) { out = fields; },
                     VcardVersion::V30, [](qint64 done, qint64) { return done < 1; })
                     .ok);
        // There was no file of this name before, so a cancelled write must leave none, not even
        // one holding the finished card.
        QVERIFY(!QFile::exists(file));
    }

private:
    // Shared by all tests of the class and removed with it. Each test writes under a file name of
    // its own, and a test with several versions writes over its own file.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestVcard)
#include "tst_vcard.moc"
