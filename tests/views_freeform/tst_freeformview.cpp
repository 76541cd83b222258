#include "data/CardFaces.h"
#include "engine/DataStore.h"
#include "engine/widgets/FreeFormView.h"
#include "platform/environment.h"

#include "TestDatabase.h"

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using engine::DataStore;
using engine::FreeFormView;
using testsupport::TestDatabase;
namespace units = platform::units;

namespace {

using Values = QList<QPair<QString, QString>>;

// A card as people fill it in.
Values sampleCard() {
    return {{u"dwmc"_qs, u"杭州云栖信息技术有限公司"_qs},
            {u"name"_qs, u"陈晓东"_qs},
            {u"zhic"_qs, u"技术总监"_qs},
            {u"dwdz"_qs, u"浙江省杭州市西湖区文三路 478 号华星大厦 12 楼"_qs},
            {u"bgdh"_qs, u"0571-88231456"_qs},
            {u"bgcz"_qs, u"0571-88231457"_qs},
            {u"yddh"_qs, u"13905718826"_qs},
            {u"chuj"_qs, u"126-5566123"_qs},
            {u"yzbm"_qs, u"310012"_qs},
            {u"mail"_qs, u"chenxd@yunqi-info.example.cn"_qs},
            {u"oicq"_qs, u"80012345"_qs},
            {u"zhuy"_qs, u"www.yunqi-info.example.cn"_qs},
            {u"khyh"_qs, u"中国工商银行杭州文三路支行"_qs},
            {u"yhzh"_qs, u"1202021309900123456"_qs},
            {u"jyfw"_qs, u"计算机软硬件开发、系统集成、技术咨询与服务；网络工程设计与施工；"
                         u"电子产品、办公设备的销售与维修。"_qs},
            {u"zycp"_qs, u"云栖财务管理系统、云栖进销存软件、企业网站建设、机房布线工程。"_qs},
            {u"hyfl"_qs, u"计算机"_qs},
            {u"jtdh"_qs, u"0571-86012233"_qs},
            {u"qtdh"_qs, u"0571-88231400"_qs},
            {u"qtqq"_qs, u"MSN chenxd"_qs}};
}

Values without(Values values, QStringView column) {
    values.removeIf([&](const auto& v) { return v.first == column; });
    return values;
}

Values with(Values values, const QString& column, const QString& value) {
    values = without(values, column);
    values.append({column, value});
    return values;
}

// The card file and the store of one view over it.
struct Cards {
    TestDatabase db;
    DataStore store;

    Cards(QStringView view, const QList<Values>& cards) {
        for (qsizetype i = 0; i < cards.size(); ++i)
            addOk &= db.addCard(QStringLiteral("%1").arg(i + 1, 8, 10, QLatin1Char('0')), cards[i]);
        store.setDefinition(&data::cardFace(view));
        store.setTransaction(&db.tx());
        const QVariantList arguments =
            view == u"dw_mp_z" ? QVariantList{} : QVariantList{QStringLiteral("%")};
        if (view == u"dw_mp_f")
            rows = store.retrieve({QStringLiteral("00000001")});
        else
            rows = store.retrieve(arguments);
    }
    bool addOk = true;
    int rows = -1;
};

QImage renderCard(QStringView view, const Values& card) {
    Cards cards(view, {card});
    if (!cards.addOk || cards.rows != 1)
        return {};
    FreeFormView v;
    v.setStore(&cards.store);
    return v.renderRow(1);
}

bool inked(QRgb pixel) {
    return qGray(pixel) < 200;
}

// The pixels in which two renderings of one layout differ.
QRect differenceBounds(const QImage& a, const QImage& b) {
    QRect bounds;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

QRect pixelBox(const engine::LayoutObject& o) {
    // A pixel of slack for antialiasing at the box's edges.
    return QRect(units::toPixelsX(o.x) - 1, units::toPixelsY(o.y) - 1,
                 units::toPixelsX(o.width) + 2, units::toPixelsY(o.height) + 2);
}

// Runs of inked pixel rows inside a box: the text lines drawn there.
int inkedLines(const QImage& image, const QRect& box) {
    int lines = 0;
    bool inLine = false;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        bool any = false;
        for (int x = box.left(); x <= box.right() && !any; ++x)
            any = inked(image.pixel(x, y));
        if (any && !inLine)
            ++lines;
        inLine = any;
    }
    return lines;
}

QString pdfPageText(const QString& file, int page) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
             QString::number(page), file, QStringLiteral("-")});
    p.waitForFinished(30000);
    // Noto's glyphs shared with the Kangxi radicals come back as those (⽅ for 方) from Qt's
    // PDF text map; compatibility folding gives the text as drawn. (A few, such as 食 as ⻝,
    // it cannot give back: the names printed below avoid them.)
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// A parent that records the presses its child let through.
class Behind : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

