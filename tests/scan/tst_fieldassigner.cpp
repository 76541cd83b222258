/*
 * Feeds lines of text, made up as OCR would read them, to scan::assignFields and compares the
 * columns it fills. Most cases go as strings through lines(), which stacks them from the top, and
 * come back through pairs() as one sorted list, so a field too many fails just as a missing one
 * does. Where position or confidence matters, the tests build the TextLines themselves or set
 * confidences before the call. Many rows come in opposites, one showing a correction and another
 * where it must not be made, so a changed rule should be checked against both.
 */
#include "scan/FieldAssigner.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Lines as OCR gives them, one "height|text" each from the top; a line without a height is
// body print (30 pixels).
QList<scan::TextLine> lines(const QStringList& texts) {
    QList<scan::TextLine> out;
    int y = 0;
    for (const QString& t : texts) {
        // Only a bar after the first character parts a height from the text. A line that is
        // nothing but "|" has it at index 0 and stays text, which the row about noise relies on.
        const qsizetype bar = t.indexOf(u'|');
        const int height = bar > 0 ? t.left(bar).toInt() : 30;
        scan::TextLine line;
        line.text = bar > 0 ? t.mid(bar + 1) : t;
        line.height = height;
        line.box = QRect(40, y, 30 * int(line.text.size()), height);
        y += height + 12;
        out << line;
    }
    return out;
}

// "column=value" pairs, sorted, for a readable comparison of all fields at once.
QStringList pairs(const scan::CardFields& fields) {
    // The map is walked in key order, so expected lists must be written in it too, with bgcz
    // before bgdh and dwdz before dwmc.
    QStringList out;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out << it.key() + u'=' + it.value();
    return out;
}

} // namespace

