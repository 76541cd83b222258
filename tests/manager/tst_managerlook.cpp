// The manager window as the user sees it, light and dark, compared with committed pictures.
// FHL_UPDATE_REFERENCES=1 writes them anew after a deliberate change: look at them first.
#include "TestDatabase.h"
#include "UserFolders.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "data/CardExtras.h"
#include "data/SchemaVersion.h"
#include "engine/widgets/Fonts.h"
#include "manager/ManagerWindow.h"
#include "platform/keys.h"
#include "platform/prompter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The folder is compiled in, so the pictures are found from whatever directory the test runs in.
const QString kReferences = QStringLiteral(FHL_TEST_DATA_DIR "/reference");

// Six cards as people have them, one with tags and further data, one changed once.
struct Desk {
    // Members are built in this order and destroyed in reverse: ctx is made from the four above
    // it, and the window, declared last, goes before all that it uses.
    testsupport::TestDatabase db;
    context::AppState state;
    platform::ScriptedPrompter prompter;
    platform::KeyState keys;
    context::AppContext ctx{db.tx(), state, prompter, keys, u"pb.ini"_s};
    std::unique_ptr<manager::ManagerWindow> w;

    Desk() {
        QString why;
        data::upgradeCardFile(db.tx(), &why);
        // Each row holds name, dwmc, zhic, yddh, bgdh, mail and hyfl in that order, read below as
        // c[0] to c[6]; address and postcode are the same for all.
        const QList<QStringList> cards = {
            {u"王明"_s, u"北京星河电子有限公司"_s, u"总经理"_s, u"13901234567"_s, u"010-62512345"_s,
             u"wangming@xinghe.example"_s, u"电子"_s},
            {u"李红"_s, u"上海东方贸易公司"_s, u"销售经理"_s, u"13801234567"_s, u"021-58881234"_s,
             u"lihong@dongfang.example"_s, u"商业贸易"_s},
            {u"张伟"_s, u"长沙湘江建筑设计院"_s, u"高级工程师"_s, u"13707311234"_s,
             u"0731-88861234"_s, u"zhangwei@xiangjiang.example"_s, u"建筑"_s},
            {u"刘洋"_s, u"重庆山城软件开发公司"_s, u"技术总监"_s, u"13908301234"_s,
             u"023-63801234"_s, u"liuyang@shancheng.example"_s, u"软件"_s},
            {u"陈静"_s, u"广州南方医药有限公司"_s, u"采购部主任"_s, u"13602001234"_s,
             u"020-38881234"_s, u"chenjing@nanfang.example"_s, u"医药"_s},
            {u"曾小梅"_s, u"杭州西湖茶叶有限公司"_s, u"社长"_s, u"13505711234"_s,
             u"0571-87961234"_s, u"zengxm@xihutea.example"_s, u"农业"_s},
        };
        for (int i = 0; i < cards.size(); ++i) {
            const QStringList& c = cards[i];
            // The numbers follow the order of the list: the sixth card, i = 5, becomes 10000006.
            // The statements below name cards by number, so a reordered list would give the
            // changes to other people.
            db.addCard(QString::number(10000001 + i), {{u"name"_s, c[0]},
                                                       {u"dwmc"_s, c[1]},
                                                       {u"zhic"_s, c[2]},
                                                       {u"yddh"_s, c[3]},
                                                       {u"bgdh"_s, c[4]},
                                                       {u"mail"_s, c[5]},
                                                       {u"hyfl"_s, c[6]},
                                                       {u"dwdz"_s, u"中关村南大街99号"_s},
                                                       {u"yzbm"_s, u"100081"_s}});
        }
        // Changes the title from 社长 to 董事长 after the card was added, which is the one change this
        // card has.
        db.exec(u"UPDATE mp SET zhic = '董事长' WHERE code = '10000006'"_s);
        data::CardExtras more;
        more.tags = {u"客户"_s, u"茶"_s};
        more.phones = {{u"home"_s, u"0571-86012233"_s}};
        more.birthday = u"1975-04-18"_s;
        more.note = u"每年春天订龙井"_s;
        db.tx().begin();
        data::writeExtras(db.tx(), u"10000006"_s, more, &why);
        data::CardExtras tag;
        tag.tags = {u"客户"_s};
        data::writeExtras(db.tx(), u"10000002"_s, tag, &why);
        db.tx().commit();
        // Every history row gets the same fixed time, so a time shown from it cannot differ from
        // run to run. This has to follow the last change to the cards.
        db.exec(u"UPDATE mp_history SET changed_at = '2026-12-01 09:30:00'"_s);
        w = std::make_unique<manager::ManagerWindow>(ctx);
        // A fixed size, because pictures of different sizes are never compared pixel by pixel.
        w->resize(1280, 760);
        w->open();
        // Waiting with qWait keeps the event loop running while the cards load; the selection
        // below needs them to be there.
        while (w->loading())
            QTest::qWait(5);
        w->selectCode(u"10000006"_s);
        // The record's layout settles in the event loop, as on screen, however busy the machine.
        for (int i = 0; i < 5; ++i) {
            // Handling one layout request can post another, so this is done five times, with at
            // least 100 ms of event handling in all.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QTest::qWait(20);
        }
    }
};

