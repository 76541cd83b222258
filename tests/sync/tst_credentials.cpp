/*
 * Tests how the CardDAV password is found: from a file, whose permissions decide whether it is
 * accepted, or by asking through a callback. Settings are read from a temporary ini file and
 * handed to findPassword() with callbacks that stand in for the terminal. The bus address is
 * removed once before the tests, and each test writes into a temporary folder of its own.
 */
#include "sync/Credentials.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCredentials : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // No desktop session here: the secret store is not asked.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // A password file counts only when no one but its owner may read or change it.
    void aPasswordFileOthersCanReadIsRefused_data() {
        // Column names and types must match the QFETCH lines; the flags travel as int and are
        // turned back in the test.
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("taken");
        QTest::newRow("owner only") << int(QFile::ReadOwner | QFile::WriteOwner) << true;
        QTest::newRow("group reads") << int(QFile::ReadOwner | QFile::ReadGroup) << false;
        QTest::newRow("others read") << int(QFile::ReadOwner | QFile::ReadOther) << false;
        // Write access alone is enough for refusal, even though others cannot read the file.
        QTest::newRow("others write") << int(QFile::ReadOwner | QFile::WriteOther) << false;
    }
    void aPasswordFileOthersCanReadIsRefused() {
        QFETCH(int, permissions);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"pw"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The Windows line end and the second line check that only the first line counts, without
        // its carriage return but with its inner space.
        file.write("s3cret pass\r\nsecond line\n");
        file.close();
        // Set explicitly after writing, so the process's umask has no say in the result.
        QVERIFY(QFile::setPermissions(path, QFile::Permissions(permissions)));
        const carddav::Password p = carddav::readPasswordFile(path);
        QCOMPARE(p.found, taken);
        if (taken) {
            QCOMPARE(p.password, u"s3cret pass"_s);
        } else {
            // The message must name the remedy without giving away any of the file's content.
            QVERIFY(p.error.contains(u"chmod 600"_s));
            QVERIFY(!p.error.contains(u"s3cret"_s));
        }
    }

    void whereThePasswordComesFrom() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(u"pb.ini"_s);
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The foreign section and the spaces around the equals sign are part of the test, as is
        // the user name outside ASCII.
        file.write(
            "[database]\ndbms=SQLite\n[CardDAV]\nurl = https://dav.example.cn/\nuser=李明\n");
        file.close();
        carddav::SyncSettings settings = carddav::readSyncSettings(ini);
        QCOMPARE(settings.url, u"https://dav.example.cn/"_s);
        QCOMPARE(settings.user, u"李明"_s);
        QVERIFY(settings.passwordFile.isEmpty());

        // Keeps the prompt, so the test can tell whether the callback ran and what it was shown.
        QString asked;
        auto ask = [&](const QString& prompt) -> std::optional<QString> {
            asked = prompt;
            return u"typed"_s;
        };
        carddav::Password p = carddav::findPassword(settings, ask);
        QVERIFY(p.found);
        QCOMPARE(p.password, u"typed"_s);
        QVERIFY(asked.contains(u"李明"_s));
        // No terminal to ask at: said so.
        p = carddav::findPassword(settings, [](const QString&) { return std::nullopt; });
        QVERIFY(!p.found);
        QVERIFY(p.error.contains(u"passwordfile"_s));
        // A password file named but missing is not replaced by asking.
        settings.passwordFile = dir.filePath(u"none"_s);
        // Without this the earlier prompt would remain and the check for no question would fail.
        asked.clear();
        p = carddav::findPassword(settings, ask);
        QVERIFY(!p.found);
        QVERIFY(asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"
