#include "ToolFixture.h"
#include "UserFolders.h"
#include "data/CardExtras.h"
#include "data/CardPhotos.h"
#include "data/History.h"
#include "manager/PhotoStackDialog.h"
#include "manager/RecordView.h"

#include <QCheckBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Result = scan::ScannerLibrary::Result;

// What the reader "reads" from each photo, by its file name: fixed fields, so that the review
// is what is tested, not the recogniser.
Result readingOf(const QString& path) {
    const QString name = QFileInfo(path).completeBaseName();
    if (name == u"front")
        return {{{u"name"_s, u"张山"_s}, {u"dwmc"_s, u"丰禾科技"_s}, {u"yddh"_s, u"13800000001"_s}},
                {{u"name"_s, 35}, {u"dwmc"_s, 90}, {u"yddh"_s, 95}},
                {}};
    if (name == u"lisi")
        return {{{u"name"_s, u"李四"_s}, {u"mail"_s, u"lisi@example.com"_s}}, {}, {}};
    if (name == u"back")
        return {{{u"dwdz"_s, u"杭州市西湖路 1 号"_s}, {u"name"_s, u"别的"_s}}, {}, {}};
    if (name == u"english")
        return {
            {{u"name"_s, u"Zhang Shan"_s}, {u"dwmc"_s, u"Fenghe Tech"_s}, {u"yzbm"_s, u"310000"_s}},
            {{u"name"_s, 90}},
            {}};
    if (name == u"chinese")
        return {{{u"name"_s, u"张山"_s},
                 {u"dwmc"_s, u"丰禾科技"_s},
                 {u"yzbm"_s, u"310001"_s},
                 {u"dwdz"_s, u"杭州市西湖路 1 号"_s}},
                {{u"name"_s, 40}},
                {}};
    if (name == u"wangwu")
        return {{{u"name"_s, u"王五"_s}, {u"yddh"_s, u"13900000003"_s}}, {}, {}};
    return {{}, {}, u"照片里找不到名片"_s};
}

manager::PhotoReaderFactory fakeReader(int millisecondsEach = 0) {
    return [millisecondsEach] {
        return manager::PhotoReader([millisecondsEach](const QString& path) {
            if (millisecondsEach)
                std::this_thread::sleep_for(std::chrono::milliseconds(millisecondsEach));
            return readingOf(path);
        });
    };
}

struct Stack {
    QTemporaryDir dir;
    ToolWindow t{{{u"10000001"_s, {{u"name"_s, u"王五"_s}, {u"yddh"_s, u"13900000003"_s}}}}};
    manager::PhotoStackDialog* dialog = nullptr;

    explicit Stack(const QStringList& names, int millisecondsEach = 0) {
        QStringList paths;
        for (const QString& name : names) {
            const QString path = dir.filePath(name + u".jpg"_s);
            QFile::copy(QStringLiteral(FHL_TEST_DATA_DIR "/scan/card01.jpg"), path);
            paths << path;
        }
        dialog = manager::openPhotoStack(*t.w, paths, fakeReader(millisecondsEach));
    }
    bool waitRead() {
        QDeadlineTimer deadline(10000);
        while (dialog->reading() && !deadline.hasExpired())
            QTest::qWait(5);
        QTest::qWait(0); // the last photo's report
        return !dialog->reading();
    }
    QListWidget* list() { return dialog->findChild<QListWidget*>(u"photoList"_s); }
    QLineEdit* field(const QString& column) {
        return dialog->findChild<QLineEdit*>(u"field_"_s + column);
    }
    QString note() { return dialog->findChild<QLabel*>(u"photoNote"_s)->text(); }
    void click(const QString& name) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(name), Qt::LeftButton);
        t.waitLoaded();
    }
    QString code(const QString& name) {
        return t.db.column(u"SELECT code FROM mp WHERE name = '"_s + name + u"'"_s).join(u',');
    }
};

} // namespace

