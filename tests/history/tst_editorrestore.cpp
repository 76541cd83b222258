/*
 * Runs one round trip through a temporary card database: the editor window removes one of two
 * cards, then the command-line entry point brings it back in the same process. Both sides meet
 * only in that database. The table is read after each half, so a failure shows which half broke.
 */
#include "TestDatabase.h"
#include "cli/Commands.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "data/SchemaVersion.h"
#include "editor/CardEditor.h"
#include "platform/keys.h"
#include "platform/prompter.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

// What a user does: deletes a card in the editor, saves, and gets it back with the tool.
class TestEditorRestore : public QObject {
    Q_OBJECT
private slots:
    void aCardDeletedInTheEditorIsRestoredByTheTool() {
        FHL_REQUIRE_DATABASE();
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        QCOMPARE(data::upgradeCardFile(db.tx()), data::UpgradeResult::Upgraded);
        QVERIFY(db.addCard(u"10000001"_s, {{u"dwmc"_s, u"中华五金"_s}, {u"name"_s, u"张三"_s}}));
        QVERIFY(db.addCard(u"10000002"_s, {{u"dwmc"_s, u"为民电子"_s}, {u"name"_s, u"李明"_s}}));
        context::AppState state;
        platform::ScriptedPrompter prompter;
        platform::KeyState keys;
        context::AppContext ctx{db.tx(), state, prompter, keys, {}};
        editor::CardEditor window(ctx, [] {});
        window.open();
        // Queued before the clicks, because mouseClick runs the button's handlers before it
        // returns.
        prompter.answers = {1};
        QTest::mouseClick(window.findChild<QPushButton*>(u"cb_4"_s), Qt::LeftButton);
        QTest::mouseClick(window.findChild<QPushButton*>(u"cb_5"_s), Qt::LeftButton);
        QCOMPARE(db.column(u"SELECT code FROM mp"_s), QStringList{u"10000002"_s});

        const QString old = QDir::currentPath();
        // The settings file is written and the tool run with the database's folder as current
        // directory.
        QDir::setCurrent(db.dir());
        QVERIFY(db.writeSettingsFile());
        const int code = cli::run({u"fenghelu-cli"_s, u"restore"_s, u"10000001"_s});
        // Put back before the exit code is compared, since a failing QCOMPARE returns at once.
        QDir::setCurrent(old);
        QCOMPARE(code, 0);
        // In SQL, joining with NULL gives NULL, so a match also proves both fields came back.
        QCOMPARE(db.column(u"SELECT code || dwmc || name FROM mp ORDER BY code"_s),
                 (QStringList{u"10000001中华五金张三"_s, u"10000002为民电子李明"_s}));
    }
};

QTEST_MAIN(TestEditorRestore)
#include "tst_editorrestore.moc"
