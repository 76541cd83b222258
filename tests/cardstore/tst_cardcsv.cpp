/*
 * Reads address-book CSV files of many producers into cards and compares the outcome as text. The
 * records pass one by one through a callback: CsvCards takes them as candidates for the heading
 * row until one is accepted, and turns each later one into a card with its further data. render()
 * and renderMore() flatten these two halves so that a data row can hold the expected result as two
 * strings. A second test writes further data out through CsvExtrasColumns and reads it back, and a
 * last one checks blank rows and headings nobody knows.
 */
#include "data/CardColumns.h"
#include "data/CardCsv.h"
#include "engine/formats/Formats.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The card's non-null columns as "column=value", in table order.
QString render(const engine::Record& card) {
    // A null column is left out, while an empty one that is not null would show as a name with
    // nothing after the equals sign, so the two cannot be mistaken for each other.
    QStringList out;
    for (int c = 0; c < data::kCardColumnCount; ++c) {
        if (card[c])
            out << QString::fromUtf16(data::cardColumns()[c].name) + u'=' + *card[c];
    }
    return out.join(u"; "_s);
}

// Gives type:value pairs in list order, such as work:2,cell:3, so a comparison also notices a
// changed order or a lost type.
QString typed(const QList<data::CardExtras::Typed>& list) {
    QStringList out;
    for (const data::CardExtras::Typed& t : list)
        out << t.type + u':' + t.value;
    return out.join(u',');
}

// What the further data holds, briefly.
QString renderMore(const data::CardExtras& e) {
    // Empty fields are left out, so an expected empty text asserts that none of these fields was
    // filled. unmapped holds whole lines, which may contain commas and semicolons, hence its
    // different separator.
    QStringList out;
    if (!e.phones.isEmpty())
        out << u"phones="_s + typed(e.phones);
    if (!e.emails.isEmpty())
        out << u"emails="_s + typed(e.emails);
    if (!e.ims.isEmpty())
        out << u"ims="_s + typed(e.ims);
    if (!e.birthday.isEmpty())
        out << u"birthday="_s + e.birthday;
    if (!e.nickname.isEmpty())
        out << u"nickname="_s + e.nickname;
    if (!e.note.isEmpty())
        out << u"note="_s + e.note;
    if (!e.tags.isEmpty())
        out << u"tags="_s + e.tags.join(u',');
    if (!e.unmapped.isEmpty())
        out << u"kept="_s + e.unmapped.join(u" | "_s);
    return out.join(u"; "_s);
}

} // namespace

