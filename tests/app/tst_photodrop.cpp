#include "TestDatabase.h"

#include "app/Windows.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "editor/CardEditor.h"
#include "engine/DataStore.h"
#include "exchange/ExchangeWindow.h"
#include "platform/keys.h"
#include "platform/prompter.h"
#include "scan/Photo.h"
#include "shell/FileDrop.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <opencv2/imgcodecs.hpp>

using namespace Qt::StringLiterals;

namespace {

const QString kPhotos = QStringLiteral(FHL_TEST_DATA_DIR "/scan/");

// The main window on a card file of one card, its drops wired as the program wires them.
struct Desk {
    testsupport::TestDatabase db;
    context::AppState state;
    platform::ScriptedPrompter prompter;
    platform::KeyState keys;
    context::AppContext ctx{db.tx(), state, prompter, keys, u"pb.ini"_s};
    std::unique_ptr<shell::MainWindow> w;

    Desk() {
        db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京饭店"_s}});
        // The pinyin of the characters of the photos' names and companies.
        const QString wanted = u"叶萍兰天津瑞丰律师事务所武明"_s;
        QFile file(QStringLiteral(FHL_SOURCE_DIR "/db/pyb.tsv"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QStringList p = QString::fromUtf8(line).split(u'\t');
                if (p.size() == 3 && wanted.contains(p[1]))
                    db.exec(u"INSERT INTO pyb VALUES ('" + p[0] + u"', '" + p[1] + u"', '" + p[2] +
                            u"')");
            }
        }
        w = std::make_unique<shell::MainWindow>(ctx, [](const QString&) {});
        w->setFileOpener([this](const QString& name, const QStringList& files) {
            return app::openWindowWithFiles(*w, name, files);
        });
        w->show();
        w->open();
    }
    // A drag of the files over the window and their drop; whether the window took them.
    bool drop(const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        const QPoint at = w->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &dropped);
        return dropped.isAccepted();
    }
    editor::CardEditor* editor() { return w->findChild<editor::CardEditor*>(u"w_edit"_s); }
    int storedCards() { return int(db.column(u"SELECT code FROM mp"_s).size()); }
};

} // namespace

