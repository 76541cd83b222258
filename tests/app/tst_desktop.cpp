#include "app/Desktop.h"

#include <QApplication>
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