class TestCardCsv : public QObject {
    Q_OBJECT
private slots:
    // Each producer's layout, from its documented headings: the heading row is found (also
    // under LinkedIn's notes), each column goes where it belongs, the rest is further data.
    void layouts_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("more");
        // Several values share a cell with ::: between them: of the two work addresses the first
        // fills mail, the second becomes further data under work. The star before a label is
        // dropped, and the myContacts group gives no tag. The formatted address holds a line break
        // inside quotes, so this record spans two lines; dwdz has the region and city before the
        // street, without the country.
        QTest::newRow("Google, current layout")
            << QByteArray(
                   "First Name,Middle Name,Last Name,Phonetic First Name,Name Prefix,Nickname,"
                   "File As,Organization Name,Organization Title,Organization Department,"
                   "Birthday,Notes,Photo,Labels,E-mail 1 - Label,E-mail 1 - Value,"
                   "E-mail 2 - Label,E-mail 2 - Value,Phone 1 - Label,Phone 1 - Value,"
                   "Phone 2 - Label,Phone 2 - Value,Address 1 - Label,Address 1 - Formatted,"
                   "Address 1 - Street,Address 1 - City,Address 1 - Region,"
                   "Address 1 - Postal Code,Address 1 - Country,Website 1 - Label,"
                   "Website 1 - Value\r\n"
                   "明,,王,,,小王,,丰禾科技,经理,销售部,1980-03-14,老客户,,* myContacts ::: 客户,"
                   "* Work,wm@fenghe.cn ::: wm2@fenghe.cn,Home,wm@home.cn,Mobile,138 0000 0001,"
                   "Work,0731-8888 0001,Work,\"芙蓉路1号\n长沙市\",芙蓉路1号,长沙市,湖南省,410000,"
                   "中国,Work,www.fenghe.cn\r\n")
            << u"dwmc=丰禾科技 销售部; name=王明; zhic=经理; dwdz=湖南省长沙市芙蓉路1号; "
               u"bgdh=0731-8888 0001; yddh=138 0000 0001; yzbm=410000; mail=wm@fenghe.cn; "
               u"zhuy=www.fenghe.cn"_s
            << u"emails=work:wm2@fenghe.cn,home:wm@home.cn; birthday=1980-03-14; nickname=小王; "
               u"note=老客户; tags=客户"_s;
        // The name appears once although the file gives it both whole and in parts. A birthday
        // without a year keeps its two leading dashes, and the My Contacts group again gives no
        // tag.
        QTest::newRow("Google, older layout")
            << QByteArray("Name,Given Name,Additional Name,Family Name,Yomi Name,Nickname,"
                          "Maiden Name,Birthday,Gender,Notes,Group Membership,E-mail 1 - Type,"
                          "E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,"
                          "Phone 2 - Value,Organization 1 - Type,Organization 1 - Name,"
                          "Organization 1 - Title\r\n"
                          "John Smith,John,,Smith,,,,--03-14,,,* My Contacts,* Home,j@x.org,"
                          "Mobile,+1 555 0100,Work Fax,+1 555 0101,,Acme,Buyer\r\n")
            << u"dwmc=Acme; name=John Smith; zhic=Buyer; bgcz=+1 555 0101; yddh=+1 555 0100; "
               u"mail=j@x.org"_s
            << u"birthday=--03-14"_s;
        // Numbers that find their column taken go on: Business Phone fills bgdh and Business Phone
        // 2 fills qtdh, which leaves Other Phone for the further data. Of the two faxes the home
        // one stands first in the file and fills bgcz, and the business one becomes a fax entry.
        // The address here runs from street to country with commas, the birthday 3/14/1980 is read
        // month first, and the home address, which has no column, is kept as an ADR line.
        QTest::newRow("Outlook, English")
            << QByteArray("First Name,Middle Name,Last Name,Title,Suffix,Web Page,Birthday,Notes,"
                          "E-mail Address,E-mail 2 Address,E-mail 3 Address,Primary Phone,"
                          "Home Phone,Mobile Phone,Pager,Home Fax,Home Street,Home City,"
                          "Business Phone,Business Phone 2,Business Fax,Company,Job Title,"
                          "Department,Business Street,Business City,Business State,"
                          "Business Postal Code,Business Country/Region,Other Phone,Categories\r\n"
                          "Mary,,Lee,Ms.,,,3/14/1980,,m@x.com,m2@x.com,,,555-0200,555-0201,,"
                          "555-0202,1 Home Rd,Springfield,555-0203,555-0204,555-0205,Acme,Manager,"
                          "Sales,1 Main St,Springfield,IL,62701,USA,555-0206,VIP;Customers\r\n")
            << u"dwmc=Acme Sales; name=Mary Lee; zhic=Manager; dwdz=1 Main St, Springfield, IL, "
               u"USA; "
               u"bgdh=555-0203; bgcz=555-0202; yddh=555-0201; yzbm=62701; mail=m@x.com; "
               u"jtdh=555-0200; qtdh=555-0204"_s
            << u"phones=fax:555-0205,other:555-0206; emails=other:m2@x.com; birthday=1980-03-14; "
               u"tags=VIP,Customers; kept=ADR;TYPE=HOME:;;1 Home Rd;Springfield;;;"_s;
        // The date 1985/6/1 is read year first and padded to 1985-06-01. Family and given name
        // join without a space, and the province and city come before the street.
        QTest::newRow("Outlook, Chinese")
            << QStringLiteral(
                   "名,中间名,姓,称谓,公司,部门,职务,商务地址 街道,商务地址 市/县,"
                   "商务地址 省/市/自治区,商务地址 邮政编码,商务地址 国家/地区,商务传真,"
                   "商务电话,住宅电话,移动电话,电子邮件地址,电子邮件类型,电子邮件 2 地址,"
                   "备注,类别,生日,网页\r\n"
                   "红,,李,,丰禾,研发部,工程师,五一大道1号,长沙市,湖南省,410000,中国,"
                   "0731-3,0731-1,0731-2,13900000002,lh@fenghe.cn,SMTP,lh@qq.com,,"
                   "同事,1985/6/1,\r\n")
                   .toUtf8()
            << u"dwmc=丰禾 研发部; name=李红; zhic=工程师; dwdz=湖南省长沙市五一大道1号; "
               u"bgdh=0731-1; bgcz=0731-3; yddh=13900000002; yzbm=410000; mail=lh@fenghe.cn; "
               u"jtdh=0731-2"_s
            << u"emails=other:lh@qq.com; birthday=1985-06-01; tags=同事"_s;
        // Outlook writes every heading it has, whatever the contact fills: none is reported as
        // left out, and the other address and the rarer phones arrive.
        const auto outlook = [](const QString& headings, const QHash<QString, QString>& values) {
            // A heading without a value gives an empty quoted cell, and a key that matches no
            // heading is silently lost, so keys must be spelled exactly as in the list. Headings
            // are split at commas and quotes in values are not doubled, so a heading must hold no
            // comma and a value no quote.
            QStringList cells;
            for (const QString& h : headings.split(u','))
                cells << u'"' + values.value(h) + u'"';
            return QString(headings + u"\r\n"_s + cells.join(u',') + u"\r\n"_s).toUtf8();
        };
        // With no business address filled, the other address supplies dwdz and yzbm. The birthday
        // 0/0/00 means none and must not appear. The office location and the priority are filled
        // too, yet neither reaches the card nor may be reported as unrecognised.
        QTest::newRow("Outlook, every Chinese heading")
            << outlook(u"称谓,名,中间名,姓,后缀,公司,部门,职务,商务地址 街道,商务地址 街道 2,"
                       u"商务地址 街道 3,商务地址 市/县,商务地址 省/市/自治区,商务地址 邮政编码,"
                       u"商务地址 国家/地区,住宅地址 街道,住宅地址 街道 2,住宅地址 街道 3,"
                       u"住宅地址 市/县,住宅地址 省/市/自治区,住宅地址 邮政编码,住宅地址 国家/地区,"
                       u"其他地址 街道,其他地址 街道 2,其他地址 街道 3,其他地址 市/县,"
                       u"其他地址 省/市/自治区,其他地址 邮政编码,其他地址 国家/地区,助理的电话,"
                       u"商务传真,商务电话,商务电话 2,回电话,车载电话,公司主要电话,住宅传真,"
                       u"住宅电话,住宅电话 2,ISDN,移动电话,其他传真,其他电话,寻呼机,主要电话,"
                       u"无线电话,TTY/TDD 电话,电报,帐户,纪念日,助理的姓名,记帐信息,生日,"
                       u"商务地址邮政信箱,类别,子女,目录服务器,电子邮件地址,电子邮件类型,"
                       u"电子邮件显示名称,电子邮件 2 地址,电子邮件 2 类型,电子邮件 2 显示名称,"
                       u"电子邮件 3 地址,电子邮件 3 类型,电子邮件 3 显示名称,性别,政府 ID 号码,"
                       u"爱好,住宅地址邮政信箱,缩写,Internet 忙闲,关键词,语言,位置,经理姓名,里程,"
                       u"附注,办公地点,组织 ID 号码,其他地址邮政信箱,优先级,私有,职业,引荐人,"
                       u"敏感度,配偶,用户 1,用户 2,用户 3,用户 4,网页"_s,
                       {{u"名"_s, u"红"_s},
                        {u"姓"_s, u"李"_s},
                        {u"公司"_s, u"丰禾"_s},
                        {u"其他地址 街道"_s, u"仓库路9号"_s},
                        {u"其他地址 市/县"_s, u"长沙市"_s},
                        {u"其他地址 邮政编码"_s, u"410003"_s},
                        {u"助理的电话"_s, u"0731-9"_s},
                        {u"回电话"_s, u"0731-10"_s},
                        {u"移动电话"_s, u"13900000002"_s},
                        {u"生日"_s, u"0/0/00"_s},
                        {u"办公地点"_s, u"三楼"_s},
                        {u"优先级"_s, u"普通"_s}})
            << u"dwmc=丰禾; name=李红; dwdz=长沙市仓库路9号; yddh=13900000002; yzbm=410003"_s
            << u"phones=other:0731-9,other:0731-10"_s;
        // Street and Street 2 join with a space, then the city follows after a comma. The expected
        // further data is empty, so neither the birthday 0/0/00 nor the priority may leave a
        // trace.
        QTest::newRow("Outlook, every English heading")
            << outlook(
                   u"Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,"
                   u"Business Street,Business Street 2,Business Street 3,Business City,"
                   u"Business State,Business Postal Code,Business Country/Region,Home Street,"
                   u"Home Street 2,Home Street 3,Home City,Home State,Home Postal Code,"
                   u"Home Country/Region,Other Street,Other Street 2,Other Street 3,Other City,"
                   u"Other State,Other Postal Code,Other Country/Region,Assistant's Phone,"
                   u"Business Fax,Business Phone,Business Phone 2,Callback,Car Phone,"
                   u"Company Main Phone,Home Fax,Home Phone,Home Phone 2,ISDN,Mobile Phone,"
                   u"Other Fax,Other Phone,Pager,Primary Phone,Radio Phone,TTY/TDD Phone,Telex,"
                   u"Account,Anniversary,Assistant's Name,Billing Information,Birthday,"
                   u"Business Address PO Box,Categories,Children,Directory Server,"
                   u"E-mail Address,E-mail Type,E-mail Display Name,E-mail 2 Address,"
                   u"E-mail 2 Type,E-mail 2 Display Name,E-mail 3 Address,E-mail 3 Type,"
                   u"E-mail 3 Display Name,Gender,Government ID Number,Hobby,"
                   u"Home Address PO Box,Initials,Internet Free Busy,Keywords,Language,"
                   u"Location,Manager's Name,Mileage,Notes,Office Location,"
                   u"Organizational ID Number,Other Address PO Box,Priority,Private,Profession,"
                   u"Referred By,Sensitivity,Spouse,User 1,User 2,User 3,User 4,Web Page"_s,
                   {{u"First Name"_s, u"Mary"_s},
                    {u"Last Name"_s, u"Lee"_s},
                    {u"Other Street"_s, u"9 Depot Rd"_s},
                    {u"Other Street 2"_s, u"Unit 4"_s},
                    {u"Other City"_s, u"Springfield"_s},
                    {u"Birthday"_s, u"0/0/00"_s},
                    {u"Priority"_s, u"Normal"_s}})
            << u"name=Mary Lee; dwdz=9 Depot Rd Unit 4, Springfield"_s << QString();
        // The birthday comes in three columns: 1990, 7 and 4 become 1990-07-04. The postal code
        // stays text, so 02101 keeps its zero, and the screen name becomes an ims entry of type
        // other.
        QTest::newRow("Thunderbird, English")
            << QByteArray("First Name,Last Name,Display Name,Nickname,Primary Email,"
                          "Secondary Email,Screen Name,Work Phone,Home Phone,Fax Number,"
                          "Pager Number,Mobile Number,Home Address,Home City,Work Address,"
                          "Work City,Work State,Work ZipCode,Work Country,Job Title,Department,"
                          "Organization,Web Page 1,Birth Year,Birth Month,Birth Day,Custom 1,"
                          "Notes\r\n"
                          "Ann,Wu,Ann Wu,annie,ann@x.org,ann@y.org,annwu,555-1,,,,555-2,,,"
                          "2 Oak St,Boston,MA,02101,USA,CTO,,Widgets,,1990,7,4,,met at fair\r\n")
            << u"dwmc=Widgets; name=Ann Wu; zhic=CTO; dwdz=2 Oak St, Boston, MA, USA; "
               u"bgdh=555-1; yddh=555-2; yzbm=02101; mail=ann@x.org"_s
            << u"emails=other:ann@y.org; ims=other:annwu; birthday=1990-07-04; nickname=annie; "
               u"note=met at fair"_s;
        // All three birth columns are empty, which must give no birthday at all rather than a date
        // of bare dashes.
        QTest::newRow("Thunderbird, Chinese")
            << QStringLiteral(
                   "名字,姓氏,显示名称,昵称,主要电子邮件,次要电子邮件,网名,工作电话,"
                   "住宅电话,传真号码,寻呼机号码,移动电话号码,家庭地址,工作地址,工作城市,"
                   "工作省份,工作邮政编码,职务,部门,单位,网页 1,出生年份,出生月份,"
                   "出生日,自定义 1,备注\r\n"
                   "小明,张,张小明,,zxm@fenghe.cn,,,0731-5,,,,13700000003,,"
                   "韶山路2号,长沙市,湖南省,410001,经理,,丰禾,,,,,,\r\n")
                   .toUtf8()
            << u"dwmc=丰禾; name=张小明; zhic=经理; dwdz=湖南省长沙市韶山路2号; bgdh=0731-5; "
               u"yddh=13700000003; yzbm=410001; mail=zxm@fenghe.cn"_s
            << QString();
        // The notes come as records of their own and none of them may be accepted as the heading
        // row, not even the quoted sentence with its comma. The connection date is passed over
        // without being reported.
        QTest::newRow("LinkedIn, under its notes")
            << QByteArray("Notes:\r\n\"When exporting your connection data, you may notice that "
                          "some of the email addresses are missing.\"\r\n\r\n"
                          "First Name,Last Name,URL,Email Address,Company,Position,Connected On\r\n"
                          "Wei,Chen,https://www.linkedin.com/in/weichen,,Fenghe,Engineer,"
                          "01 Jan 2024\r\n")
            << u"dwmc=Fenghe; name=Wei Chen; zhic=Engineer; "
               u"zhuy=https://www.linkedin.com/in/weichen"_s
            << QString();
        // QQ has a column of its own, oicq, while the MSN account has none and goes to ims.
        QTest::newRow("Foxmail")
            << QStringLiteral("姓名,昵称,电子邮件地址,手机,办公电话,家庭电话,传真,公司,部门,职位,"
                              "地址,邮编,生日,QQ,MSN,备注\r\n"
                              "赵六,,zl@fenghe.cn,13600000004,0731-6,,0731-7,丰禾,,总监,"
                              "长沙市芙蓉路3号,410002,,12345,zl@msn.com,\r\n")
                   .toUtf8()
            << u"dwmc=丰禾; name=赵六; zhic=总监; dwdz=长沙市芙蓉路3号; bgdh=0731-6; "
               u"bgcz=0731-7; yddh=13600000004; yzbm=410002; mail=zl@fenghe.cn; oicq=12345"_s
            << u"ims=msn:zl@msn.com"_s;
        QTest::newRow("QQ mail")
            << QStringLiteral("姓名,邮箱,手机,电话,公司,职位,地址,生日,QQ号,备注,分组\r\n"
                              "钱七,qq7@qq.com,13500000005,,丰禾,,,1979-12-01,77777,,朋友\r\n")
                   .toUtf8()
            << u"dwmc=丰禾; name=钱七; yddh=13500000005; mail=qq7@qq.com; oicq=77777"_s
            << u"birthday=1979-12-01; tags=朋友"_s;
        // Two headings here mean e-mail: 邮箱 comes first and fills mail, and 电子信箱 goes to the
        // further data as other.
        QTest::newRow("the headings people type")
            << QStringLiteral("公司,姓名,手机,电话,邮箱,电子信箱,地址,网址,微信,QQ\r\n"
                              "丰禾,孙八,13400000006,0731-8,s8@fenghe.cn,s8@qq.com,长沙,"
                              "fenghe.cn,sun8,888\r\n")
                   .toUtf8()
            << u"dwmc=丰禾; name=孙八; dwdz=长沙; bgdh=0731-8; yddh=13400000006; "
               u"mail=s8@fenghe.cn; oicq=888; zhuy=fenghe.cn"_s
            << u"emails=other:s8@qq.com; ims=wechat:sun8"_s;
        // Columns are matched by their titles and not by position. The file's code is taken over,
        // and the expected text lists it first since render() goes by the table's order.
        QTest::newRow("our own export, columns in another order")
            << QStringLiteral("姓名,编号,单位名称,Mail,其他联系方式\r\n周九,10000099,丰禾,z9@x.cn,"
                              "微信 z9\r\n")
                   .toUtf8()
            << u"code=10000099; dwmc=丰禾; name=周九; mail=z9@x.cn; qtqq=微信 z9"_s << QString();
    }
    void layouts() {
        QFETCH(QByteArray, file);
        QFETCH(QString, card);
        QFETCH(QString, more);
        data::CsvCards csv;
        QList<data::CardFromVcard> cards;
        // The result of heading() is not looked at: a record it turns down is skipped,
        // hasHeading() stays false and the next record is tried. That is how the notes above a
        // heading row are passed over.
        const engine::formats::CsvTable table =
            engine::formats::readCsvRecords(QByteArrayView(file), [&](QStringList& cells, qint64) {
                if (!csv.hasHeading())
                    csv.heading(cells);
                else
                    cards << csv.row(cells);
                return true;
            });
        QVERIFY2(table.code > 0, qPrintable(table.detail));
        QCOMPARE(cards.size(), 1);
        QCOMPARE(render(cards[0].card), card);
        QCOMPARE(renderMore(cards[0].extras), more);
        // A column may be left off the card, but each heading in the file must be known.
        QVERIFY2(csv.unrecognised().isEmpty(), qPrintable(csv.unrecognised().join(u", ")));
    }

    // What the export writes of a card's further data, its import gives back as it was:
    // tags that hold a separator, and every phone and e-mail type under its own label.
    void furtherDataComesBack_data() {
        using T = data::CardExtras::Typed;
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QList<T>>("phones");
        QTest::addColumn<QList<T>>("emails");
        // A reader that split the cell at commas would return two tags here; the next row does the
        // same for the semicolon.
        QTest::newRow("one tag with a comma")
            << QStringList{u"客户, 北京"_s} << QList<T>{} << QList<T>{};
        QTest::newRow("one tag with a semicolon")
            << QStringList{u"A;B"_s} << QList<T>{} << QList<T>{};
        QTest::newRow("two tags, one with a comma")
            << QStringList{u"VIP, 老客户"_s, u"朋友"_s} << QList<T>{} << QList<T>{};
        // Every value differs, so a number that came back under another type's label would show.
        QTest::newRow("every phone and e-mail type")
            << QStringList{}
            << QList<T>{{u"main"_s, u"1"_s}, {u"work"_s, u"2"_s}, {u"cell"_s, u"3"_s},
                        {u"home"_s, u"4"_s}, {u"fax"_s, u"5"_s},  {u"pager"_s, u"6"_s},
                        {u"car"_s, u"7"_s},  {u"isdn"_s, u"8"_s}, {u"other"_s, u"9"_s}}
            << QList<T>{
                   {u"work"_s, u"w@x.cn"_s}, {u"home"_s, u"h@x.cn"_s}, {u"other"_s, u"o@x.cn"_s}};
    }
    void furtherDataComesBack() {
        QFETCH(QStringList, tags);
        QFETCH(QList<data::CardExtras::Typed>, phones);
        QFETCH(QList<data::CardExtras::Typed>, emails);
        data::CardExtras extras;
        extras.tags = tags;
        extras.phones = phones;
        extras.emails = emails;
        data::CsvExtrasColumns columns;
        // fit() comes before the others: headings() is given no card, so the columns it names must
        // already have been settled from the extras.
        columns.fit(extras);
        QStringList cells;
        columns.cells(extras, cells);
        // Through the file as the export writes it: the card's own columns, then the rest.
        QStringList heading, row;
        // The columns are headed by their titles, as a reader of the file knows them; the internal
        // name only picks out the one cell that is filled.
        for (int c = 0; c < data::kCardColumnCount; ++c) {
            heading << QString::fromUtf16(data::cardColumns()[c].title);
            row << (data::cardColumns()[c].name == u"name"_s ? u"张三"_s : QString());
        }
        // headings() and cells() must give equally many entries in the same order, or values land
        // under the wrong headings.
        const QList<QStringList> rows{heading + columns.headings(), row + cells};
        QByteArray file;
        for (const QStringList& row : rows) {
            QStringList quoted;
            // The cell is a copy because replace() changes it in place. A quote inside is doubled,
            // so A"B is written as "A""B".
            for (QString cell : row)
                quoted << u'"' + cell.replace(u'"', u"\"\""_s) + u'"';
            file += quoted.join(u',').toUtf8() + "\r\n";
        }
        data::CsvCards csv;
        QList<data::CardFromVcard> cards;
        engine::formats::readCsvRecords(QByteArrayView(file), [&](QStringList& row, qint64) {
            if (!csv.hasHeading())
                csv.heading(row);
            else
                cards << csv.row(row);
            return true;
        });
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards[0].extras.tags, tags);
        QCOMPARE(typed(cards[0].extras.phones), typed(phones));
        QCOMPARE(typed(cards[0].extras.emails), typed(emails));
    }

    void aRowOfNothingIsNoCard() {
        data::CsvCards csv;
        QVERIFY(csv.heading({u"First Name"_s, u"Last Name"_s, u"Unknown"_s}));
        // A cell of blanks counts as empty, and text under a heading nobody knows does not make a
        // card: x stands under Unknown, so the row is blank.
        QVERIFY(data::CsvCards::isBlank(csv.row({u""_s, u" "_s, u"x"_s})));
        QVERIFY(!data::CsvCards::isBlank(csv.row({u""_s, u"Wu"_s, u""_s})));
        QVERIFY(!csv.heading({u"Foo"_s, u"Bar"_s}));
        // The list belongs to the latest heading row tried: Unknown from the first one is gone,
        // and a row that was turned down is listed in full.
        QCOMPARE(csv.unrecognised(), (QStringList{u"Foo"_s, u"Bar"_s}));
    }
};

QTEST_GUILESS_MAIN(TestCardCsv)
#include "tst_cardcsv.moc"
