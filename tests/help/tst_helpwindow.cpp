/*
 * Checks the help window against real files: it opens on a readme.txt and a pb.ini and is compared
 * with the text, version label and messages expected. Each test runs inside a temporary folder
 * made the current one, because both files are named by relative paths. Prompts go to a scripted
 * prompter, so messages are counted and compared instead of waiting for a person. A second test
 * covers the focus and the keys that close the window.
 */
#include "ScreenReader.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "engine/Transaction.h"
#include "help/HelpWindow.h"
#include "platform/keys.h"
#include "platform/prompter.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestHelpWindow : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_old;
    engine::Transaction m_tx;
    context::AppState m_state;
    platform::ScriptedPrompter m_prompter;
    platform::KeyState m_keys;
    // Built from the members above, so it must stay declared after them: members are initialised
    // in order of declaration.
    context::AppContext m_ctx{m_tx, m_state, m_prompter, m_keys, u"pb.ini"_s};

    // The file is closed when f goes out of scope, so the bytes are on disk before a window reads
    // them.
    static void write(const QString& name, const QByteArray& bytes) {
        QFile f(name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }

private slots:
    // Qt Test runs this before every data row, so no row sees the files or messages of the one
    // before.
    void init() {
        m_old = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        QFile::remove(u"readme.txt"_s);
        QFile::remove(u"pb.ini"_s);
        m_prompter.clear();
    }
    void cleanup() { QDir::setCurrent(m_old); }

    void opening_data() {
        QTest::addColumn<QByteArray>("readme"); // "-": no file
        QTest::addColumn<QByteArray>("ini");    // "-": no file
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("missing help file") << QByteArray("-") << QByteArray("-") << QString()
                                           << u"版本：1.0"_s << QStringList{u"找不到帮助文件!"_s};
        // An empty array still makes a file, of zero bytes; unlike a missing file it brings no
        // message.
        QTest::newRow("empty help file")
            << QByteArray() << QByteArray("-") << QString() << u"版本：1.0"_s << QStringList();
        // C3 FB and C6 AC are 名 and 片 in GBK; the CR LF is expected back as a single line feed.
        QTest::newRow("GBK text and version 2.5")
            << QByteArray("\xC3\xFB\xC6\xAC\r\nline 2") << QByteArray("[other]\nver=2.5\n")
            << u"名片\nline 2"_s << u"版本：2.5"_s << QStringList();
        QTest::newRow("UTF-8 text, no ver key")
            << QByteArray("名片") << QByteArray("[database]\ndbms=x\n") << u"名片"_s
            << u"版本：1.0"_s << QStringList();
        // One byte that fits no encoding shows as a mark; the rest is read as it is.
        QTest::newRow("GBK text with a stray byte")
            << QByteArray("\xC3\xFB\xC6\xAC\xFF\xC6\xAC\r\nline 2") << QByteArray("-")
            << u"名片\uFFFD片\nline 2"_s << u"版本：1.0"_s << QStringList();
        // EF BB BF is the UTF-8 byte order mark, which must not show in the text; 0x80 is a
        // continuation byte with no lead byte before it.
        QTest::newRow("UTF-8 text with a stray byte")
            << QByteArray("\xEF\xBB\xBF") + u"名片"_s.toUtf8() + "\x80" + u"片 abc"_s.toUtf8()
            << QByteArray("-") << u"名片\uFFFD片 abc"_s << u"版本：1.0"_s << QStringList();
        QTest::newRow("a file that cannot be opened")
            << QByteArray("dir") << QByteArray("-") << QString() << u"版本：1.0"_s
            << QStringList{u"帮助文件 readme.txt 读不出来：不能打开（"_s};
    }
    void opening() {
        QFETCH(QByteArray, readme);
        QFETCH(QByteArray, ini);
        QFETCH(QString, text);
        QFETCH(QString, version);
        QFETCH(QStringList, messages);
        // A folder under the file's name exists yet cannot be opened for reading as a file,
        // whatever the user's rights.
        if (readme == "dir")
            QVERIFY(QDir().mkdir(u"readme.txt"_s));
        else if (readme != "-")
            write(u"readme.txt"_s, readme);
        if (ini != "-")
            write(u"pb.ini"_s, ini);
        auto* w = new help::HelpWindow(m_ctx);
        w->open();
        QCOMPARE(m_prompter.texts().size(), messages.size());
        // Only the start is compared, since the row for the unopenable file gives its message just
        // up to the bracket.
        for (qsizetype i = 0; i < messages.size(); ++i)
            QVERIFY2(m_prompter.texts()[i].startsWith(messages[i]),
                     qPrintable(m_prompter.texts()[i]));
        QCOMPARE(w->findChild<QPlainTextEdit*>(u"mle_1"_s)->toPlainText(), text);
        QVERIFY(w->findChild<QPlainTextEdit*>(u"mle_1"_s)->isReadOnly());
        QCOMPARE(w->findChild<QLabel*>(u"st_1"_s)->text(), version);
        QCOMPARE(testsupport::namelessControls(w), QStringList());
        // The file is not held open: it can be replaced at once.
        if (readme == "dir")
            QVERIFY(QDir().rmdir(u"readme.txt"_s));
        else if (readme != "-")
            QVERIFY(QFile::remove(u"readme.txt"_s));
        delete w;
    }

    void enterAndEscapeClose_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void enterAndEscapeClose() {
        QFETCH(int, key);
        write(u"readme.txt"_s, "x");
        QPointer<help::HelpWindow> w = new help::HelpWindow(m_ctx);
        w->open();
        QCOMPARE(w->focusWidget(), w->findChild<QPushButton*>(u"cb_1"_s));
        QTest::keyClick(w.data(), Qt::Key(key));
        // Waits with the event loop running, so a deletion put off until later still counts; the
        // QPointer turns null once the window is destroyed.
        QTRY_VERIFY(w.isNull()); // closed and gone
    }
};

QTEST_MAIN(TestHelpWindow)
#include "tst_helpwindow.moc"
