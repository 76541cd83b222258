/*
 * Checks how INI files are read by ini::value and ini::undecodableLines. The data-driven tests
 * take raw bytes, let write() put them in a real file in the object's temporary directory and hand
 * the path to the function under test. The rows hold bytes and not text because many of them are
 * about the encoding, UTF-8 or GBK, and about single bytes that cannot be decoded.
 */
#include "platform/gbk.h"
#include "platform/ini.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestIni : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Each call truncates the same pb.ini, so a row does not see the lines of the row before it.
    // The QFile closes on return and so flushes its buffer before the caller opens the path.
    QString write(const QByteArray& content) {
        const QString path = m_dir.filePath(QStringLiteral("pb.ini"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return path;
    }

private slots:
    void lookup_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The values are expected without a trailing \r, so the line ends of a CRLF file must not
        // reach them.
        const QByteArray base =
            "[database]\r\ndbms=SQLite\r\ndatabase=cards.db\r\n[other]\r\nver=2.5\r\n";
        QTest::newRow("found") << base << u"database"_s << u"dbms"_s << u"SQLite"_s;
        QTest::newRow("other section") << base << u"other"_s << u"ver"_s << u"2.5"_s;
        // lookup() passes "<default>" as the fallback. A row that expects it says the key was not
        // found, which is different from the empty string expected of a key with an empty value.
        QTest::newRow("missing key") << base << u"database"_s << u"servername"_s << u"<default>"_s;
        QTest::newRow("missing section") << base << u"nothing"_s << u"dbms"_s << u"<default>"_s;
        QTest::newRow("key in another section")
            << base << u"other"_s << u"dbms"_s << u"<default>"_s;
        QTest::newRow("names ignore case") << base << u"DATABASE"_s << u"DBMS"_s << u"SQLite"_s;
        QTest::newRow("value verbatim with blanks") << QByteArray("[database]\ndbms= SQLite \n")
                                                    << u"database"_s << u"dbms"_s << u" SQLite "_s;
        QTest::newRow("blanks around the key name")
            << QByteArray("[database]\n  dbms =x\n") << u"database"_s << u"dbms"_s << u"x"_s;
        QTest::newRow("empty value")
            << QByteArray("[database]\ndbms=\n") << u"database"_s << u"dbms"_s << u""_s;
        QTest::newRow("first '=' splits")
            << QByteArray("[database]\ndbparm=a=b\n") << u"database"_s << u"dbparm"_s << u"a=b"_s;
        // Asked for by its whole text, a comment line still gives nothing.
        QTest::newRow("comment line") << QByteArray("[database]\n;dbms=x\n  ;dbms=y\n")
                                      << u"database"_s << u";dbms"_s << u"<default>"_s;
        QTest::newRow("UTF-8 file with Chinese text")
            << u"[database]\ndatabase=D:\\名片\\cards.db\n"_s.toUtf8() << u"database"_s
            << u"database"_s << u"D:\\名片\\cards.db"_s;
        // The byte B0 cannot begin a UTF-8 character, so this file can only be read by way of GBK.
        QTest::newRow("GBK file") << QByteArray("[other]\nver=\xB0\xE6\n") << u"other"_s << u"ver"_s
                                  << u"版"_s;
        // Chinese text reads back verbatim whichever of the two encodings the file is in.
        const QString chinese = u"丰禾录 二〇二六 「名片」"_s;
        const QByteArray withChinese =
            "[other]\r\n;" + chinese.toUtf8() + "\r\nver=" + chinese.toUtf8() + "\r\n";
        QTest::newRow("UTF-8 Chinese") << withChinese << u"other"_s << u"ver"_s << chinese;
        // Left in front of the first line, the three bytes of the mark would hide the opening
        // bracket of [other], and the key would have no section.
        QTest::newRow("UTF-8 Chinese with a mark")
            << "\xEF\xBB\xBF" + withChinese << u"other"_s << u"ver"_s << chinese;
        QTest::newRow("GBK Chinese")
            << gbk::encode(QString::fromUtf8(withChinese)) << u"other"_s << u"ver"_s << chinese;
        // One bad byte costs its own line only.
        const QByteArray bad =
            "[database]\ndbms=SQLite\ndbpass=\xFF\xFE\ndatabase=" + chinese.toUtf8() + "\n";
        // FF and FE occur in no UTF-8 text. The line after them must still be decoded as UTF-8,
        // not turned to the default or read as GBK because of its neighbour.
        QTest::newRow("UTF-8, bad line before") << bad << u"database"_s << u"database"_s << chinese;
        QTest::newRow("UTF-8, bad line itself")
            << bad << u"database"_s << u"dbpass"_s << u"<default>"_s;
        // The bad line is joined on as raw bytes between two encoded pieces.
        QTest::newRow("GBK, bad line before")
            << gbk::encode(u"[database]\ndbms=丰禾\n"_s) + "dbpass=\xFF\n" +
                   gbk::encode(QString(u"database="_s + chinese + u"\n"_s))
            << u"database"_s << u"database"_s << chinese;
        // An unreadable heading still ends [database]. Dropped without a trace, it would leave
        // dbms=b as a second key of that section.
        QTest::newRow("bad section heading keeps its keys to itself")
            << QByteArray("[database]\ndbms=a\n[d\xFF]\ndbms=b\n") << u"database"_s << u"dbms"_s
            << u"a"_s;
    }
    void lookup() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(ini::value(write(content), section, key, QStringLiteral("<default>")), expected);
    }

    void undecodableLinesAreNamed_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("all good") << u"[other]\nver=版\n"_s.toUtf8() << QList<int>{};
        // Lines count from 1 and a CRLF is one line end: the heading is 1, dbms is 2, the bad byte
        // stands on 3.
        QTest::newRow("UTF-8 with a bad byte")
            << QByteArray("[database]\r\ndbms=SQLite\r\ndbpass=\xFF\r\n") + u"ver=版\r\n"_s.toUtf8()
            << QList<int>{3};
        QTest::newRow("GBK with two bad lines")
            << gbk::encode(u"[a]\nk=丰禾\nl=名片\n"_s) + "x=\x80\n\xFF\n"
            << QList<int>{4, 5};
    }
    void undecodableLinesAreNamed() {
        QFETCH(QByteArray, content);
        QFETCH(QList<int>, lines);
        QCOMPARE(ini::undecodableLines(write(content)), lines);
    }

    void missingFileGivesDefault() {
        // write() only makes pb.ini, so this path does not exist whatever tests ran before.
        QCOMPARE(ini::value(m_dir.filePath(QStringLiteral("none.ini")), u"other", u"ver",
                            QStringLiteral("1.0")),
                 QStringLiteral("1.0"));
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
