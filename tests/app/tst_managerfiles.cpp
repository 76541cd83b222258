/*
 * Opens the manager window on a one-card database with files handed over at start, and checks what
 * comes of them. Each data row lists file names and says whether an import preview must appear or
 * just a status bar message. The window works through the event loop, so the checks poll for their
 * results instead of reading them at once.
 */
#include "TestDatabase.h"

#include "app/Windows.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "data/SchemaVersion.h"
#include "manager/ImportPreviewDialog.h"
#include "manager/ManagerWindow.h"
#include "platform/keys.h"
#include "platform/prompter.h"

#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Files named on the command line of `fenghelu --manager` open as a drop of them on the
// manager window would, once its cards are read.
class TestManagerFiles : public QObject {
    Q_OBJECT

private slots:
    void filesOnTheCommandLineOpenAsADrop_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("preview");
        QTest::newRow("a card file beside another file")
            << QStringList{u"notes.pdf"_s, u"phone.vcf"_s} << true;
        QTest::newRow("no file the window reads") << QStringList{u"notes.pdf"_s} << false;
    }
    void filesOnTheCommandLineOpenAsADrop() {
        QFETCH(QStringList, names);
        QFETCH(bool, preview);
        testsupport::TestDatabase db;
        FHL_REQUIRE_DATABASE();
        QVERIFY(db.ok());
        data::upgradeCardFile(db.tx());
        QVERIFY(db.addCard(u"10000001"_s, {{u"name"_s, u"张三"_s}}));
        QTemporaryDir dir;
        QStringList files;
        for (const QString& name : names) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each file gets the same vCard text, notes.pdf included, so only the name tells them
            // apart. In the first row two files hold a card, yet the preview must count 1.
            file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王五\r\nTEL;TYPE=CELL:13900139000\r\n"
                       "END:VCARD\r\n");
            files << file.fileName();
        }
        context::AppState state;
        platform::ScriptedPrompter prompter;
        platform::KeyState keys;
        context::AppContext ctx{db.tx(), state, prompter, keys, u"pb.ini"_s};
        const auto window = app::openManager(ctx, {}, files);
        window->show();
        QTRY_VERIFY(!window->loading());
        if (preview) {
            QTRY_VERIFY(window->findChild<manager::ImportPreviewDialog*>());
            const auto* dialog = window->findChild<manager::ImportPreviewDialog*>();
            QCOMPARE(dialog->preview().cards.size(), 1);
        } else {
            // The message is awaited first: the lack of a dialog proves something only once the
            // window has dealt with the files.
            QTRY_VERIFY(!window->statusBar()->currentMessage().isEmpty());
            QVERIFY(!window->findChild<manager::ImportPreviewDialog*>());
        }
        QVERIFY(prompter.shown.isEmpty());
    }
};

QTEST_MAIN(TestManagerFiles)
#include "tst_managerfiles.moc"
