/*
 * Asks engine::layoutFont, engine::layoutFamilies and engine::applicationFont for fonts and
 * checks, through QFontInfo and QFontDatabase, which installed family Qt settles on. The rows of
 * the _data function feed the test of the same name, one run for each row, so the outcome depends
 * on the fonts of the machine as much as on the code.
 */
#include "engine/widgets/Fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

using namespace Qt::StringLiterals;

// The faces the layouts name come out as the free faces the setup installs; a machine without
// them would show some other face, and bold names in regular.
class TestFonts : public QObject {
    Q_OBJECT
private slots:
    void eachLayoutFaceFindsItsFreeFace_data() {
        QTest::addColumn<QString>("face");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("realBold");
        QTest::newRow("Song") << u"宋体"_s << u"Noto Serif CJK SC"_s << true;
        QTest::newRow("Hei") << u"黑体"_s << u"Noto Sans CJK SC"_s << true;
        QTest::newRow("Kai") << u"楷体_GB2312"_s << u"AR PL UKai CN"_s << false;
        QTest::newRow("Li") << u"隶书"_s << u"AR PL UKai CN"_s << false;
        QTest::newRow("Arial") << u"Arial"_s << u"Liberation Sans"_s << true;
    }
    void eachLayoutFaceFindsItsFreeFace() {
        QFETCH(QString, face);
        QFETCH(QString, family);
        QFETCH(bool, realBold);
        const QFont font = engine::layoutFont({face, 10, 700, false});
        QCOMPARE(QFontInfo(font).family(), family);
        bool bold = false;
        // The family name alone does not show whether a bold cut exists, so its styles are
        // searched for a weight of Bold or more. Kai and Li expect none.
        for (const QString& style : QFontDatabase::styles(family))
            bold = bold || QFontDatabase::weight(family, style) >= QFont::Bold;
        QCOMPARE(bold, realBold);
    }

    void chineseInALatinFaceFallsBackToSong() {
        QCOMPARE(engine::layoutFamilies(u"Arial"_s).last(), u"Noto Serif CJK SC"_s);
        QCOMPARE(QFontInfo(engine::applicationFont()).family(), u"Noto Serif CJK SC"_s);
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