class TestFieldAssigner : public QObject {
    Q_OBJECT
private slots:
    void assigns_data() {
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QStringList>("fields");

        // The labels here show what each column takes: bgdh the phone, bgcz the fax, yddh the
        // mobile, dwdz the address, yzbm the postcode, zhuy the web address, oicq the QQ number
        // and qtqq the WeChat ID.
        QTest::newRow("Chinese labels, full-width colons")
            << QStringList{u"电话：010-62345678"_s,   u"传真：010-62345679"_s,
                           u"手机：138 1234 5678"_s,  u"邮箱：wang@abc.com.cn"_s,
                           u"网址：www.abc.com.cn"_s, u"地址：北京市海淀区中关村大街1号"_s,
                           u"邮编：100080"_s,         u"QQ：12345678"_s,
                           u"微信：wang_abc88"_s}
            << QStringList{u"bgcz=010-62345679"_s,
                           u"bgdh=010-62345678"_s,
                           u"dwdz=北京市海淀区中关村大街1号"_s,
                           u"mail=wang@abc.com.cn"_s,
                           u"oicq=12345678"_s,
                           u"qtqq=wang_abc88"_s,
                           u"yddh=138 1234 5678"_s,
                           u"yzbm=100080"_s,
                           u"zhuy=www.abc.com.cn"_s};
        // Numbers keep their printed form, with country code, brackets and blanks; only the label
        // goes.
        QTest::newRow("English labels") << QStringList{u"Tel: +86 21 6288 7766"_s,
                                                       u"Fax: (021)62887767"_s,
                                                       u"Mob: +86 139-1234-5678"_s,
                                                       u"E-mail: li.ming@dongfang.cn"_s,
                                                       u"Web: http://dongfang.cn"_s,
                                                       u"Add: 上海市浦东新区世纪大道88号"_s,
                                                       u"P.C.: 200120"_s,
                                                       u"WeChat: liming2020"_s}
                                        << QStringList{u"bgcz=(021)62887767"_s,
                                                       u"bgdh=+86 21 6288 7766"_s,
                                                       u"dwdz=上海市浦东新区世纪大道88号"_s,
                                                       u"mail=li.ming@dongfang.cn"_s,
                                                       u"qtqq=liming2020"_s,
                                                       u"yddh=+86 139-1234-5678"_s,
                                                       u"yzbm=200120"_s,
                                                       u"zhuy=http://dongfang.cn"_s};
        // The last line starts with T as the first one does, but no phone number follows it, so it
        // stays whole as the company.
        QTest::newRow("one-letter labels, only before their own field")
            << QStringList{u"T 0755-88881234"_s,
                           u"F 0755-88881235"_s,
                           u"M 13912345678"_s,
                           u"E info@hengtong.com"_s,
                           u"W www.hengtong.com"_s,
                           u"A 深圳市南山区科技园南路5号"_s,
                           u"Tianjin Hengtong Co., Ltd."_s}
            << QStringList{u"bgcz=0755-88881235"_s,
                           u"bgdh=0755-88881234"_s,
                           u"dwdz=深圳市南山区科技园南路5号"_s,
                           u"dwmc=Tianjin Hengtong Co., Ltd."_s,
                           u"mail=info@hengtong.com"_s,
                           u"yddh=13912345678"_s,
                           u"zhuy=www.hengtong.com"_s};
        // Of the two landlines the upper one becomes bgdh and the lower one bgcz, so the order of
        // the lines matters when labels are lacking.
        QTest::newRow("no labels: told by their patterns; the second landline is the fax")
            << QStringList{u"010-12345678"_s,      u"010-12345679"_s, u"186 0000 1111"_s,
                           u"sales@x-trade.net"_s, u"x-trade.net"_s,  u"100080"_s}
            << QStringList{
                   u"bgcz=010-12345679"_s,  u"bgdh=010-12345678"_s, u"mail=sales@x-trade.net"_s,
                   u"yddh=186 0000 1111"_s, u"yzbm=100080"_s,       u"zhuy=x-trade.net"_s};
        // 电话 is the start of 电话号码 and the end of 移动电话. Matched first, it would leave 号码 in front
        // of the value or take the mobile number for the office phone.
        QTest::newRow("a label that begins with a shorter one")
            << QStringList{u"移动电话：139 1234 5678"_s, u"传真号码：0755-88881235"_s,
                           u"电话号码：0755-88881234"_s}
            << QStringList{u"bgcz=0755-88881235"_s, u"bgdh=0755-88881234"_s,
                           u"yddh=139 1234 5678"_s};
        // A 400 number has no area code and still counts as a phone number.
        QTest::newRow("phone spellings")
            << QStringList{u"电话：400-820-1234"_s, u"手机：+86 13800001111"_s,
                           u"传真：(0755) 8888 1234"_s}
            << QStringList{u"bgcz=(0755) 8888 1234"_s, u"bgdh=400-820-1234"_s,
                           u"yddh=+86 13800001111"_s};
        // The second label ends the first value in the middle of the line. Letters are turned to
        // digits only as part of the number: O10 becomes 010, while the blank in 6234 5678 stays.
        QTest::newRow("two fields on one line, and OCR's O for 0 and ~ for -")
            << QStringList{u"电话：O10-6234 5678 传真：010~62345679"_s}
            << QStringList{u"bgcz=010-62345679"_s, u"bgdh=010-6234 5678"_s};
        // Blanks are taken out of the address, the mail address and the domain, and the stray
        // comma beside the dot goes with them. Full-width digits and dash come out as plain ones.
        QTest::newRow("full-width digits and blanks OCR puts into Chinese and addresses")
            << QStringList{u"电话：０１０－６２３４５６７８"_s,
                           u"地址：北京市 海淀区 中关村大街 1 号"_s, u"www. abc,. com"_s,
                           u"info @abc.com"_s}
            << QStringList{u"bgdh=010-62345678"_s, u"dwdz=北京市海淀区中关村大街1号"_s,
                           u"mail=info@abc.com"_s, u"zhuy=www.abc.com"_s};
        // Each column holds one value, so the English line under each Chinese one must be dropped
        // and not joined to it.
        QTest::newRow("bilingual card keeps the Chinese")
            << QStringList{u"40|华信科技有限公司"_s,
                           u"Huaxin Technology Co., Ltd."_s,
                           u"60|王伟"_s,
                           u"Wang Wei"_s,
                           u"总经理"_s,
                           u"General Manager"_s}
            << QStringList{u"dwmc=华信科技有限公司"_s, u"name=王伟"_s, u"zhic=总经理"_s};
        QTest::newRow("name and title on one line, or run together")
            << QStringList{u"60|金兰 项目经理"_s, u"东方贸易集团"_s}
            << QStringList{u"dwmc=东方贸易集团"_s, u"name=金兰"_s, u"zhic=项目经理"_s};
        // The surname 欧阳 has two characters, so the name must be cut after the third character and
        // not after the second.
        QTest::newRow("name run into its title")
            << QStringList{u"60|欧阳明总经理"_s} << QStringList{u"name=欧阳明"_s, u"zhic=总经理"_s};
        // The cut between name and title comes after the blank, not at it; the blank inside the
        // name is then closed.
        QTest::newRow("a surname set apart from the rest of the name, run into the title")
            << QStringList{u"60|蒋 欣丽销售经理"_s}
            << QStringList{u"name=蒋欣丽"_s, u"zhic=销售经理"_s};
        // The first title found is kept. The 副 belongs to it, while the 丽 before the second title
        // makes neither a name nor a longer title.
        QTest::newRow("a title keeps its own start; what OCR left of a name before it is cut off")
            << QStringList{u"副总经理"_s, u"丽销售经理"_s} << QStringList{u"zhic=副总经理"_s};
        // 址 is the last character of 地址, and what follows reads as an address.
        QTest::newRow("the rest of a misread label before the colon")
            << QStringList{u"址:杭州市海淀区民生路156号"_s}
            << QStringList{u"dwdz=杭州市海淀区民生路156号"_s};
        // A label with an empty value gives no column at all. In particular 办公电话 and 传呼 must not
        // draw the number from the line below them.
        QTest::newRow("our own card face: labels in a column of their own, empty fields")
            << QStringList{u"单位地址：北京市和平区天府大道115号"_s, u"办公电话："_s, u"传 呼："_s,
                           u"OICQ：2681884992"_s, u"其他联系：wanton3421"_s}
            << QStringList{u"dwdz=北京市和平区天府大道115号"_s, u"oicq=2681884992"_s,
                           u"qtqq=wanton3421"_s};
        QTest::newRow("a title alone is not a name, though 项 is a surname")
            << QStringList{u"项目经理"_s, u"销售 经理"_s} << QStringList{u"zhic=项目经理"_s};
        // The size of print decides between two possible names, 90 against 30, though the smaller
        // one comes first.
        QTest::newRow("the largest name wins; words of a company are no name")
            << QStringList{u"30|李四"_s, u"90|张 三 丰"_s, u"重庆金桥律师事务所"_s}
            << QStringList{u"dwmc=重庆金桥律师事务所"_s, u"name=张三丰"_s};
        // With no surname to go by, size and place must do, which is why such a name is only half
        // as sure in tellsHowSureEachFieldIs().
        QTest::newRow("a name without a known surname: the largest short line")
            << QStringList{u"80|乜乜"_s, u"电话：010-62345678"_s}
            << QStringList{u"bgdh=010-62345678"_s, u"name=乜乜"_s};
        QTest::newRow("English card")
            << QStringList{u"Bowen Foods Co., Ltd."_s, u"Sales Manager"_s}
            << QStringList{u"dwmc=Bowen Foods Co., Ltd."_s, u"zhic=Sales Manager"_s};
        // Both lines begin with 成都, and the address holds 金融中心, a name that could pass for a
        // company's. Street and number make the first an address, 有限公司 makes the second a company.
        QTest::newRow("address without label, company beside a building name")
            << QStringList{u"成都市高新区天府大道100号金融中心8层"_s, u"成都天成软件有限公司"_s}
            << QStringList{u"dwdz=成都市高新区天府大道100号金融中心8层"_s,
                           u"dwmc=成都天成软件有限公司"_s};
        // What is not the value: a label's remains or an icon read as a character, in front.
        QTest::newRow("leftovers in front of an address")
            << QStringList{u"HOLE:苏州市工业园区星湖街328号"_s}
            << QStringList{u"dwdz=苏州市工业园区星湖街328号"_s};
        // The slash and the second label must go as well, or Add and Tel would stand in the value.
        QTest::newRow("a label in two languages")
            << QStringList{u"地址/Add：北京市朝阳区建国路88号"_s, u"电话/Tel：010-62345678"_s}
            << QStringList{u"bgdh=010-62345678"_s, u"dwdz=北京市朝阳区建国路88号"_s};
        // A single letter in front of Chinese text is taken for a misread icon and dropped, for an
        // address and a company alike.
        QTest::newRow("an icon read as a letter, a bracket")
            << QStringList{u"O深圳市福田区深南大道100号"_s, u"Q华夏星科技有限公司"_s,
                           u"(o)13812345678"_s}
            << QStringList{u"dwdz=深圳市福田区深南大道100号"_s, u"dwmc=华夏星科技有限公司"_s,
                           u"yddh=13812345678"_s};
        // The opposite of the Q in the row above: several capitals before the Chinese are part of
        // the name.
        QTest::newRow("a company's Latin name stays")
            << QStringList{u"TCL科技集团股份有限公司"_s}
            << QStringList{u"dwmc=TCL科技集团股份有限公司"_s};
        // Layout: lines that go on, the company by its words, titles whole.
        QTest::newRow("an address on two lines; the building is no company")
            << QStringList{u"55|蓝海投资管理有限公司"_s, u"地址：南京市建邺区江东中路673号"_s,
                           u"世纪商务中心1915室"_s}
            << QStringList{u"dwdz=南京市建邺区江东中路673号世纪商务中心1915室"_s,
                           u"dwmc=蓝海投资管理有限公司"_s};
        // Neither half is a company name by itself: the word that tells, 研究院, stands on the second
        // line. Both halves have the same print height, and the larger line is the name.
        QTest::newRow("a company name broken in two")
            << QStringList{u"40|青岛明德建"_s, u"40|筑设计研究院"_s, u"80|程书敏"_s}
            << QStringList{u"dwmc=青岛明德建筑设计研究院"_s, u"name=程书敏"_s};
        // 邮件 is as short as a name but is a label that lost its value, so it gives nothing.
        QTest::newRow("a title of a profession is whole, a label word no name")
            << QStringList{u"80|曾乐天"_s, u"注册会计师"_s, u"邮件"_s}
            << QStringList{u"name=曾乐天"_s, u"zhic=注册会计师"_s};
        // The web address on the other line shows where the domain starts: info, then o, then
        // dongfangtech.com. The letter just before the domain is the misread @.
        QTest::newRow("an @ read as o, the web domain telling")
            << QStringList{u"E infoodongfangtech.com"_s, u"W dongfangtech.com"_s}
            << QStringList{u"mail=info@dongfangtech.com"_s, u"zhuy=dongfangtech.com"_s};
        // 编码 has lost its first character and is told by its six digits. "Mall 88" resembles a
        // label for mail, but 88 is no mail address and fits nothing else.
        QTest::newRow("a label with a dot, with a letter misread, with its start lost")
            << QStringList{u"QQ.1485763"_s, u"Emall.grxvkn@zhenghe.net.cn"_s, u"编码：210254"_s,
                           u"Fax.0371-21346107"_s, u"Mall 88"_s}
            << QStringList{u"bgcz=0371-21346107"_s, u"mail=grxvkn@zhenghe.net.cn"_s,
                           u"oicq=1485763"_s, u"yzbm=210254"_s};
        // A date is no QQ number, a code in capitals no WeChat ID.
        QTest::newRow("icons before the values, a QQ number and a WeChat ID without labels")
            << QStringList{u"120|吕—"_s,         u"注册会计师"_s, u"Q 152 2990 1427"_s,
                           u"↑ 0591-67672105"_s, u"1247007762"_s, u"hengt-0843"_s,
                           u"Q 210838"_s,        u"ISO9001"_s,    u"20230815"_s}
            << QStringList{u"name=吕一"_s,          u"oicq=1247007762"_s, u"qtqq=hengt-0843"_s,
                           u"yddh=152 2990 1427"_s, u"yzbm=210838"_s,     u"zhic=注册会计师"_s};
        // The blank is closed because the joined domain, hengtonggroup.net, also stands on the
        // card as its web address.
        QTest::newRow("a blank in the domain of a mail address, none after it")
            << QStringList{u"service@heng tonggroup.net"_s, u"hengtonggroup.net"_s}
            << QStringList{u"mail=service@hengtonggroup.net"_s, u"zhuy=hengtonggroup.net"_s};
        QTest::newRow("a mail address and a web address on one line")
            << QStringList{u"li@abc.com www.abc.com"_s}
            << QStringList{u"mail=li@abc.com"_s, u"zhuy=www.abc.com"_s};
        // Bars between a label and its value as OCR reads them.
        QTest::newRow("a bar read as 丨, 1, l, ! or a dash")
            << QStringList{u"电话丨 0311-84100570"_s,
                           u"传真1 0311-85452670"_s,
                           u"邮编 1 264399"_s,
                           u"网址 l www.tianruncn.com"_s,
                           u"地址-烟台市芝罘区南大街157号"_s,
                           u"手机！+86 13319155263"_s,
                           u"QQ1 365506361"_s}
            << QStringList{u"bgcz=0311-85452670"_s,           u"bgdh=0311-84100570"_s,
                           u"dwdz=烟台市芝罘区南大街157号"_s, u"oicq=365506361"_s,
                           u"yddh=+86 13319155263"_s,         u"yzbm=264399"_s,
                           u"zhuy=www.tianruncn.com"_s};
        // A garbled label is accepted only together with a value that fits it: 99 passes for QQ
        // before ten digits, 单编 for 邮编 before six.
        QTest::newRow("garbled labels, told by what they resemble and what follows")
            << QStringList{u"Adaess:兰州市七里河区西津东路138号"_s,
                           u"Facsimil 丨 0851-46622118"_s,
                           u"E-nail:liny06@126.com"_s,
                           u"Mechat ID:lin-322505"_s,
                           u"99:2785758429"_s,
                           u"单编：050783"_s}
            << QStringList{u"bgcz=0851-46622118"_s,  u"dwdz=兰州市七里河区西津东路138号"_s,
                           u"mail=liny06@126.com"_s, u"oicq=2785758429"_s,
                           u"qtqq=lin-322505"_s,     u"yzbm=050783"_s};
        // 址 ends both 地址 and 网址, so the value decides: a web address goes to zhuy and not to dwdz.
        // P is taken for the postcode's label because six digits follow it.
        QTest::newRow("digits read for letters, a label spaced, the end of a label")
            << QStringList{u"Telepb00e:0851-26048244"_s,
                           u"Q Q: 2955766023"_s,
                           u"真：024-37498556"_s,
                           u"址：http://www.jinqiaocn.com"_s,
                           u"P:570528"_s,
                           u"WX: xie1775"_s}
            << QStringList{u"bgcz=024-37498556"_s, u"bgdh=0851-26048244"_s,
                           u"oicq=2955766023"_s,   u"qtqq=xie1775"_s,
                           u"yzbm=570528"_s,       u"zhuy=http://www.jinqiaocn.com"_s};
        // A short label is not guessed from a word one letter away, a garbled label not from
        // a value that does not fit it, and a mail address misread is no web address.
        QTest::newRow("what garbled labels must not take")
            << QStringList{u"Tax: 0755-88881235"_s, u"单编：138 1234 5678"_s,
                           u"邮箱：tianwotlanrun.com"_s, u"E: tian_wotlanrun.com"_s}
            << QStringList{u"bgdh=0755-88881235"_s, u"yddh=138 1234 5678"_s};
        // The card names two people, and only the first name and title are kept. The scheme is put
        // right, htps to https, while the rest of the address stays.
        QTest::newRow("a title beside its English, a company by its word, a scheme misread")
            << QStringList{u"60|钟雅婷 Executive Director/执行董事"_s,
                           u"姚俊杰 Editor-in-Chief /主编"_s, u"青禾证券贵阳营业部"_s,
                           u"网址: htps://hengxintech.net"_s}
            << QStringList{u"dwmc=青禾证券贵阳营业部"_s, u"name=钟雅婷"_s, u"zhic=执行董事"_s,
                           u"zhuy=https://hengxintech.net"_s};
        // The line is still recognised as part of the address, but the misread character is kept
        // as it was read.
        QTest::newRow("an address's second line with its 座 misread")
            << QStringList{u"地址：沈阳市和平区北站路9号"_s, u"国贸中心C店809"_s}
            << QStringList{u"dwdz=沈阳市和平区北站路9号国贸中心C店809"_s};
        // Giving nothing is better here than a guess. The mobile number is told by its own
        // pattern, so the icon before it does no harm.
        QTest::newRow("a pictogram before a lone landline: phone or fax, so neither")
            << QStringList{u"Q 152 8899 8340"_s, u"↑ 0532-71185457"_s}
            << QStringList{u"yddh=152 8899 8340"_s};
        // With two such landlines the order decides again, the upper for bgdh and the lower for
        // bgcz.
        QTest::newRow("two landlines behind pictograms, a + is no pictogram")
            << QStringList{u"↑ 0532-71185457"_s, u"↑ 0532-71185458"_s}
            << QStringList{u"bgcz=0532-71185458"_s, u"bgdh=0532-71185457"_s};
        // The same lone landline, but with a country code instead of an arrow, so it is treated as
        // one without a label.
        QTest::newRow("a + is no pictogram")
            << QStringList{u"+86 20 54420496"_s, u"+86 16686940944"_s}
            << QStringList{u"bgdh=+86 20 54420496"_s, u"yddh=+86 16686940944"_s};
        // The 4 of 486 is a misread plus sign. In 210086 the 86 is the end of a postcode, so the
        // number stays whole and the mobile gets no +86.
        QTest::newRow("+86 read as 486; a postcode before a mobile is not a country code")
            << QStringList{u"Mo6ie:486 15916916831"_s, u"210086 13912345678"_s}
            << QStringList{u"yddh=+86 15916916831"_s, u"yzbm=210086"_s};
        // Again the card's own domain tells the place: xiah, then e, then xinyuantech.com.
        QTest::newRow("an @ read as e or 8; a long garbled label before an address")
            << QStringList{u"xiahexinyuantech.com"_s, u"http://www.xinyuantech.com"_s,
                           u"Adltnas 海口市美兰区海秀中路296号"_s}
            << QStringList{u"dwdz=海口市美兰区海秀中路296号"_s, u"mail=xiah@xinyuantech.com"_s,
                           u"zhuy=http://www.xinyuantech.com"_s};
        // 126.com and sina.cn need no web address on the card to be recognised: liny05, then 8,
        // then 126.com. The second line would give an address too, but the column is filled.
        QTest::newRow("a mail provider's domain after an 8 or a 0")
            << QStringList{u"liny058126.com"_s, u"ahij120sina.cn"_s}
            << QStringList{u"mail=liny05@126.com"_s};
        // The second line of the row above by itself, showing that there it lost only to the
        // first.
        QTest::newRow("a mail provider's domain after a 0, no mail before it")
            << QStringList{u"ahij120sina.cn"_s} << QStringList{u"mail=ahij12@sina.cn"_s};
        // A host before the domain's registered name is the local part of a mail address
        // whose @ was read as a letter: the mail address when the card has none, else nothing.
        QTest::newRow("a mail address with its @ read as o and its label lost")
            << QStringList{u"muong.jodelongtech.net"_s, u"0851-59960691"_s}
            << QStringList{u"bgdh=0851-59960691"_s, u"mail=muong.j@delongtech.net"_s};
        // The host must not slip into zhuy either when the mail column is already filled.
        QTest::newRow("the same beside the card's mail address is nothing")
            << QStringList{u"邮箱：li@abc.com"_s, u"gao.wohuatengcn.com.cn"_s}
            << QStringList{u"mail=li@abc.com"_s};
        // The odd host is left out, and the plain domain after it becomes the web address.
        QTest::newRow("a host with no @ to be found in it is neither")
            << QStringList{u"gao.cnnmatengcn.com.cn"_s, u"tianrun.com.cn"_s}
            << QStringList{u"zhuy=tianrun.com.cn"_s};
        // What stands before www is cut away, including the garbled scheme.
        QTest::newRow("a web address run into its garbled label is no mail address")
            << QStringList{u"webste.http./www.tengtai.com"_s}
            << QStringList{u"zhuy=www.tengtai.com"_s};
        // The label overrules the suspicion that a host is a mail address with its @ misread.
        QTest::newRow("behind a web address's label a host is the web address")
            << QStringList{u"网址：shop.example.com"_s} << QStringList{u"zhuy=shop.example.com"_s};
        // The second line starts with a city of its own, unlike the building names that continue
        // an address in other rows.
        QTest::newRow("a second address is not the first one's continuation")
            << QStringList{u"地址：南京市建邺区河西大街703号"_s, u"宁波市鄞州区天童南路241号"_s}
            << QStringList{u"dwdz=南京市建邺区河西大街703号"_s};
        // The 丨 belongs to neither side. 中机 is no exact label, and the number after it is a mobile
        // by its own pattern.
        QTest::newRow("a bar before the number, an address's label ending in 丨 or cut short")
            << QStringList{u"中机丨18411618030"_s, u"地址丨石家庄市桥西区建设南大街240号"_s}
            << QStringList{u"dwdz=石家庄市桥西区建设南大街240号"_s, u"yddh=18411618030"_s};
        // The counterpart of the 址 before a web address: here the value is a place, even without a
        // house number.
        QTest::newRow("the end of a label told by the value that fits it")
            << QStringList{u"址：北京市海淀区中关村大街"_s}
            << QStringList{u"dwdz=北京市海淀区中关村大街"_s};
        // The blank is put in only before a mobile number, so +865127448537 stays as read. In 031
        // 1 the blank is closed to give 0311, and the extension 977 stays.
        QTest::newRow("the blank after +86 before a mobile, a blank read into an area code")
            << QStringList{u"手机：+8613791003629"_s, u"传真：+865127448537"_s,
                           u"T:031 1-84830652-977"_s}
            << QStringList{u"bgcz=+865127448537"_s, u"bgdh=0311-84830652-977"_s,
                           u"yddh=+86 13791003629"_s};
        // The domain is 16 pixels high where the body print is 30, so it is not trusted as a web
        // address.
        QTest::newRow("a bare domain in small print is a piece of another line")
            << QStringList{u"电话：010-62345678"_s, u"手机：13912345678"_s, u"16|ngcn.com.cn"_s}
            << QStringList{u"bgdh=010-62345678"_s, u"yddh=13912345678"_s};
        // The 1 before 0577 is an opening bracket, as the closing one after it shows. The two
        // hosts behind unread marks give nothing, and the address with www is taken.
        QTest::newRow("a bare domain behind something unread is a misread mail address")
            << QStringList{u"电 gao.cnnmatengcn.com.cn"_s, u"Telephone: 10577)22192185"_s,
                           u"2: dongfangulqinghotech.com.cn"_s, u"→ www.qinghetech.com.cn"_s}
            << QStringList{u"bgdh=(0577)22192185"_s, u"zhuy=www.qinghetech.com.cn"_s};
        // The leading www outweighs the small print that ruled out the bare domain above.
        QTest::newRow("a web address in small print is one")
            << QStringList{u"电话：010-62345678"_s, u"手机：13912345678"_s, u"16|www.ngcn.com.cn"_s}
            << QStringList{u"bgdh=010-62345678"_s, u"yddh=13912345678"_s,
                           u"zhuy=www.ngcn.com.cn"_s};
        // No column may be made from these lines, not even one with an empty value.
        QTest::newRow("a label with nothing after it, and noise")
            << QStringList{u"网址"_s, u"邮箱："_s, u"=I"_s, u"|"_s} << QStringList{};
    }
    // Our own card face: each label far left of its value, two columns, read by Tesseract as
    // lines of their own and in no particular order.
    void labelsStandingApartFindTheirValues() {
        const auto at = [](const QString& text, int x, int y, int width) {
            scan::TextLine line;
            line.text = text;
            line.height = 30;
            line.box = QRect(x, y, width, 30);
            return line;
        };
        // The values come before their labels here, so only the boxes can match them up. Two pairs
        // share the row at y = 100, and each label must take the nearest value to its right. 传呼
        // has nothing to its right and must not reach back for the mobile number at x = 300.
        const QList<scan::TextLine> read = {
            at(u"010-62345679"_s, 1000, 100, 200), at(u"010-62345678"_s, 300, 100, 200),
            at(u"传 真："_s, 800, 100, 90),        at(u"办公电话："_s, 30, 100, 150),
            at(u"移动电话："_s, 30, 160, 150),     at(u"传 呼："_s, 800, 160, 90),
            at(u"13912345678"_s, 300, 160, 200),
        };
        QCOMPARE(
            pairs(scan::assignFields(read)),
            (QStringList{u"bgcz=010-62345679"_s, u"bgdh=010-62345678"_s, u"yddh=13912345678"_s}));
    }

