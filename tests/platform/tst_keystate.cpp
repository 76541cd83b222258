#include "platform/keys.h"

#include <QTest>
#include <QWidget>

class TestKeyState : public QObject {
    Q_OBJECT
private slots:
    void tracksKeysHeldDown() {
        platform::KeyState keys;
        QWidget w;
        w.show();
        QTest::keyPress(&w, Qt::Key_Left);
        QVERIFY(keys.isDown(Qt::Key_Left));
        QTest::keyClick(&w, Qt::Key_Down);
        QVERIFY(keys.isDown(Qt::Key_Left));
        QVERIFY(!keys.isDown(Qt::Key_Down));
        QTest::keyRelease(&w, Qt::Key_Left);
        QVERIFY(!keys.isDown(Qt::Key_Left));
    }
};

QTEST_MAIN(TestKeyState)
#include "tst_keystate.moc"
