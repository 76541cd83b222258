/*
 * Checks the conversion between a card record and a vCard in both directions. Cards of our own are
 * turned into fields by cardVcardFields, written by appendVcard in versions 2.1, 3.0 and 4.0, read
 * back through readOne and compared with the start. Cards from other programs are only read, and
 * their columns are compared with expected text. What has no column of its own is looked for in
 * extras, in the column qtqq, or in leftOut.
 */
#include "data/CardColumns.h"
#include "data/CardVcard.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace engine::formats;

namespace {

// The card's non-null columns as "column=value", in table order.
QString render(const engine::Record& card) {
    // Null columns are skipped while an empty string would show as "column=", so the two stay
    // distinguishable in a comparison. Working on text also lets a failed QCOMPARE print the
    // columns that differ.
    QStringList out;
    for (int c = 0; c < data::kCardColumnCount; ++c) {
        if (card[c])
            out << QString::fromUtf16(data::cardColumns()[c].name) + u'=' + *card[c];
    }
    return out.join(u"; "_s);
}

// Gives a default-constructed result unless the reader returns code 1; otherwise it converts the
// first card read.
data::CardFromVcard readOne(const QByteArray& bytes) {
    const VcardReadResult read = readVcards(QByteArrayView(bytes));
    if (read.code != 1)
        return {};
    return data::cardFromVcard(read.cards[0]);
}

// A null cell becomes nullopt and not an empty view, so the writer can tell a missing value from
// an empty one.
QList<CellView> views(const engine::Record& card) {
    QList<CellView> out;
    for (const engine::Cell& c : card)
        out << (c ? CellView(*c) : std::nullopt);
    return out;
}

// Every column filled to its width where that is awkward, with the characters the versions
// escape or encode differently.
engine::Record fullCard() {
    // The values are matched to columns by position alone, so a new or moved card column needs its
    // value at the same place here. The semicolon, comma and backslash are separators or escapes
    // in vCard text, = is the escape sign of quoted-printable, and a raw line break would end the
    // property.
    engine::Record card(data::kCardColumnCount);
    const QStringList values = {
        u"10000042"_s,
        u"湖南丰禾科技有限公司; 研发部, 长沙"_s,
        u"欧阳娜娜"_s,
        u"总经理\\技术总监"_s,
        u"湖南省长沙市芙蓉区五一大道 1 号"_s,
        u"0731-88886666"_s,
        u"0731-88886667"_s,
        u"13907310000"_s,
        u"126-12345"_s,
        u"410000"_s,
        u"ouyang@fenghe.example.cn"_s,
        u"123456789"_s,
        u"www.fenghe.example.cn"_s,
        u"中国银行长沙分行"_s,
        u"0731 0000 1111 2222"_s,
        u"软件开发\n技术咨询 = 100%"_s,
        u"名片管理软件；扫描仪"_s,
        u"计算机"_s,
        u"hnfhkjyxgs"_s,
        u"oynn"_s,
        u"15"_s,
        u"0731-22223333"_s,
        u"0731-44445555"_s,
        u"微信:fenghe"_s,
    };
    for (int c = 0; c < data::kCardColumnCount; ++c)
        card[c] = values[c];
    return card;
}

} // namespace