    // Where the lines stand: "x,y,width,height,print height|text", the boxes as the detector
    // gives them.
    void followsTheLayout_data() {
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QStringList>("fields");
        // The boxes overlap by 79 of their 119 pixels, since 601 + 119 = 720 and the second starts
        // at 641. Judged by the boxes they would share a line; the step of 40 pixels against a
        // print height of 37 shows two.
        QTest::newRow("an address on two lines of a card photographed aslant: tall boxes")
            << QStringList{u"312,601,289,119,37|烟台市莱山区南大街185号"_s,
                           u"298,641,292,119,37|东方明珠商务楼1号楼12层"_s}
            << QStringList{u"dwdz=烟台市莱山区南大街185号东方明珠商务楼1号楼12层"_s};
        // The box heights, 118 and 112, say little about the size of the print. Only the print
        // heights, 72 against 40, show the upper line to be the larger.
        QTest::newRow("a name in large print over the company, boxes alike")
            << QStringList{u"338,201,243,118,72|许建华"_s,
                           u"320,292,353,112,40|青禾电子商务有限公司"_s}
            << QStringList{u"dwmc=青禾电子商务有限公司"_s, u"name=许建华"_s};
    }
    void followsTheLayout() {
        QFETCH(QStringList, read);
        QFETCH(QStringList, fields);
        QList<scan::TextLine> card;
        for (const QString& row : read) {
            const QStringList at = row.section(u'|', 0, 0).split(u',');
            scan::TextLine line;
            // Takes everything after the first bar, so the text itself may hold further bars.
            line.text = row.section(u'|', 1);
            line.box = QRect(at[0].toInt(), at[1].toInt(), at[2].toInt(), at[3].toInt());
            line.height = at[4].toInt();
            card << line;
        }
        QCOMPARE(pairs(scan::assignFields(card)), fields);
    }

