/*
 * Sets the program's names and icon, returns the keyboard after a dialog closes, and saves a
 * window as a picture. The last two put their work off with a timer of zero length, so they act
 * only once the event loop runs again. The focus watcher belongs to the main window and goes with
 * it.
 */
#include "app/Desktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace app {
namespace {

class FocusKeeper : public QObject {
public:
    explicit FocusKeeper(QWidget& mainWindow) : QObject(&mainWindow), m_main(mainWindow) {
        qApp->installEventFilter(this);
    }

protected:
    // Only watches: it returns false throughout, so the event still reaches its widget. Popups and
    // tooltips have other window types and start nothing.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A window the program hid itself; a minimised one is hidden by the window system.
        if (event->type() == QEvent::Hide && !event->spontaneous() && watched->isWidgetType()) {
            const auto* window = static_cast<QWidget*>(watched);
            const Qt::WindowType type = window->windowType();
            if (window->isWindow() && window != &m_main &&
                (type == Qt::Dialog || type == Qt::Window || type == Qt::Sheet))
                QTimer::singleShot(0, this, &FocusKeeper::giveBack);
        }
        return false;
    }

private:
    void giveBack() {
        // Runs after the hiding is done; if a visible window is active by then, it keeps the
        // keyboard.
        if (const QWidget* active = QApplication::activeWindow(); active && active->isVisible())
            return;
        QWidget* next = QApplication::activeModalWidget();
        if (!next || !next->isVisible())
            next = &m_main;
        if (next->isVisible() && !next->isMinimized())
            next->activateWindow();
    }

    QWidget& m_main;
};

} // namespace

void nameProgram(const QString& desktopEntry) {
    QCoreApplication::setApplicationName(QStringLiteral("fenghelu"));
    QGuiApplication::setDesktopFileName(desktopEntry);
}

QByteArray windowClassInstance(bool manager) {
    return manager ? QByteArrayLiteral("fenghelu-manager") : QByteArrayLiteral("fenghelu");
}

void keepKeyboardFocus(QWidget& mainWindow) {
    new FocusKeeper(mainWindow);
}

QIcon programIcon(const QString& programDir) {
    QIcon icon;
    const QDir hicolor(programDir + u"/../share/icons/hicolor");
    // One folder a size, such as 48x48/apps/fenghelu.png. Without the folder the list is empty and
    // so is the icon.
    for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString png = hicolor.filePath(size + u"/apps/fenghelu.png");
        if (QFile::exists(png))
            icon.addFile(png);
    }
    return icon;
}

void saveWhenDrawn(QWidget& window, const QString& pngFile) {
    // With the window as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, &window, [&window, pngFile] {
        const bool saved = window.grab().save(pngFile, "PNG");
        if (!saved)
            std::fprintf(stderr, "fenghelu: 不能保存图片 %s\n", qPrintable(pngFile));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace app
