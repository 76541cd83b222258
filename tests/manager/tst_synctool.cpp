/*
 * Drives the manager window's sync action against a CardDAV server started by the test, and
 * against an address where connecting is expected to fail. Window builds the database, settings
 * and window for each case; the tests then trigger the action and read the outcome from the
 * scripted prompter, which records messages instead of showing them. A run that gets as far as the
 * network finishes after trigger() has returned, so those outcomes are awaited with an event loop
 * running.
 */
#include "SyncServers.h"
#include "TestDatabase.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "data/SchemaVersion.h"
#include "manager/ManagerWindow.h"
#include "platform/keys.h"
#include "platform/prompter.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The manager window on a card file of two cards, its settings naming a Radicale address
// book and a password file.
struct Window {
    // Members are destroyed in reverse order, so the window goes before the context it was given,
    // and the context before the state, prompter and keys it was built from. Keep w last and ctx
    // just above it.
    testsupport::TestDatabase db;
    QTemporaryDir dir;
    context::AppState state;
    platform::ScriptedPrompter prompter;
    platform::KeyState keys;
    std::unique_ptr<context::AppContext> ctx;
    std::unique_ptr<manager::ManagerWindow> w;

    // withPassword only decides whether the settings name the password file; the file itself is
    // written either way.
    Window(const QUrl& url, bool withPassword) {
        data::upgradeCardFile(db.tx());
        db.addCard(u"10000001"_s, {{u"name"_s, u"张三"_s}, {u"yddh"_s, u"13000000001"_s}});
        db.addCard(u"10000002"_s, {{u"name"_s, u"李四"_s}, {u"yddh"_s, u"13000000002"_s}});
        QFile ini(dir.filePath(u"pb.ini"_s));
        ini.open(QIODevice::WriteOnly);
        ini.write("[carddav]\nurl=" + url.toEncoded() + "\nuser=alice\n" +
                  (withPassword ? "passwordfile=pw\n" : ""));
        ini.close();
        QFile pw(dir.filePath(u"pw"_s));
        pw.open(QIODevice::WriteOnly);
        pw.write("secret\n");
        pw.close();
        pw.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        ctx = std::make_unique<context::AppContext>(
            context::AppContext{db.tx(), state, prompter, keys, ini.fileName()});
        w = std::make_unique<manager::ManagerWindow>(*ctx);
        w->open();
    }
    QAction* sync() { return w->findChild<QAction*>(u"act_sync"_s); }
};

} // namespace

class TestSyncTool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        FHL_REQUIRE_DATABASE();
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // 工具 → 同步 runs on a thread with its progress shown, then tells the summary and shows
    // what arrived.
    void theSyncRunsFromTheToolsMenu() {
        synctest::DavServer server;
        if (!server.unavailable().isEmpty())
            QSKIP(qPrintable(server.unavailable()));
        QVERIFY(server.put(u"p.vcf"_s, synctest::vcard(u"p"_s, u"王五"_s, u"13900000000"_s)));
        Window win(server.root(), true);
        QAction* sync = win.sync();
        QVERIFY(sync);
        QVERIFY(win.w->menu(u"工具"_s)->actions().contains(sync));
        sync->trigger();
        // trigger() has returned while the run is still going, so the dialog must already exist
        // here.
        QVERIFY(win.w->findChild<QProgressDialog*>(u"syncProgress"_s));
        QVERIFY(!sync->isEnabled()); // one run at a time
        QTRY_COMPARE_WITH_TIMEOUT(win.prompter.shown.size(), 1, 20000);
        const auto& said = win.prompter.shown.first();
        QCOMPARE(said.caption, u"同步"_s);
        // The two cards added by Window go out and the one put on the server comes in, so both
        // sides end with 2 + 1 = 3.
        QVERIFY2(said.text.contains(u"发出 2 张，收到 1 张"_s), qPrintable(said.text));
        QCOMPARE(said.icon, platform::Icon::Information);
        QVERIFY(sync->isEnabled());
        QCOMPARE(server.cards().size(), 3);
        QTRY_COMPARE(win.w->shownCodes().size(), 3);
    }

    // Without a password to take, or without the settings, the window says what to do.
    void whatIsMissingIsSaid() {
        // A missing password is reported before trigger() returns, so the message is checked
        // without waiting.
        Window noPassword(QUrl(u"http://127.0.0.1:1/"_s), false);
        noPassword.sync()->trigger();
        QCOMPARE(noPassword.prompter.shown.size(), 1);
        QVERIFY(noPassword.prompter.shown[0].text.contains(u"passwordfile"_s));
        QCOMPARE(noPassword.prompter.shown[0].icon, platform::Icon::Stop);

        // With a password the run gets as far as connecting, and its message arrives later.
        Window unreachable(QUrl(u"http://127.0.0.1:1/"_s), true);
        unreachable.sync()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(unreachable.prompter.shown.size(), 1, 20000);
        QVERIFY2(unreachable.prompter.shown[0].text.contains(u"连不上服务器"_s),
                 qPrintable(unreachable.prompter.shown[0].text));
    }
};

QTEST_MAIN(TestSyncTool)
#include "tst_synctool.moc"