    // How sure each field is: its line's confidence, half of it for a name found by its
    // place alone; only fields that were found.
    void tellsHowSureEachFieldIs() {
        // One list serves two calls: the first two lines give a name found by its place, the last
        // two a name with a known surname.
        QList<scan::TextLine> read = lines({u"80|乜乜"_s, u"电话：010-62345678"_s, u"80|王伟"_s});
        read[0].confidence = 90;
        read[1].confidence = 70;
        scan::FieldConfidence sure;
        scan::assignFields(read.mid(0, 2), &sure);
        // The name gets half of its line's 90, the phone number the full 70 of its own.
        QCOMPARE(sure, (scan::FieldConfidence{{u"bgdh"_s, 70}, {u"name"_s, 45}}));
        read[2].confidence = 80;
        // The same map is passed again and must be replaced, not added to: later calls expect
        // columns of earlier ones to be gone.
        scan::assignFields(read.mid(1), &sure);
        QCOMPARE(sure, (scan::FieldConfidence{{u"bgdh"_s, 70}, {u"name"_s, 80}}));
        // A field behind a garbled label is less sure than one behind its label.
        read = lines({u"Facsimil:0851-46622118"_s, u"Fax:0851-46622119"_s});
        read[0].confidence = read[1].confidence = 90;
        scan::assignFields(read.mid(0, 1), &sure);
        // Four fifths of the line's confidence: 90 x 0.8 = 72.
        QCOMPARE(sure, (scan::FieldConfidence{{u"bgcz"_s, 72}}));
        scan::assignFields(read.mid(1), &sure);
        QCOMPARE(sure, (scan::FieldConfidence{{u"bgcz"_s, 90}}));
        // An @ put back where a host stood is a guess.
        read = lines({u"muong.jodelongtech.net"_s});
        read[0].confidence = 90;
        scan::assignFields(read, &sure);
        // Seven tenths of the line's confidence: 90 x 0.7 = 63, less than behind a garbled label.
        QCOMPARE(sure, (scan::FieldConfidence{{u"mail"_s, 63}}));
    }