// Colours written out here rather than taken from the desktop, so the dark picture does not depend
// on the machine's theme.
QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), text(0xe6, 0xe6, 0xe6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    // setColor without a group sets all groups, so the disabled colours have to come after the
    // general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
    return p;
}

// Counts the pixels in which red, green or blue differs by more than 48. A pixel off by 48 in all
// three is not counted, one off by 49 in red alone is. Both pictures must have the same size and a
// 32-bit format, as the loops go by the size of the first and read the lines as QRgb.
int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                          std::abs(qBlue(p[x]) - qBlue(q[x]))}) > 48)
                ++count;
    }
    return count;
}

} // namespace

class TestManagerLook : public QObject {
    Q_OBJECT
private slots:
    // Fixes what would otherwise change the picture: saved window settings, style, font and the
    // blinking cursor. The user folders are set first, because the path of manager.ini is looked
    // up after that. A flash time of 0 stops the blinking, so the moment of the grab does not
    // matter.
    void initTestCase() {
        FHL_REQUIRE_DATABASE();
        testsupport::useOwnUserFolders();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                      u"/manager.ini"_s);
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
        QApplication::setFont(engine::applicationFont());
        QApplication::setCursorFlashTime(0);
    }

    // The row names are also the file names: w_manager_dark is compared with w_manager_dark.png,
    // so a renamed row needs a renamed picture.
    void theWindowLightAndDark_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("w_manager_light") << false;
        QTest::newRow("w_manager_dark") << true;
    }
    void theWindowLightAndDark() {
        QFETCH(bool, dark);
        const QPalette before = QApplication::palette();
        // Set before the window is built, so that it is created and laid out in these colours.
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
        Desk desk;
        const QImage shot = desk.w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Put back before the first check, since a failing QVERIFY returns from the test at once
        // and the next row would start with the wrong palette.
        QApplication::setPalette(before);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const QString file = kReferences + u'/' + name + u".png";
        // Unset, 0 or not a number all give 0 here, and the pictures are compared.
        if (qEnvironmentVariableIntValue("FHL_UPDATE_REFERENCES")) {
            QVERIFY(shot.save(file));
            return;
        }
        const QImage reference = QImage(file).convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!reference.isNull(), qPrintable(file));
        const QString saved = QDir::temp().filePath(u"fhl-reference-"_s + name + u".png");
        // -1 stands for different sizes, which differingPixels() cannot handle, and is also the
        // number the failure message then gives.
        const int differing =
            shot.size() == reference.size() ? differingPixels(shot, reference) : -1;
        // One pixel in ten thousand may differ: at 1280 by 760 that is 972800 / 10000 = 97, so 97
        // pass and 98 fail. The new picture is saved only on failure, to be looked at beside the
        // reference.
        if (differing < 0 || differing > shot.width() * shot.height() / 10000) {
            shot.save(saved);
            QFAIL(
                qPrintable(u"%1: %2 pixels differ from the reference; this one is in %3"_s.arg(name)
                               .arg(differing)
                               .arg(saved)));
        }
    }
};

QTEST_MAIN(TestManagerLook)
#include "tst_managerlook.moc"
