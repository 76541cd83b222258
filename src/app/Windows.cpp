/*
 * Opens the program's further windows by name, hands files to the right one, and puts off work
 * until a window has been drawn or its cards are read. Windows opened over the main window are
 * handed it when made, while the manager window belongs to the caller through a unique_ptr.
 * Delayed steps wait for a paint event or the cardsLoaded signal, not for a fixed time.
 */
#include "app/Windows.h"

#include "app/Desktop.h"
#include "app/PhotoDrop.h"
#include "context/AppContext.h"
#include "editor/CardEditor.h"
#include "engine/widgets/FreeFormView.h"
#include "exchange/ExchangeWindow.h"
#include "help/HelpWindow.h"
#include "manager/ManagerWindow.h"
#include "manager/ToolDrops.h"
#include "search/IndustrySearchDialog.h"
#include "search/SearchDialog.h"
#include "shell/MainWindow.h"

#include <QEvent>
#include <QStatusBar>
#include <QTimer>

#include <functional>

namespace app {

void openWindow(shell::MainWindow& main, const QString& name) {
    context::AppContext& ctx = main.context();
    // A name that searchKind knows wins over the names below; one that matches nothing opens no
    // window and gives no message.
    if (const search::SearchKind* kind = search::searchKind(name)) {
        (new search::SearchDialog(*kind, main))->open();
    } else if (name == u"w_cx_8") {
        (new search::IndustrySearchDialog(main))->open();
    } else if (name == u"w_edit") {
        auto* window = new editor::CardEditor(
            ctx, [&main] { main.retrieveAgain(); }, &main);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->open();
    } else if (name == u"w_drdc") {
        exchange::ExchangeWindow::open(ctx, &main);
    } else if (name == u"w_help") {
        (new help::HelpWindow(ctx, &main))->open();
    }
}

QWidget* openWindowWithFiles(shell::MainWindow& main, const QString& name,
                             const QStringList& files) {
    if (name == u"w_drdc") {
        // The window already open takes the files; otherwise a new one opens for them.
        exchange::ExchangeWindow* window = main.findChild<exchange::ExchangeWindow*>();
        if (!window)
            window = exchange::ExchangeWindow::open(main.context(), &main);
        window->raise();
        window->activateWindow();
        window->importFiles(files);
        return window;
    }
    if (name == u"w_edit")
        return openPhotos(main, files);
    return nullptr;
}

namespace {

// Runs a step once the widget has been painted (after it was asked to paint again).
class AfterPaint : public QObject {
public:
    // The widget is the parent, so a widget destroyed before it paints takes the waiting step with
    // it.
    AfterPaint(QWidget* widget, std::function<void()> step)
        : QObject(widget), m_step(std::move(step)) {
        widget->installEventFilter(this);
        widget->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // One paint is enough: m_step is moved out below, so a second paint must not get here.
            watched->removeEventFilter(this);
            // After the paint has reached the screen.
            QTimer::singleShot(0, parent(), std::move(m_step));
            // Deleted later because its own eventFilter is still running. The timer's context is
            // the widget, not this object, so the step survives the deletion.
            deleteLater();
        }
        // The event is passed on, so the widget still paints itself.
        return false;
    }

private:
    std::function<void()> m_step;
};

} // namespace

void openFilesWhenDrawn(shell::MainWindow& main, const QStringList& files) {
    if (!files.isEmpty())
        new AfterPaint(main.cardView(), [&main, files] { main.openFiles(files); });
}

std::unique_ptr<manager::ManagerWindow>
openManager(context::AppContext& context, const QString& screenshot, const QStringList& files) {
    auto window = std::make_unique<manager::ManagerWindow>(context);
    if (!files.isEmpty() && screenshot.isEmpty()) {
        manager::ManagerWindow* w = window.get();
        // Connected before open() so that the signal is not missed, and for one shot, so that a
        // later load does not open the files again.
        QObject::connect(
            w, &manager::ManagerWindow::cardsLoaded, w,
            [w, files] {
                if (!manager::openToolFiles(*w, files))
                    w->statusBar()->showMessage(
                        QStringLiteral("这些文件既不是名片文件，也不是名片照片。"), 10000);
            },
            Qt::SingleShotConnection);
    }
    if (!screenshot.isEmpty()) {
        manager::ManagerWindow* w = window.get();
        QObject::connect(w, &manager::ManagerWindow::cardsLoaded, w, [w, screenshot] {
            const QStringList shown = w->shownCodes();
            if (!shown.isEmpty())
                w->selectCode(shown.first());
            saveWhenDrawn(*w, screenshot);
        });
    }
    window->open();
    return window;
}

} // namespace app