class TestFreeFormView : public QObject {
    Q_OBJECT
private slots:
    void frontFaceEndsAtItsBand();
    void searchViewDrawsWebsiteRow();
    void longTextsWrapInsideTheirBoxes_data();
    void longTextsWrapInsideTheirBoxes();
    void currentRowIsAtTheTop();
    void followsItemChanges();
    void printsWholeBandsPerPage();
    void aKaiNamePrintsBoldAndReadsOnce();
    void rightPressOpensMenuOtherPressesGoThrough();
    void screenshots();
};

void TestFreeFormView::frontFaceEndsAtItsBand() {
    Cards cards(u"dw_mp_z", {sampleCard()});
    QCOMPARE(cards.rows, 1);
    FreeFormView view;
    view.setStore(&cards.store);
    QCOMPARE(view.bandSize().height(), units::toPixelsYF(1240));

    // On a canvas twice the band's height nothing may show below the band, though the layout
    // holds the website and e-mail row there.
    const int band = units::toPixelsY(1240);
    QImage canvas(view.renderRow(1).width(), 2 * band, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        view.paintRow(painter, 1, QPointF(0, 0));
    }
    for (int y = band; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x)
            QVERIFY2(canvas.pixel(x, y) == qRgb(255, 255, 255),
                     qPrintable(u"ink at y %1"_qs.arg(y)));
    }
    QVERIFY(inkedLines(canvas, QRect(0, 0, canvas.width(), band)) > 5);
}

void TestFreeFormView::searchViewDrawsWebsiteRow() {
    const Values card = sampleCard();
    const Values noSite = without(without(card, u"zhuy"), u"mail");
    const engine::ViewDefinition& search = data::cardFace(u"dw_mp_z_2");
    const QImage full = renderCard(u"dw_mp_z_2", card);
    const QImage bare = renderCard(u"dw_mp_z_2", noSite);
    QVERIFY(!full.isNull());
    QCOMPARE(full.height(), units::toPixelsY(1356));
    const QRect changed = differenceBounds(full, bare);
    QVERIFY(!changed.isEmpty());
    QVERIFY(pixelBox(*search.object(u"zhuy"))
                .united(pixelBox(*search.object(u"mail")))
                .contains(changed));

    // The front face of the same cards does not tell them apart.
    QVERIFY(
        differenceBounds(renderCard(u"dw_mp_z", card), renderCard(u"dw_mp_z", noSite)).isEmpty());
}

void TestFreeFormView::longTextsWrapInsideTheirBoxes_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minLines");
    const QString front = u"dw_mp_z"_qs;
    QTest::newRow("short company name")
        << front << u"dwmc"_qs << u"杭州云栖信息技术有限公司"_qs << 1;
    QTest::newRow("long company name")
        << front << u"dwmc"_qs << u"中国杭州西湖区文三路云栖信息技术有限公司驻上海办事处"_qs << 2;
    // 40 hanzi, the column's full width: more than the box holds, cut at its bottom.
    QTest::newRow("company name of full width")
        << front << u"dwmc"_qs << QString(40, QChar(u'鑫')) << 2;
    QTest::newRow("Latin company name")
        << front << u"dwmc"_qs
        << u"Hangzhou Yunqi Information Technology Company Limited Shanghai Office"_qs << 2;
    // No break opportunity at all: still broken inside the box, not run out of it.
    QTest::newRow("no break opportunity") << front << u"dwmc"_qs << QString(60, QChar(u'W')) << 2;
    const QString back = u"dw_mp_f"_qs;
    const QString scope =
        u"计算机软硬件开发、销售；网络工程设计与施工；电子产品、通讯器材、办公设备的批发零售"
        u"及技术咨询服务；经济信息咨询"_qs;
    QTest::newRow("long business scope") << back << u"jyfw"_qs << scope << 2;
    QTest::newRow("long products") << back << u"zycp"_qs << scope << 2;
}