class TestPhotoDrop : public QObject {
    Q_OBJECT
private slots:
    void aDroppedPhotoOpensTheEditorWithANewCardPendingUntilSaved() {
        Desk d;
        QVERIFY(d.drop({kPhotos + u"card12.jpg"_s}));
        editor::CardEditor* e = d.editor();
        QVERIFY(e);
        QVERIFY(e->isVisible());
        engine::DataStore& cards = e->cards();
        const int row = cards.currentRow();
        QCOMPARE(cards.rowCount(), 2);
        QCOMPARE(cards.itemString(row, u"code"), u"10000002"_s);
        QCOMPARE(cards.itemString(row, u"name"), u"叶萍兰"_s);
        QCOMPARE(cards.itemString(row, u"dwmc"), u"天津瑞丰律师事务所"_s);
        QCOMPARE(cards.itemString(row, u"yddh"), u"+86 19814438596"_s);
        QCOMPARE(cards.itemString(row, u"xmpy"), u"ypl"_s);
        QCOMPARE(cards.itemString(row, u"dwpy"), u"tjrflssws"_s);
        // A photo has no stroke count; the surname's lets the stroke search find the card,
        // as for a photo read by the tool or the manager window.
        QCOMPARE(cards.itemString(row, u"xsbh"), u"5"_s);
        QCOMPARE(d.storedCards(), 1);
        QVERIFY(d.prompter.shown.isEmpty());
        if (const QByteArray dir = qgetenv("FHL_SCREENSHOT_DIR"); !dir.isEmpty())
            e->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"photo-drop-editor.png"_s));
        QTest::mouseClick(e->findChild<QWidget*>(u"cb_5"_s), Qt::LeftButton);
        QCOMPARE(d.storedCards(), 2);
    }

    // Several photos are several new cards in one editor; one that cannot be read is told
    // by its name and the others still come.
    void photosDroppedTogetherAreNewCardsTogether() {
        Desk d;
        QVERIFY(
            d.drop({kPhotos + u"card06.jpg"_s, u"/nowhere/lost.png"_s, kPhotos + u"card12.jpg"_s}));
        editor::CardEditor* e = d.editor();
        QVERIFY(e);
        engine::DataStore& cards = e->cards();
        QCOMPARE(cards.rowCount(), 3);
        QCOMPARE(cards.itemString(cards.currentRow(), u"name"), u"武明"_s);
        QCOMPARE(cards.itemString(cards.currentRow(), u"code"), u"10000002"_s);
        QCOMPARE(cards.itemString(3, u"name"), u"叶萍兰"_s);
        QCOMPARE(cards.itemString(3, u"code"), u"10000003"_s);
        QCOMPARE(d.prompter.shown.size(), 1);
        QCOMPARE(d.prompter.shown[0].details, u"lost.png"_s);
        QCOMPARE(d.storedCards(), 1);
    }

    // The drop (and the desktop entry with it) claims the photos the reader reads.
    void theDropTakesThePhotosTheReaderReads() {
        QCOMPARE(shell::photoSuffixes(), scan::photoSuffixes());
    }

    // The same photo as a scanner or a phone may save it.
    void photosOfEveryKindTheDesktopHandsOver_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"card.bmp", "card.tif", "card.TIFF", "card.webp"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void photosOfEveryKindTheDesktopHandsOver() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const cv::Mat photo = cv::imread(QString(kPhotos + u"card12.jpg"_s).toStdString());
        QVERIFY(!photo.empty());
        const QString path = dir.filePath(name);
        std::vector<uchar> bytes;
        QVERIFY(cv::imencode(QString(u'.' + QFileInfo(name).suffix().toLower()).toStdString(),
                             photo, bytes));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        file.close();
        Desk d;
        QVERIFY(d.drop({path}));
        QVERIFY2(d.prompter.shown.isEmpty(), qPrintable(d.prompter.texts().join(u'\n')));
        QVERIFY(d.editor());
        engine::DataStore& cards = d.editor()->cards();
        QCOMPARE(cards.itemString(cards.currentRow(), u"name"), u"叶萍兰"_s);
    }

    // The import and the editor each give new cards the next free number: the window for the
    // second kind of file opens only when the first is closed, and numbers on from its save.
    void aCardFileAndAPhotoTogetherOpenOneWindowAtATime_data() {
        QTest::addColumn<bool>("photoFirst");
        QTest::newRow("card file first") << false;
        QTest::newRow("photo first") << true;
    }
    void aCardFileAndAPhotoTogetherOpenOneWindowAtATime() {
        QFETCH(bool, photoFirst);
        Desk d;
        QTemporaryDir dir;
        QFile vcf(dir.filePath(u"phone.vcf"_s));
        QVERIFY(vcf.open(QIODevice::WriteOnly));
        vcf.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + u"李四"_s.toUtf8() + "\r\nEND:VCARD\r\n");
        vcf.close();
        const QString photo = kPhotos + u"card12.jpg"_s;
        QVERIFY(d.drop(photoFirst ? QStringList{photo, vcf.fileName()}
                                  : QStringList{vcf.fileName(), photo}));
        auto import = [&] { return d.w->findChild<exchange::ExchangeWindow*>(); };
        // Saves the window's new card and closes the window; the new card's number.
        auto saveAndClose = [&](QWidget* window, engine::DataStore& cards, int row,
                                const char16_t* save) {
            const QString code = cards.itemString(row, u"code");
            QTest::mouseClick(window->findChild<QPushButton*>(QString::fromUtf16(save)),
                              Qt::LeftButton);
            QPointer<QWidget> gone = window;
            window->close();
            return gone.isNull() || !gone->isVisible() ? code : QString();
        };
        QStringList numbers;
        for (int step = 0; step < 2; ++step) {
            if (photoFirst == (step == 0)) {
                QTRY_VERIFY(d.editor());
                QVERIFY(!import());
                editor::CardEditor* e = d.editor();
                QCOMPARE(e->cards().itemString(e->cards().currentRow(), u"name"), u"叶萍兰"_s);
                numbers << saveAndClose(e, e->cards(), e->cards().currentRow(), u"cb_5");
            } else {
                QTRY_VERIFY(import());
                QVERIFY(!d.editor());
                exchange::ExchangeWindow* w = import();
                // The file's card comes after the cards already held.
                const int row = w->importStore().rowCount();
                QCOMPARE(w->importStore().itemString(row, u"name"), u"李四"_s);
                numbers << saveAndClose(w, w->importStore(), row, u"cb_4");
            }
            QCOMPARE(d.storedCards(), 2 + step);
        }
        QCOMPARE(numbers, (QStringList{u"10000002"_s, u"10000003"_s}));
    }

    void aBrokenPhotoIsToldAndOpensNothing() {
        Desk d;
        QTemporaryDir dir;
        QFile broken(dir.filePath(u"photo.png"_s));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("\x89PNG but nothing more");
        broken.close();
        QVERIFY(d.drop({broken.fileName()}));
        QVERIFY(!d.editor());
        QCOMPARE(d.prompter.shown.size(), 1);
        QCOMPARE(d.prompter.shown[0].text,
                 u"照片文件已损坏或不是 JPEG、PNG、BMP、TIFF、WebP 图片。"_s);
        QCOMPARE(d.storedCards(), 1);
    }
};

QTEST_MAIN(TestPhotoDrop)
#include "tst_photodrop.moc"
