#pragma once

#include "context/AppContext.h"
#include "shell/FileDrop.h"
#include "shell/WindowParts.h"

#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPrinter;

namespace engine {
class DataStore;
class FreeFormView;
} // namespace engine

namespace shell {

class Hyperlink;

// The card browser: one card face at a time, its website and e-mail as links, the popup
// menu and the key table. The one long-lived window; closing it ends the program.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Opens another window by its name ("w_cx_2" … "w_cx_a", "w_edit", "w_drdc", "w_help").
    using WindowOpener = std::function<void(const QString& windowName)>;

    MainWindow(context::AppContext& context, WindowOpener openWindow, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens the named window with the files it is to read; returns that window, or nullptr
    // when none opened (no photo could be read, say).
    using WindowFileOpener =
        std::function<QWidget*(const QString& windowName, const QStringList& files)>;
    // Where dropped files go; without one, drops are refused.
    void setFileOpener(WindowFileOpener openFiles) { m_openFiles = std::move(openFiles); }
    // Opens files as a drop of them does: once every card is there, each in the window that
    // reads it, one window at a time, so that two windows never hand out the same new card
    // number. A file that no window reads is told.
    void openFiles(const QStringList& files);

    context::AppContext& context() { return m_ctx; }
    engine::DataStore& cards() { return *m_cards; }
    engine::FreeFormView* cardView() { return m_cardView; }
    Hyperlink* websiteLink() { return m_shl1; }
    Hyperlink* emailLink() { return m_shl2; }

    // The opening steps: centre, bind, retrieve all cards, link refresh.
    void open();

    // Replaces the card view's content by the cards of a definition, bound to sqlca. An empty
    // result is answered by the message and all cards; a failed retrieval by its error,
    // and the view keeps what it showed (then false).
    bool showCards(const QString& definition, QVariantList arguments = {});
    // Retrieves again with the definition and arguments held, in the same order, keeping
    // the current card current when it still exists (after cards were saved elsewhere).
    void retrieveAgain();
    // Puts the current card's website and e-mail into the links.
    void linkRefresh();

    // Runs the command of a main-menu item by its object name, as a click would; from is
    // the item the command was chosen from, if any.
    void runCommand(const QString& itemName, QAction* from = nullptr);
    // A fresh main menu as the popup shows it (front/back caption by s_mian).
    QMenu* makePopupMenu();

    // Prints the cards the view holds; false when the printer failed or the user stopped it.
    bool printTo(QPrinter* printer);
    // How long a print runs before its progress shows, in milliseconds.
    void setPrintProgressDelay(int milliseconds) { m_printProgressDelay = milliseconds; }

signals:
    // Esc: the connection is closed and the program is to end now.
    void endRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool onBackground(const QMouseEvent* event) const;
    void onRetrieveEnd(int rows);
    // A retrieval still in steps is read to its end, under the busy cursor.
    void waitForAllCards();
    void openWaitingFiles();
    void showPopup(const QPoint& globalPos);
    void frontBack(QAction* from);
    void print();

    context::AppContext& m_ctx;
    WindowOpener m_openWindow;
    WindowFileOpener m_openFiles;
    QList<FilesForWindow> m_waitingFiles;
    QPointer<QWidget> m_filesWindow; // opened for files, until it closes
    engine::DataStore* m_cards;
    engine::FreeFormView* m_cardView;
    Hyperlink* m_shl1;
    Hyperlink* m_shl2;
    QLabel* m_st1;
    QLabel* m_st2;
    WindowMover m_mover;
    int m_printProgressDelay = 500;
    bool m_resetting = false;
    QVariantList m_arguments; // of the last retrieval
};

} // namespace shell
