#include "app/Desktop.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// A dialog of the program over its main window, as the windows open theirs.
QWidget* openDialog(QWidget& main, Qt::WindowType type = Qt::Dialog) {
    auto* dialog = new QWidget(&main, type);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->activateWindow();
    return dialog;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void captionsAreTheWindowsOwn() {
        app::nameProgram(u"org.example.fenghelu"_s);
        QCOMPARE(QCoreApplication::applicationName(), u"fenghelu"_s);
        QCOMPARE(QGuiApplication::desktopFileName(), u"org.example.fenghelu"_s);
        // No display name of our own, which the window system would append to each caption.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    // A desktop files a window under the menu entry whose StartupWMClass is the window's
    // class: the manager's windows under its own entry, not under the classic program's.
    void eachMenuEntryClaimsItsOwnWindows_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("manager");
        QTest::newRow("丰禾录") << u"fenghelu.desktop.in"_s << false;
        QTest::newRow("丰禾录 名片管理") << u"fenghelu-manager.desktop.in"_s << true;
    }
    void eachMenuEntryClaimsItsOwnWindows() {
        QFETCH(QString, entry);
        QFETCH(bool, manager);
        QFile file(QStringLiteral(FHL_SOURCE_DIR "/packaging/") + entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray wmClass;
        QByteArray exec;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("StartupWMClass="))
                wmClass = line.mid(15);
            else if (line.startsWith("Exec="))
                exec = line.mid(5);
        }
        QCOMPARE(exec.contains("--manager"), manager);
        QCOMPARE(wmClass, app::windowClassInstance(manager));
        QVERIFY(app::windowClassInstance(true) != app::windowClassInstance(false));
    }

    // The keyboard comes back to the main window, or to the dialog still open under the one
    // that closed, whatever the window manager does.
    void theKeyboardComesBackWhenADialogCloses() {
        QWidget main;
        main.resize(300, 200);
        app::keepKeyboardFocus(main);
        main.show();
        main.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &main);

        QPointer<QWidget> editor = openDialog(main);
        QTRY_COMPARE(QApplication::activeWindow(), editor.data());
        QPointer<QWidget> message = openDialog(main);
        QTRY_COMPARE(QApplication::activeWindow(), message.data());
        message->close();
        QTRY_COMPARE(QApplication::activeWindow(), editor.data());
        editor->close();
        QTRY_COMPARE(QApplication::activeWindow(), &main);

        // A popup that closes (a menu, a list) is not a dialog: the window under it keeps the
        // keyboard itself.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        QPointer<QWidget> popup = openDialog(main, Qt::Popup);
        popup->close();
        QTest::qWait(20);
        QVERIFY(QApplication::activeWindow() != &main);
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