    // A rare character of a place misread, put right by the table of divisions only where
    // what was read is no place at all and the rest agrees.
    void mendsPlaceNames_data() {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("mended");
        // 南京市 has no 建邓区 but has 建邺区, one character away, so the city vouches for the mended
        // district.
        QTest::newRow("the district, by its city")
            << u"地址：南京市建邓区河西大街703号"_s << u"南京市建邺区河西大街703号"_s << true;
        QTest::newRow("the district, with its province")
            << u"江苏省南京市建邓区河西大街703号"_s << u"江苏省南京市建邺区河西大街703号"_s << true;
        // The other way round: the district is read well and leads to its city, 请宁 to 南宁.
        QTest::newRow("the city, by its district")
            << u"请宁市青秀区东葛路213号"_s << u"南宁市青秀区东葛路213号"_s << true;
        // 渝中区 exists, though not in 苏州市. A place that is real is not changed to make the address
        // agree.
        QTest::newRow("a real district of another city stays")
            << u"苏州市渝中区文三路276号"_s << u"苏州市渝中区文三路276号"_s << false;
        // The same misread district as above, but 南京市 does not lie in 浙江省, so there is no
        // agreement to lean on and the text stays.
        QTest::newRow("a province that does not agree")
            << u"浙江省南京市建邓区河西大街703号"_s << u"浙江省南京市建邓区河西大街703号"_s
            << false;
        QTest::newRow("two characters wrong")
            << u"西安市原坪区南二环西段195号"_s << u"西安市原坪区南二环西段195号"_s << false;
    }
    void mendsPlaceNames() {
        QFETCH(QString, read);
        QFETCH(QString, address);
        QFETCH(bool, mended);
        QList<scan::TextLine> card = lines({read});
        card[0].confidence = 90;
        scan::FieldConfidence sure;
        QCOMPARE(scan::assignFields(card, &sure).value(u"dwdz"_s), address);
        // A mended place is a guess, and said to be one.
        QCOMPARE(sure.value(u"dwdz"_s) < 90, mended);
    }

    // Goes through lines() and so sees even spacing and one left edge; cases that depend on the
    // layout belong to followsTheLayout().
    void assigns() {
        QFETCH(QStringList, read);
        QFETCH(QStringList, fields);
        QCOMPARE(pairs(scan::assignFields(lines(read))), fields);
    }
};

QTEST_GUILESS_MAIN(TestFieldAssigner)
#include "tst_fieldassigner.moc"
