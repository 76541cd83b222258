// The layouts as the user sees them, compared with committed pictures: a changed coordinate,
// font or label shows as a changed picture. FHL_UPDATE_REFERENCES=1 writes the pictures
// anew, for a deliberate change of layout; look at them before committing.
#include "TestDatabase.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "editor/CardEditor.h"
#include "engine/widgets/Fonts.h"
#include "engine/widgets/FreeFormView.h"
#include "help/HelpWindow.h"
#include "platform/keys.h"
#include "platform/prompter.h"
#include "platform/widgets/QtPrompter.h"
#include "search/IndustrySearchDialog.h"
#include "search/SearchDialog.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Fixed when the test is compiled, so the pictures are found, and rewritten, in the same folder
// whatever the working directory is.
const QString kReferences = QStringLiteral(FHL_TEST_DATA_DIR "/reference");

// A card with every field filled: a company name of two lines, wrapped business scope.
const QList<QPair<QString, QString>> kCard = {
    {u"dwmc"_s, u"杭州云栖信息技术有限公司驻上海办事处暨华东区销售服务中心"_s},
    {u"name"_s, u"陈晓东"_s},
    {u"zhic"_s, u"技术总监"_s},
    {u"dwdz"_s, u"浙江省杭州市西湖区文三路478号华星大厦12楼"_s},
    {u"bgdh"_s, u"0571-88231456"_s},
    {u"bgcz"_s, u"0571-88231457"_s},
    {u"yddh"_s, u"13905718826"_s},
    {u"chuj"_s, u"126-5566123"_s},
    {u"yzbm"_s, u"310012"_s},
    {u"mail"_s, u"chenxd@yunqi.example.cn"_s},
    {u"oicq"_s, u"80012345"_s},
    {u"zhuy"_s, u"www.yunqi.example.cn"_s},
    {u"khyh"_s, u"中国工商银行杭州文三路支行"_s},
    {u"yhzh"_s, u"1202021309900123456"_s},
    {u"jyfw"_s, u"计算机软硬件开发、系统集成、技术咨询与服务；网络工程设计与施工；"
                u"电子产品、办公设备的销售与维修。"_s},
    {u"zycp"_s, u"云栖财务管理系统、云栖进销存软件、企业网站建设。"_s},
    {u"hyfl"_s, u"计算机"_s},
    {u"dwpy"_s, u"hzyqxxjsyxgs"_s},
    {u"xmpy"_s, u"cxd"_s},
    {u"xsbh"_s, u"7"_s},
    {u"jtdh"_s, u"0571-86012233"_s},
    {u"qtdh"_s, u"0571-88231400"_s},
    {u"qtqq"_s, u"MSN chenxd"_s},
};

// A main window over a database of its own that holds one card. The order of the members matters:
// ctx is built from the ones above it, and main, declared last, is destroyed first, while the
// context and the database still exist.
struct Desk {
    testsupport::TestDatabase db;
    context::AppState state;
    platform::ScriptedPrompter prompter;
    platform::KeyState keys;
    context::AppContext ctx{db.tx(), state, prompter, keys, u"pb.ini"_s};
    std::unique_ptr<shell::MainWindow> main;

    Desk() {
        // The card and its industry are stored before the window is built and opened, so they are
        // there for whatever it reads on the way. The code 10000001 is the one cardFaces() asks
        // for.
        db.addCard(u"10000001"_s, kCard);
        db.exec(u"INSERT INTO hy (hymc) VALUES ('计算机')"_s);
        main = std::make_unique<shell::MainWindow>(ctx, [](const QString&) {});
        main->show();
        main->open();
    }
};

// Pixels that differ by more than a shade; a few may, for rounding in the rasteriser.
int differingPixels(const QImage& a, const QImage& b) {
    // Both images must have the same size and 32 bits a pixel: the rows of b are read within the
    // bounds of a, and the bytes are taken as QRgb. compareWithReference() converts both and
    // compares their sizes before it calls this.
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d =
                std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                          std::abs(qBlue(p[x]) - qBlue(q[x]))});
            // The largest difference of the three channels decides. Red 200 against 150, with
            // green and blue equal, gives 50 and counts; a difference of exactly 48 does not.
            if (d > 48)
                ++count;
        }
    }
    return count;
}

// QVERIFY and QFAIL leave only this function. The failure is recorded, but the calling test goes
// on, so the clean-up after the call in popupMenu() and companySearchDialog() still runs.
void compareWithReference(const QImage& shot, const QString& name) {
    QVERIFY(!shot.isNull());
    const QImage actual = shot.convertToFormat(QImage::Format_RGB32);
    const QString file = kReferences + u'/' + name + u".png";
    // Unset, 0 or text that is no number all mean comparing. In writing mode nothing is compared,
    // so the test passes once the picture is saved.
    if (qEnvironmentVariableIntValue("FHL_UPDATE_REFERENCES")) {
        QVERIFY(QDir().mkpath(kReferences));
        QVERIFY(actual.save(file));
        return;
    }
    const QImage reference = QImage(file).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!reference.isNull(), qPrintable(u"no reference picture "_s + file));
    const QString saved = QDir::temp().filePath(u"fhl-reference-"_s + name + u".png");
    // Has to come before the pixels are counted, as QFAIL returns here and differingPixels()
    // relies on equal sizes. The picture is saved first so that the message can name a file to
    // look at.
    if (actual.size() != reference.size()) {
        actual.save(saved);
        QFAIL(qPrintable(u"%1: %2x%3, the reference is %4x%5 (this one is in %6)"_s.arg(name)
                             .arg(actual.width())
                             .arg(actual.height())
                             .arg(reference.width())
                             .arg(reference.height())
                             .arg(saved)));
    }
    const int differing = differingPixels(actual, reference);
    // Whole-number division: 800 by 600 allows 480000 / 10000 = 48 pixels, while a picture of
    // fewer than 10000 pixels allows none.
    const int allowed = actual.width() * actual.height() / 10000; // 0.01 %
    if (differing > allowed) {
        actual.save(saved);
        QFAIL(qPrintable(
            u"%1: %2 pixels differ from the reference, %3 may (this one is in %4)"_s.arg(name)
                .arg(differing)
                .arg(allowed)
                .arg(saved)));
    }
}

} // namespace