void TestFreeFormView::longTextsWrapInsideTheirBoxes() {
    QFETCH(QString, view);
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(int, minLines);
    const QRect box = pixelBox(*data::cardFace(view).object(column));
    const QImage none = renderCard(view, without(sampleCard(), column));
    const QImage image = renderCard(view, with(sampleCard(), column, text));
    QVERIFY(!image.isNull());
    QVERIFY(box.contains(differenceBounds(image, none)));
    QVERIFY2(inkedLines(image, box) >= minLines,
             qPrintable(QString::number(inkedLines(image, box))));
}

void TestFreeFormView::currentRowIsAtTheTop() {
    Cards cards(u"dw_mp_z", {with(sampleCard(), u"dwmc"_qs, u"第一张"_qs),
                             with(sampleCard(), u"dwmc"_qs, u"第二张"_qs),
                             with(sampleCard(), u"dwmc"_qs, u"第三张"_qs)});
    QCOMPARE(cards.rows, 3);
    FreeFormView view;
    view.setStore(&cards.store);
    view.resize(view.sizeHint());
    const QImage first = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(first, view.renderRow(1).convertToFormat(QImage::Format_RGB32));
    QVERIFY(cards.store.setRow(3));
    const QImage third = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(third, view.renderRow(3).convertToFormat(QImage::Format_RGB32));
    QVERIFY(first != third);

    // Taller than a band: the next row below, and plain background after the last.
    const int band = view.sizeHint().height();
    QVERIFY(cards.store.setRow(2));
    view.resize(view.sizeHint().width(), 3 * band);
    const QImage tall = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(tall.copy(0, band, tall.width(), band),
             view.renderRow(3).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(inkedLines(tall, QRect(0, 2 * band, tall.width(), band)), 0);
}

void TestFreeFormView::followsItemChanges() {
    Cards cards(u"dw_mp_z", {sampleCard()});
    FreeFormView view;
    view.setStore(&cards.store);
    view.resize(view.sizeHint());
    const QImage before = view.renderRow(1);
    QVERIFY(cards.store.setItem(1, u"name", QStringLiteral("林")));
    QVERIFY(view.renderRow(1) != before);
    // A store that goes away leaves an empty view, not a dangling pointer.
    {
        DataStore gone;
        view.setStore(&gone);
    }
    QCOMPARE(view.store(), nullptr);
    QVERIFY(view.renderRow(1).isNull());
}

void TestFreeFormView::printsWholeBandsPerPage() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<Values> list;
    const QStringList companies = {u"甲方建筑工程公司"_qs, u"乙方机械有限公司"_qs,
                                   u"丙方电子科技公司"_qs, u"丁方服装贸易公司"_qs};
    for (qsizetype i = 0; i < companies.size(); ++i) {
        Values card = with(sampleCard(), u"dwmc"_qs, companies[i]);
        // The lowest row of the band, so a band cut at a page's end would show. (Digits right
        // after Latin letters come out of Qt's PDF without their text, so a Chinese mark.)
        card = with(card, u"qtqq"_qs, u"号%1"_qs.arg(700 + i));
        list.append(card);
    }
    Cards cards(u"dw_mp_z", list);
    QCOMPARE(cards.rows, 4);
    FreeFormView view;
    view.setStore(&cards.store);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    const QString file = dir.filePath(QStringLiteral("cards.pdf"));
    printer.setOutputFileName(file);
    // A front face is 1240 units, 3.2 inches: three fit A4's 11.7 inches within the margins.
    QCOMPARE(view.bandsPerPage(&printer), 3);
    QVERIFY(view.print(&printer));

    QVERIFY(!pdfPageText(file, 1).isEmpty());
    QVERIFY(pdfPageText(file, 3).isEmpty());
    const QString page1 = pdfPageText(file, 1).remove(u' ');
    const QString page2 = pdfPageText(file, 2).remove(u' ');
    for (int i = 0; i < 4; ++i) {
        const QString& page = i < 3 ? page1 : page2;
        const QString& other = i < 3 ? page2 : page1;
        QVERIFY2(page.contains(companies[i]), qPrintable(companies[i]));
        QVERIFY2(page.contains(u"号%1"_qs.arg(700 + i)), qPrintable(companies[i]));
        QVERIFY(!other.contains(companies[i]));
    }

    // No rows: nothing to print.
    cards.store.reset();
    QVERIFY(!view.print(&printer));
}