class TestCardVcard : public QObject {
    Q_OBJECT
private slots:
    void ourCardsComeBackExactly_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<engine::Record>("card");
        // FN is mandatory in vCard 3.0 and 4.0, yet this card has no name. Whatever is written to
        // satisfy that must not come back in the name column.
        engine::Record companyOnly(data::kCardColumnCount);
        companyOnly[1] = u"丰禾商行"_s;
        // The name is split into family and given parts on writing and has to be joined again in
        // its first order, spaces included.
        engine::Record latin(data::kCardColumnCount);
        latin[2] = u"John Ronald Smith"_s;
        latin[5] = u"+1 555 0100"_s;
        // The version is part of the row name, so the nine rows have distinct names and a failure
        // tells which version broke.
        for (int v : {int(VcardVersion::V21), int(VcardVersion::V30), int(VcardVersion::V40)}) {
            QTest::addRow("every column, version %d", v) << v << fullCard();
            QTest::addRow("a company without a name, version %d", v) << v << companyOnly;
            QTest::addRow("a Latin name, version %d", v) << v << latin;
        }
    }
    void ourCardsComeBackExactly() {
        QFETCH(int, version);
        QFETCH(engine::Record, card);
        QList<VcardField> fields;
        data::cardVcardFields(views(card), fields);
        QByteArray bytes;
        appendVcard(bytes, fields, VcardVersion(version));
        const data::CardFromVcard back = readOne(bytes);
        QCOMPARE(render(back.card), render(card));
        // Equal columns are not enough: nothing of our own card may land in the list of values
        // that found no place.
        QVERIFY(back.leftOut.isEmpty());
    }

    void familyNameFirst_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("n"); // family/given
        QTest::newRow("one-character surname") << u"张三丰"_s << u"张/三丰"_s;
        // 欧阳 is recognised as a surname of two characters, so the split falls after the second one
        // and not after the first.
        QTest::newRow("compound surname") << u"欧阳娜娜"_s << u"欧阳/娜娜"_s;
        // Taken as a compound surname, 欧阳 alone would leave the given name empty, so a name of two
        // characters is split after the first.
        QTest::newRow("two characters leave one for the given name") << u"欧阳"_s << u"欧/阳"_s;
        // With spaces in the name the last word is the family name and everything before it the
        // given name.
        QTest::newRow("Latin name") << u"John Ronald Smith"_s << u"Smith/John Ronald"_s;
    }
    void familyNameFirst() {
        QFETCH(QString, name);
        QFETCH(QString, n);
        engine::Record card(data::kCardColumnCount);
        card[2] = name;
        QList<VcardField> fields;
        data::cardVcardFields(views(card), fields);
        // N is expected as the second field. Checking its name first makes a changed field order
        // fail here and not as a puzzling difference in the parts.
        QCOMPARE(fields[1].name, u"N"_s);
        // The parts of N begin with family and given name, which is all this test compares.
        QCOMPARE(fields[1].parts.mid(0, 2).join(u'/'), n);
    }

    // A phone's contact with more phones and e-mails than the card has columns, a birthday
    // without a year, two categories (one with a comma), IM, a note of two lines, a second
    // address and a property nobody maps: all of it comes back from our own export.
    void aPhonesContactComesBackWhole_data() {
        // The version applies only to our export; the incoming contact is 3.0 in each row.
        QTest::addColumn<int>("version");
        QTest::newRow("2.1") << int(VcardVersion::V21);
        QTest::newRow("3.0") << int(VcardVersion::V30);
        QTest::newRow("4.0") << int(VcardVersion::V40);
    }
    void aPhonesContactComesBackWhole() {
        QFETCH(int, version);
        const QByteArray contact =
            QStringLiteral(
                "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王小明\r\nN:王;小明;;;\r\nORG:丰禾\r\n"
                "TEL;TYPE=CELL:13800000001\r\nTEL;TYPE=CELL:13800000002\r\n"
                "TEL;TYPE=WORK:0731-1\r\nTEL;TYPE=HOME:0731-2\r\nTEL;TYPE=CAR:13800000003\r\n"
                "EMAIL;TYPE=INTERNET:a@x.cn\r\nEMAIL;TYPE=INTERNET,HOME:b@x.cn\r\n"
                "EMAIL;TYPE=WORK:c@x.cn\r\nEMAIL:d@x.cn\r\nEMAIL:\r\n"
                "BDAY:--03-14\r\nCATEGORIES:客户,朋友\\,同学\r\nNOTE:展会认识\\n再联系\r\n"
                "NICKNAME:小王\r\nX-WECHAT:wxm\r\nIMPP:xmpp:wxm@x.org\r\n"
                "UID:5f1c0e2a-0000-4000-8000-000000000001\r\n"
                "ADR;TYPE=WORK:;;单位;;;;\r\nADR;TYPE=HOME:;;家里;;;;\r\nX-CUSTOM;TYPE=A:zz\r\nEND:"
                "VCARD\r\n")
                .toUtf8();
        const data::CardFromVcard first = readOne(contact);
        const data::CardExtras& e = first.extras;
        // The two mobiles, the work and the home number have gone to columns of the card, so only
        // the fifth phone remains for extras, with its type in lower case.
        QCOMPARE(e.phones, (QList<data::CardExtras::Typed>{{u"car"_s, u"13800000003"_s}}));
        QCOMPARE(e.emails, (QList<data::CardExtras::Typed>{{u"home"_s, u"b@x.cn"_s},
                                                           {u"work"_s, u"c@x.cn"_s},
                                                           {u"other"_s, u"d@x.cn"_s}}));
        QCOMPARE(e.birthday, u"--03-14"_s);
        // The file has an escaped comma between 朋友 and 同学, so they are one tag, while the plain
        // comma after 客户 separates two.
        QCOMPARE(e.tags, (QStringList{u"客户"_s, u"朋友,同学"_s}));
        QCOMPARE(e.note, u"展会认识\n再联系"_s);
        QCOMPARE(e.nickname, u"小王"_s);
        // The service comes from the property name for X-WECHAT and from the URI scheme for IMPP,
        // and the scheme is cut from the value.
        QCOMPARE(e.ims, (QList<data::CardExtras::Typed>{{u"wechat"_s, u"wxm"_s},
                                                        {u"xmpp"_s, u"wxm@x.org"_s}}));
        QCOMPARE(e.uid, u"5f1c0e2a-0000-4000-8000-000000000001"_s);
        // Properties without a place are kept as whole lines, parameters included. X-CUSTOM stands
        // before the home address although the contact has them the other way round, and the
        // comparison depends on that order.
        QCOMPARE(e.unmapped, (QStringList{u"X-CUSTOM;TYPE=A:zz"_s, u"ADR;TYPE=HOME:;;家里;;;;"_s}));

        // The revision time is passed in, so the output does not depend on the clock.
        const QByteArray ours =
            data::cardToVcard(first.card, e, VcardVersion(version), u"20261225T120000Z"_s);
        QVERIFY(ours.contains("REV:20261225T120000Z"));
        QString why;
        const std::optional<data::CardFromVcard> back = data::cardFromVcardText(ours, &why);
        QVERIFY2(back, qPrintable(why));
        // Columns and extras are compared separately, since the card text alone would not show a
        // lost tag or unmapped line.
        QCOMPARE(render(back->card), render(first.card));
        QCOMPARE(back->extras, e);
    }

    // What phones keep their own way: Android a nickname in a row of its own (other rows stay
    // as they came), Google its own groups among the user's labels.
    void whatPhonesKeepTheirOwnWay() {
        // In both Android rows the content type comes first and the value after it. Only the
        // nickname type is understood, so xiaozhao is taken out of its row.
        const data::CardFromVcard card = readOne(
            "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:A\r\n"
            "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;xiaozhao;1;;;;;;;;;;;;;\r\n"
            "X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;B;1;;;;;;;;;;;;;\r\nEND:VCARD\r\n");
        QCOMPARE(card.extras.nickname, u"xiaozhao"_s);
        QCOMPARE(
            readOne("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nCATEGORIES:饭店,myContacts,starred\r\n"
                    "END:VCARD\r\n")
                .extras.tags,
            QStringList{u"饭店"_s});
        // The nickname row is used up and must not appear here as well, or an export would hold it
        // twice. The relation row stays verbatim, down to its trailing semicolons.
        QCOMPARE(
            card.extras.unmapped,
            QStringList{u"X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;B;1;;;;;;;;;;;;;"_s});
    }

    // The expected text has the form render produces, and leftOut holds the entries joined with
    // "|", a null string meaning none.
    void otherProgramsCards_data() {
        QTest::addColumn<QByteArray>("vcard");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("leftOut");

        // The = at the end of the ORG line is a soft line break, so 销 and 售部 join again, and the
        // two parts of ORG become "丰禾 销售部". The work address takes mail, so the home address moves
        // to qtqq behind the label 邮箱.
        QTest::newRow("a phone's 2.1 export in quoted-printable")
            << QByteArray(
                   "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                   "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0;=E4=B8=89;;;\r\n"
                   "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0=E4=B8=89\r\n"
                   "TEL;CELL:139-0731-0000\r\nTEL;WORK:0731-1111\r\nTEL;HOME:0731-2222\r\n"
                   "TEL;WORK;FAX:0731-3333\r\nTEL;PAGER:126\r\n"
                   "EMAIL;WORK:zs@x.cn\r\nEMAIL;HOME:zs@home.cn\r\n"
                   "ORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E4=B8=B0=E7=A6=BE;=E9=94=80=\r\n"
                   "=E5=94=AE=E9=83=A8\r\n"
                   "TITLE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E7=BB=8F=E7=90=86\r\n"
                   "X-QQ:10001\r\nEND:VCARD\r\n")
            << u"dwmc=丰禾 销售部; name=张三; zhic=经理; bgdh=0731-1111; bgcz=0731-3333; "
               u"yddh=139-0731-0000; chuj=126; mail=zs@x.cn; oicq=10001; jtdh=0731-2222; "
               u"qtqq=邮箱:zs@home.cn"_s
            << QString();
        // The preferred address takes mail although it comes second. The work address is put
        // together from province, city and street, its postal code goes to yzbm and the country is
        // dropped. The home address shows up in no column. The photo is folded over two lines, the
        // second beginning with a space, and must not disturb the properties after it.
        QTest::newRow("a 3.0 export with preferences, groups and a Chinese address")
            << QStringLiteral(
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:李四\r\nN:李;四;;;\r\n"
                   "item1.EMAIL;type=INTERNET:li@other.cn\r\n"
                   "item2.EMAIL;type=INTERNET;type=pref:li@work.cn\r\n"
                   "TEL;type=CELL;type=VOICE:13800000001\r\nTEL;type=IPHONE:13800000002\r\n"
                   "ADR;type=WORK:;;芙蓉路1号;长沙市;湖南省;410000;中国\r\n"
                   "ADR;type=HOME:;;家里;;;;\r\nitem3.URL:http\\://li.example.cn\r\n"
                   "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD\r\n AAAA\r\n"
                   "END:VCARD\r\n")
                   .toUtf8()
            << u"name=李四; dwdz=湖南省长沙市芙蓉路1号; yddh=13800000001; yzbm=410000; "
               u"mail=li@work.cn; zhuy=http://li.example.cn; qtdh=13800000002; "
               u"qtqq=邮箱:li@other.cn"_s
            << QString();
        // Without FN the name is built from N, given name first. The extension of the tel: URI
        // becomes " 转12", and ROLE fills zhic as there is no TITLE. A Latin address keeps its
        // order from street to region, joined with ", ", where the Chinese one above runs from
        // province to street.
        QTest::newRow("4.0 with tel: URIs, IMPP and a name only in N")
            << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nN:Smith;John;;;\r\n"
                          "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+86-731-8888;ext=12\r\n"
                          "IMPP:qq:55555\r\nIMPP:xmpp:john@x.org\r\nROLE:Buyer\r\n"
                          "ADR:;;1 Main St;Springfield;IL;62701;USA\r\nEND:VCARD\r\n")
            << u"name=John Smith; zhic=Buyer; dwdz=1 Main St, Springfield, IL; "
               u"bgdh=+86-731-8888 转12; yzbm=62701; oicq=55555; qtqq=xmpp:john@x.org"_s
            << QString();
        // The scheme is x-apple for all three, so only the parameter tells the services apart: QQ
        // has a column of its own, and the others share qtqq behind their labels.
        QTest::newRow("an iPhone's messengers, the service in a parameter")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\n"
                          "IMPP;X-SERVICE-TYPE=QQ;type=pref:x-apple:12345678\r\n"
                          "IMPP;X-SERVICE-TYPE=WeChat:x-apple:wx_a\r\n"
                          "IMPP;X-SERVICE-TYPE=Line:x-apple:line_a\r\nEND:VCARD\r\n")
            << u"name=A; oicq=12345678; qtqq=微信:wx_a; Line:line_a"_s << QString();
        // A label belongs to the property with the same item prefix, matched without regard to
        // case, as ITEM3 and item3 show. Apple wraps its built-in labels in _$!< and >!$_, which
        // have to be removed first. 总机 counts as an office phone, while 客服 is no known kind and
        // goes to qtdh.
        QTest::newRow("phones and e-mails typed by the label beside them")
            << QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nitem1.TEL:023-1\r\n"
                              "item1.X-ABLabel:Work Fax\r\nitem2.TEL:139\r\n"
                              "item2.X-ABLabel:_$!<Mobile>!$_\r\nITEM3.TEL:0731-2\r\n"
                              "item3.X-ABLabel:住宅\r\nitem4.EMAIL;type=INTERNET:a@x.cn\r\n"
                              "item4.X-ABLabel:工作\r\nitem5.TEL:0731-3\r\n"
                              "item5.X-ABLabel:客服\r\nitem6.TEL:0731-4\r\n"
                              "item6.X-ABLabel:总机\r\nEND:VCARD\r\n")
                   .toUtf8()
            << u"name=A; bgdh=0731-4; bgcz=023-1; yddh=139; mail=a@x.cn; jtdh=0731-2; "
               u"qtdh=0731-3"_s
            << QString();
        // The first two mobiles fill yddh and qtdh. The third and the WeChat name make 20
        // characters in qtqq; with Skype it would be 43. The entry that does not fit goes to
        // leftOut whole and is not cut short.
        QTest::newRow("more contact details than 其他联系 holds")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nTEL;TYPE=CELL:1\r\n"
                          "TEL;TYPE=CELL:2\r\nTEL;TYPE=CELL:3\r\nX-WECHAT:wechat-id-1\r\n"
                          "X-SKYPE:skype-name-long\r\nEND:VCARD\r\n")
            << u"name=A; yddh=1; qtdh=2; qtqq=电话:3; 微信:wechat-id-1"_s
            << u"Skype:skype-name-long"_s;
    }
    void otherProgramsCards() {
        QFETCH(QByteArray, vcard);
        QFETCH(QString, expected);
        QFETCH(QString, leftOut);
        const data::CardFromVcard card = readOne(vcard);
        QCOMPARE(render(card.card), expected);
        QCOMPARE(card.leftOut.join(u'|'), leftOut);
    }
};

QTEST_GUILESS_MAIN(TestCardVcard)
#include "tst_cardvcard.moc"