class TestPhotoStack : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        FHL_REQUIRE_DATABASE();
        testsupport::useOwnUserFolders();
    }

    void reviewsCorrectsAndSavesWithThePhotos() {
        Stack s({u"front"_s, u"lisi"_s, u"wangwu"_s});
        QVERIFY(s.dialog);
        QVERIFY(s.waitRead());
        QCOMPARE(s.dialog->findChild<QProgressBar*>(u"scanProgress"_s)->value(), 3);
        // The unsure name is marked; the card like the one held is named.
        s.list()->setCurrentRow(0);
        QVERIFY(s.field(u"name"_s)->toolTip().contains(u"把握不大"));
        QVERIFY(s.field(u"dwmc"_s)->toolTip().isEmpty());
        QVERIFY2(s.note().contains(u"姓名"), qPrintable(s.note()));
        s.list()->setCurrentRow(2);
        QVERIFY2(s.note().contains(u"像已有的名片 10000001"), qPrintable(s.note()));
        // Not saved: the person decides it is the card they have.
        s.dialog->findChild<QCheckBox*>(u"saveThisCard"_s)->setChecked(false);

        s.list()->setCurrentRow(0);
        QLineEdit* name = s.field(u"name"_s);
        name->setFocus();
        name->selectAll();
        QInputMethodEvent commit; // typed as an input method gives it
        commit.setCommitString(u"张三"_s);
        QCoreApplication::sendEvent(name, &commit);
        QCOMPARE(name->text(), u"张三"_s);
        QVERIFY(name->toolTip().isEmpty());
        ToolWindow::screenshot(s.dialog, u"photo-stack"_s);
        QCOMPARE(ToolWindow::unnamed(s.dialog), QStringList{});
        s.click(u"saveCards"_s);
        QVERIFY2(s.t.prompter.shown.isEmpty(), qPrintable(s.t.prompter.shown.value(0).text));

        QCOMPARE(s.t.codes(), (QStringList{u"10000001"_s, u"10000002"_s, u"10000003"_s}));
        const QString zhang = s.code(u"张三"_s);
        QCOMPARE(zhang, u"10000002"_s);
        QCOMPARE(s.t.cell(zhang, u"dwmc"_s), u"丰禾科技"_s);
        QCOMPARE(s.t.cell(zhang, u"xmpy"_s).isEmpty(), false);
        QVERIFY(!s.code(u"李四"_s).isEmpty());
        // Each card keeps its photo, a copy in the folder beside the card file.
        for (const QString& code : {zhang, s.code(u"李四"_s)}) {
            const data::CardExtras extras = data::readExtras(s.t.db.tx(), code);
            QCOMPARE(extras.photos.size(), 1);
            QVERIFY(QFile::exists(data::photoPath(s.t.db.tx(), extras.photos.first())));
        }
        // and shows it in its record.
        QVERIFY(s.t.w->selectCode(zhang));
        QTRY_VERIFY(s.t.w->findChild<manager::RecordView*>()->showsPhoto());
        QTest::qWait(50); // the layout settles before the picture is taken
        ToolWindow::screenshot(s.t.w.get(), u"record-with-photo"_s);
    }

    // The scanner itself, on its own thread: two real photos come back as cards with names.
    void readsRealPhotosWithTheScanner() {
        ToolWindow t{{}};
        auto* dialog =
            manager::openPhotoStack(*t.w, {QStringLiteral(FHL_TEST_DATA_DIR "/scan/card01.jpg"),
                                           QStringLiteral(FHL_TEST_DATA_DIR "/scan/card02.jpg")});
        QVERIFY(dialog);
        QDeadlineTimer deadline(120000);
        while (dialog->reading() && !deadline.hasExpired())
            QTest::qWait(20);
        QTest::qWait(0);
        QCOMPARE(dialog->items().size(), 2);
        for (const auto& item : dialog->items()) {
            QVERIFY2(item.error.isEmpty(), qPrintable(item.error));
            QVERIFY(!item.card.fields.value(u"name"_s).isEmpty());
        }
    }

    // The front and the back of one card: one card with both photos, the back filling what the
    // front left empty, a Chinese reading of a name or company taken over an English one, and
    // what the person typed kept; alike whether the back was read before or after the join.
    void joinsTwoSidesIntoOneCard_data() {
        QTest::addColumn<QString>("front");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<bool>("whileReading");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("postcode");
        QTest::addColumn<bool>("nameUnsure");
        QTest::newRow("back fills the gaps") << u"front"_s << u"back"_s << QString() << false
                                             << u"张山"_s << u"丰禾科技"_s << QString() << true;
        QTest::newRow("Chinese back, English front")
            << u"english"_s << u"chinese"_s << QString() << false << u"张山"_s << u"丰禾科技"_s
            << u"310000"_s << true;
        QTest::newRow("English back, Chinese front")
            << u"chinese"_s << u"english"_s << QString() << false << u"张山"_s << u"丰禾科技"_s
            << u"310001"_s << true;
        QTest::newRow("typed name kept") << u"english"_s << u"chinese"_s << u"Zhang San"_s << false
                                         << u"Zhang San"_s << u"丰禾科技"_s << u"310000"_s << false;
        QTest::newRow("joined before the back was read")
            << u"english"_s << u"chinese"_s << QString() << true << u"张山"_s << u"丰禾科技"_s
            << u"310000"_s << true;
    }
    void joinsTwoSidesIntoOneCard() {
        QFETCH(QString, front);
        QFETCH(QString, back);
        QFETCH(QString, typedName);
        QFETCH(bool, whileReading);
        QFETCH(QString, name);
        QFETCH(QString, company);
        QFETCH(QString, postcode);
        QFETCH(bool, nameUnsure);
        Stack s({front, back}, whileReading ? 300 : 0);
        if (whileReading)
            QTRY_COMPARE(s.dialog->findChild<QProgressBar*>(u"scanProgress"_s)->value(), 1);
        else
            QVERIFY(s.waitRead());
        s.list()->setCurrentRow(0);
        if (!typedName.isEmpty()) {
            QLineEdit* edit = s.field(u"name"_s);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, typedName);
        }
        s.click(u"joinNext"_s);
        QCOMPARE(s.list()->count(), 1);
        if (whileReading) {
            QCOMPARE(s.dialog->items().value(0).read, false);
            QVERIFY(s.waitRead());
            s.dialog->showItem(0);
        }
        QCOMPARE(s.field(u"name"_s)->text(), name);
        QCOMPARE(s.field(u"dwmc"_s)->text(), company);
        QCOMPARE(s.field(u"yzbm"_s)->text(), postcode);
        QCOMPARE(s.field(u"dwdz"_s)->text(), u"杭州市西湖路 1 号"_s);
        // Each field is as sure as the side it came from.
        QCOMPARE(s.field(u"name"_s)->toolTip().contains(u"把握不大"), nameUnsure);
        s.click(u"saveCards"_s);
        const QString code = s.code(name);
        QCOMPARE(s.t.cell(code, u"dwmc"_s), company);
        QCOMPARE(s.t.cell(code, u"dwdz"_s), u"杭州市西湖路 1 号"_s);
        QCOMPARE(data::readExtras(s.t.db.tx(), code).photos.size(), 2);
    }

    // The cards saved from the photos are taken back with Ctrl+Z, into the recycle bin; not
    // when one of them was changed since.
    void savedCardsAreTakenBackWithUndo_data() {
        QTest::addColumn<bool>("changedSince");
        QTest::newRow("as saved") << false;
        QTest::newRow("one changed since") << true;
    }
    void savedCardsAreTakenBackWithUndo() {
        QFETCH(bool, changedSince);
        Stack s({u"front"_s, u"lisi"_s});
        QVERIFY(s.waitRead());
        s.click(u"saveCards"_s);
        const QStringList saved = s.t.codes();
        QCOMPARE(saved.size(), 3);
        if (changedSince)
            QVERIFY(s.t.db.exec(u"UPDATE mp SET zhic = '经理' WHERE code = '10000003'"_s));
        s.dialog->close();
        s.t.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.t.w.get()));
        s.t.undo();
        if (changedSince) {
            QCOMPARE(s.t.codes(), saved);
            QCOMPARE(s.t.prompter.shown.size(), 1);
            QVERIFY(s.t.prompter.shown[0].text.contains(u"10000003"));
            return;
        }
        QVERIFY2(s.t.prompter.shown.isEmpty(), qPrintable(s.t.prompter.shown.value(0).text));
        QCOMPARE(s.t.codes(), QStringList{u"10000001"_s});
        bool ok = false;
        QString why;
        QCOMPARE(data::deletedCards(s.t.db.tx(), &ok, &why).size(), 2);
    }

    // A card's photo goes when the card is gone for good, not before; others' stay.
    void thePhotoGoesWithTheCardsPurge() {
        Stack s({u"front"_s, u"lisi"_s});
        QVERIFY(s.waitRead());
        s.click(u"saveCards"_s);
        const QString zhang = s.code(u"张山"_s), li = s.code(u"李四"_s);
        const QString zhangPhoto =
            data::photoPath(s.t.db.tx(), data::readExtras(s.t.db.tx(), zhang).photos.value(0));
        const QString liPhoto =
            data::photoPath(s.t.db.tx(), data::readExtras(s.t.db.tx(), li).photos.value(0));
        QVERIFY(s.t.w->selectCode(zhang));
        s.t.w->deleteSelected();
        s.t.waitLoaded();
        QVERIFY(QFile::exists(zhangPhoto)); // in the recycle bin, it can come back
        s.t.prompter.answers = {1};
        QVERIFY(s.t.run(u"act_emptyBin"_s));
        s.t.waitLoaded();
        QVERIFY(!QFile::exists(zhangPhoto));
        QVERIFY(QFile::exists(liPhoto));
    }

    // Stopped after the first photo: only what was read is there to save, and nothing is saved
    // before the person says so.
    void stopsReadingWhenCancelled() {
        Stack s({u"front"_s, u"lisi"_s, u"wangwu"_s, u"front"_s}, 300);
        QTRY_COMPARE(s.dialog->findChild<QProgressBar*>(u"scanProgress"_s)->value(), 1);
        s.click(u"cancelScan"_s);
        QVERIFY(s.waitRead());
        QVERIFY(s.dialog->findChild<QProgressBar*>(u"scanProgress"_s)->value() < 4);
        QCOMPARE(s.t.codes(), QStringList{u"10000001"_s});
    }

    // A save that fails leaves no card and no copied photo behind.
    void aFailedSaveLeavesNothing() {
        Stack s({u"front"_s, u"lisi"_s});
        QVERIFY(s.waitRead());
        // The second photo is gone by the time the cards are saved: it cannot be kept.
        QVERIFY(QFile::remove(s.dir.filePath(u"lisi.jpg"_s)));
        s.click(u"saveCards"_s);
        QCOMPARE(s.t.prompter.shown.size(), 1);
        QVERIFY(s.t.prompter.shown[0].text.contains(u"没有保存任何名片"));
        QCOMPARE(s.t.codes(), QStringList{u"10000001"_s});
        const QDir folder(data::photoFolder(s.t.db.tx()));
        QCOMPARE(folder.entryList(QDir::Files), QStringList{});
    }
};

QTEST_MAIN(TestPhotoStack)
#include "tst_photostack.moc"
