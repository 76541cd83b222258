/*
 * Checks how a file dialog's starting path is made from the last chosen file and a preset name.
 * remember() stores the folder of a choice and startPath() combines it with the preset; no dialog
 * is opened and no path has to exist.
 */
#include "platform/prompter.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestFolderMemory : public QObject {
    Q_OBJECT
private slots:
    void startPath_data() {
        QTest::addColumn<QString>("chosenBefore");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("start");
        QTest::newRow("first dialog, a name")
            << QString() << u"名片数据.dbf"_s << u"名片数据.dbf"_s;
        QTest::newRow("first dialog, nothing") << QString() << QString() << QString();
        QTest::newRow("a name goes into the last folder")
            << u"/home/u/卡片/old.txt"_s << u"名片数据.dbf"_s << u"/home/u/卡片/名片数据.dbf"_s;
        QTest::newRow("no preset: the last folder")
            << u"/home/u/卡片/old.txt"_s << QString() << u"/home/u/卡片"_s;
        // Any folder part in the preset, absolute or relative, makes it win over the remembered
        // folder.
        QTest::newRow("a preset with its own folder keeps it")
            << u"/home/u/卡片/old.txt"_s << u"/tmp/x.dbf"_s << u"/tmp/x.dbf"_s;
        QTest::newRow("a relative folder too")
            << u"/home/u/卡片/old.txt"_s << u"sub/x.dbf"_s << u"sub/x.dbf"_s;
        // The root's own slash must not be doubled: the result is /a.txt, not //a.txt.
        QTest::newRow("a file in the root") << u"/old.txt"_s << u"a.txt"_s << u"/a.txt"_s;
    }
    void startPath() {
        QFETCH(QString, chosenBefore);
        QFETCH(QString, preset);
        QFETCH(QString, start);
        platform::FolderMemory folders;
        // The "first dialog" rows pass an empty string here, which has to leave the memory as
        // empty as before.
        folders.remember(chosenBefore);
        QCOMPARE(folders.startPath(preset), start);
    }

    void theLatestChoiceWins() {
        platform::FolderMemory folders;
        folders.remember(u"/a/one.txt"_s);
        folders.remember(u"/b/c/two.dbf"_s);
        QCOMPARE(folders.folder(), u"/b/c"_s);
        folders.remember(QString()); // a cancelled dialog changes nothing
        QCOMPARE(folders.folder(), u"/b/c"_s);
    }
};

QTEST_GUILESS_MAIN(TestFolderMemory)
#include "tst_foldermemory.moc"