// Dark pixels of a PDF's first page, as poppler draws it.
int darkPixels(const QString& pdf) {
    const QString stem = pdf + u"-page"_qs;
    QProcess p;
    p.start(u"pdftoppm"_qs, {u"-gray"_qs, u"-r"_qs, u"100"_qs, u"-f"_qs, u"1"_qs, u"-l"_qs, u"1"_qs,
                             u"-singlefile"_qs, pdf, stem});
    p.waitForFinished(30000);
    const QImage page(stem + u".pgm"_qs);
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    return page.isNull() ? -1 : dark;
}

// The person's name is bold Kai, a face with no bold of its own: Qt thickens it on screen but
// not in a PDF, so the print strikes it twice, and a PDF reader still reads it once.
void TestFreeFormView::aKaiNamePrintsBoldAndReadsOnce() {
    if (QStandardPaths::findExecutable(u"pdftoppm"_qs).isEmpty())
        QSKIP("pdftoppm is not installed");
    QTemporaryDir dir;
    Cards cards(u"dw_mp_z", {sampleCard()});
    engine::ViewDefinition regular = data::cardFace(u"dw_mp_z");
    for (engine::LayoutObject& o : regular.objects) {
        if (o.name == u"name")
            o.font.weight = 400;
    }
    DataStore regularStore;
    regularStore.setDefinition(&regular);
    regularStore.setTransaction(&cards.db.tx());
    QCOMPARE(regularStore.retrieve(), 1);

    const auto print = [&](DataStore& store, const QString& name) {
        FreeFormView view;
        view.setStore(&store);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(name));
        return view.print(&printer) ? dir.filePath(name) : QString();
    };
    const QString bold = print(cards.store, u"bold.pdf"_qs);
    const QString plain = print(regularStore, u"regular.pdf"_qs);
    QVERIFY(!bold.isEmpty() && !plain.isEmpty());
    QCOMPARE(pdfPageText(bold, 1).count(u"陈晓东"_qs), 1);
    const int boldInk = darkPixels(bold);
    const int plainInk = darkPixels(plain);
    QVERIFY(plainInk > 0);
    // Struck twice, the bold name adds about 8 % to the page's ink; as Qt alone prints it,
    // under 4 %.
    QVERIFY2(boldInk > plainInk * 106 / 100, qPrintable(u"%1 / %2"_qs.arg(boldInk).arg(plainInk)));
}

void TestFreeFormView::rightPressOpensMenuOtherPressesGoThrough() {
    Cards cards(u"dw_mp_z", {sampleCard()});
    Behind behind;
    auto* view = new FreeFormView(&behind);
    view->setStore(&cards.store);
    view->resize(view->sizeHint());
    behind.resize(view->size());
    behind.show();
    QVERIFY(QTest::qWaitForWindowExposed(&behind));
    QSignalSpy spy(view, &FreeFormView::rightClicked);

    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(behind.presses, 1);
    QCOMPARE(spy.count(), 0);

    QTest::mousePress(view, Qt::RightButton, {}, QPoint(60, 40));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toPoint(), view->mapToGlobal(QPoint(60, 40)));
    QCOMPARE(behind.presses, 1);
}

// FHL_SHOTS=/tmp/shots writes pictures of the faces, to look at.
void TestFreeFormView::screenshots() {
    const QString dir = qEnvironmentVariable("FHL_SHOTS");
    if (dir.isEmpty())
        QSKIP("FHL_SHOTS not set");
    QVERIFY(QDir().mkpath(dir));
    for (const QString& view : {u"dw_mp_z"_qs, u"dw_mp_f"_qs, u"dw_mp_z_4"_qs}) {
        const QImage image = renderCard(view, sampleCard());
        QVERIFY(!image.isNull());
        QVERIFY(image.save(dir + u'/' + view + u".png"));
    }
    const QImage longName =
        renderCard(u"dw_mp_z", with(sampleCard(), u"dwmc"_qs,
                                    u"中国杭州西湖区文三路云栖信息技术有限公司驻上海办事处"_qs));
    QVERIFY(longName.save(dir + u"/dw_mp_z_long.png"));

    Cards cards(u"dw_mp_z", {sampleCard(), sampleCard(), sampleCard(), sampleCard()});
    FreeFormView view;
    view.setStore(&cards.store);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(dir + u"/cards.pdf");
    QVERIFY(view.print(&printer));
}

QTEST_MAIN(TestFreeFormView)
#include "tst_freeformview.moc"
