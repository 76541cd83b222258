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

    // A key that opens a dialog is released there, or not at all when the dialog closes
    // on it: the key must not seem held once the other window came or went.
    void forgetsKeysWhenWindowsComeAndGo() {
        platform::KeyState keys;
        QWidget main;
        main.show();
        QTest::keyPress(&main, Qt::Key_F1);
        QVERIFY(keys.isDown(Qt::Key_F1));
        auto* dialog = new QWidget(&main, Qt::Dialog);
        dialog->show();
        QTest::keyPress(dialog, Qt::Key_Escape);
        dialog->close();
        delete dialog;
        QVERIFY(!keys.isDown(Qt::Key_F1));
        QVERIFY(!keys.isDown(Qt::Key_Escape));
    }
};

QTEST_MAIN(TestKeyState)
#include "tst_keystate.moc"