// Each test, and each row of cardFaces(), builds a new Desk, so no window or changed row of one
// picture can show up in the next.
class TestReferenceImages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Set before the first window is built, so that the text in the pictures does not depend
        // on the default font of the desktop.
        QApplication::setFont(engine::applicationFont());
        QApplication::setCursorFlashTime(0); // a text cursor that does not blink away
    }

    void cardFaces_data() {
        QTest::addColumn<QString>("face");
        QTest::newRow("front") << u"dw_mp_z"_s;
        QTest::newRow("back") << u"dw_mp_f"_s;
        QTest::newRow("by company") << u"dw_mp_z_2"_s;
    }
    void cardFaces() {
        QFETCH(QString, face);
        Desk desk;
        // The arguments differ by face: the back takes the code of the card, the front nothing,
        // and the view by company a pattern that the company name in kCard matches.
        QVERIFY(desk.main->showCards(face, face == u"dw_mp_f"   ? QVariantList{u"10000001"_s}
                                           : face == u"dw_mp_z" ? QVariantList{}
                                                                : QVariantList{u"%云栖%"_s}));
        QCOMPARE(desk.main->cards().rowCount(), 1);
        compareWithReference(desk.main->cardView()->renderRow(1), face);
    }

    void mainWindow() {
        Desk desk;
        compareWithReference(desk.main->grab().toImage(), u"w_main"_s);
    }

    // The popup's captions with their keys in a column.
    void popupMenu() {
        Desk desk;
        QMenu* menu = desk.main->makePopupMenu();
        menu->adjustSize();
        compareWithReference(menu->grab().toImage(), u"m_mem"_s);
        // Deleting the parent deletes the menu with it, as a QObject owns its children.
        delete menu->parent();
    }

    void companySearchDialog() {
        Desk desk;
        // The QPointer turns null if the dialog is destroyed before the end of the test, and
        // deleting null does nothing.
        QPointer<search::SearchDialog> d =
            new search::SearchDialog(*search::searchKind(u"w_cx_2"), *desk.main);
        d->open();
        compareWithReference(d->grab().toImage(), u"w_cx_2"_s);
        delete d;
    }

    // FHL_SHOTS=folder, under a real X server (xvfb-run, QT_QPA_PLATFORM=xcb): pictures of
    // the screen with the popup menu, a message box and the editor, to look at.
    void screenshots() {
        const QString dir = qEnvironmentVariable("FHL_SHOTS");
        if (dir.isEmpty())
            QSKIP("FHL_SHOTS not set");
        QVERIFY(QDir().mkpath(dir));
        const auto screen = [&](const QString& name) {
            // The wait keeps the event loop running, so that a window just opened is painted
            // before the whole screen is grabbed.
            QTest::qWait(300);
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + u'/' + name));
        };
        Desk desk;
        QMenu* menu = desk.main->makePopupMenu();
        menu->popup(desk.main->mapToGlobal(QPoint(200, 120)));
        screen(u"popup.png"_s);
        menu->close();
        delete menu->parent();

        platform::QtPrompter prompter;
        // Started before message() is called, so that it fires while the box waits for an answer:
        // it takes the picture and then closes the box, which lets the test go on.
        QTimer::singleShot(600, [&] {
            screen(u"message.png"_s);
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        static_cast<platform::Prompter&>(prompter).message(
            u"提示"_s, u"是否保存对名片的修改？ Save cards.dbf?"_s, platform::Icon::Question,
            platform::Buttons::YesNoCancel);

        editor::CardEditor editor(desk.ctx, [] {});
        editor.open();
        screen(u"editor.png"_s);
        editor.close();

        QPointer<search::IndustrySearchDialog> industry =
            new search::IndustrySearchDialog(*desk.main);
        industry->open();
        industry->findChild<QComboBox*>(u"ddlb_1"_s)->showPopup();
        screen(u"industry.png"_s);
        delete industry;

        // The help text is the working folder's readme.txt.
        auto* help = new help::HelpWindow(desk.ctx);
        help->open();
        screen(u"help.png"_s);
        help->close();
    }

    void cardEditor() {
        Desk desk;
        editor::CardEditor editor(desk.ctx, [] {});
        editor.open();
        // Lets the events still pending after open() be handled before the picture is taken.
        QTest::qWait(20);
        compareWithReference(editor.grab().toImage(), u"w_edit"_s);
    }
};

QTEST_MAIN(TestReferenceImages)
#include "tst_referenceimages.moc"
