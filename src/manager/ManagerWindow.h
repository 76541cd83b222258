#pragma once

#include "context/AppContext.h"
#include "data/CardExtras.h"
#include "data/CardListing.h"
#include "data/Initials.h"
#include "manager/SearchIndex.h"
#include "manager/Sidebar.h"

#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTableView;
class QTimer;

namespace engine {
class DataStore;
}

namespace manager {

class CardForm;
class CardTableModel;
class RecordView;

// The manager window: every card in a list found as you type, a sidebar of views, the whole
// record of the chosen card, and the changes of cards — beside the classic windows, on the
// same card file, refreshed when anyone else changes it.
class ManagerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ManagerWindow(context::AppContext& context, QWidget* parent = nullptr);
    ~ManagerWindow() override;

    // Reads the cards (the first rows show at once) and starts watching the card file.
    void open();

    // The menus by their captions: 文件 编辑 查看 名片 工具 帮助 (objectNames menu_file,
    // menu_edit, menu_view, menu_card, menu_tools, menu_help).
    QMenu* menu(const QString& caption) const;
    // Where the window's tools hang their commands: the action goes into that menu, before
    // its closing entries.
    void addToolAction(const QString& menuCaption, QAction* action);

    // An undoable change made by a tool: Ctrl+Z runs undo, which says what it did or why not.
    void pushUndo(const QString& what, std::function<bool(QString* message)> undo);
    // The card file was replaced whole (a backup restored): no earlier change can be undone.
    void forgetUndo();

    // How long a long step runs before its progress dialog shows (milliseconds): a quick one
    // flashes nothing.
    int progressDelay() const { return m_progressDelay; }
    void setProgressDelay(int ms) { m_progressDelay = ms; }
    // While a worker of ours writes the card file on a connection of its own, the window does
    // not look for changes; the worker's caller reads them when it is done.
    void holdChangeWatch(bool hold);

    context::AppContext& context() { return m_ctx; }
    // The chosen cards' numbers, and those the list shows (the search result), in its order.
    QStringList selectedCodes() const;
    QStringList shownCodes() const;
    QString searchText() const;
    // Brings the list up to date with the card file after a change, keeping the selection and
    // the search: only the cards its history says changed are read again, every card when it
    // cannot say.
    void reloadCards();
    // Reads every card of the card file again now (F5), keeping the selection and the search.
    void readEveryCard();
    // Reads these cards again after the window changed them and puts them in place in the
    // list, the search and the sidebar: a card no longer there leaves the list, one new to it
    // joins. The rest of the card file is not read again.
    void refreshCards(const QStringList& codes);
    // Whether a reading of the cards is still going on.
    bool loading() const;
    // Looks at the card file for others' changes now (the timer does this every second).
    void checkForChanges();
    // Makes the card with this number the only chosen card, when the list shows it.
    bool selectCode(const QString& code);

    // The commands, as the menus and keys run them.
    CardForm* newCard();
    CardForm* editCard();
    void deleteSelected();
    void undo();
    void restoreSelected();
    void emptyBin();
    void addTag(const QString& tag);
    void removeTag(const QString& tag);
    void restoreVersion(const QString& code, int version);

    // Bytes the rows and the search index take, for the benchmark.
    qint64 rowsMemory() const;
    qint64 indexMemory() const { return m_index.memoryUsed(); }

signals:
    // The list shows new rows (a search, a filter, a reading of the cards).
    void listChanged();
    // The list shows the cards as the card file now holds them: a reading of every card has
    // ended, or cards changed were put in place.
    void cardsLoaded();
    // A reading of every card has ended.
    void everyCardRead();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildWidgets();
    void restoreLayout();
    void saveLayout();
    void startLoad();
    void rowsArrived();
    void loadFinished();
    // Puts the cards of these numbers in place as the card file holds them now; false when
    // they could not be read.
    bool takeCards(const QStringList& codes);
    // Follows others' changes as far as the card file's history tells them; false when only
    // reading the whole card file again can.
    bool followChanges();
    // Chooses again the cards a command or a reading asked to keep chosen; known gives the
    // rows of some cards by number, which spares looking for them.
    void chooseKept(const QHash<QString, int>* known = nullptr);
    // Chooses these rows of the store shown, the current one among them.
    void chooseRows(const QList<int>& rows, int currentRow);
    void readSideData();
    // Counts the card of this row in (by 1) or out (by -1) of its industry's count.
    void countIndustry(int row, int by);
    void refilter();
    void updateRecord();
    void updateActions();
    void showStatus();
    bool inBin() const { return m_sidebar->filter().kind == Filter::Kind::Bin; }
    std::vector<char> allowedRows() const;
    void askForTag(bool add);
    void printSelected();
    // Writes the chosen cards, or all the list shows, into a file the user names.
    void exportCards(bool selected);
    const data::InitialsData& initials();
    QString extraText(const engine::DataStore& cards, int row);
    void tell(const QString& text, bool failure = false);

    context::AppContext& m_ctx;
    // The cards shown and, while the card file is read again, the rows to come.
    engine::DataStore* m_cards = nullptr;
    engine::DataStore* m_next = nullptr;
    engine::DataStore* m_bin = nullptr;
    SearchIndex m_index;
    SearchIndex m_nextIndex; // of the rows to come
    SearchIndex m_binIndex;
    QHash<QString, QStringList> m_tags;
    QHash<QString, QString> m_furtherText;        // what the search finds in the further data
    QHash<QString, data::CardExtras> m_binExtras; // of the deleted cards, as they went
    QStringList m_recentlyChanged;
    QHash<QString, int> m_industries; // cards of each industry
    CardTableModel* m_model = nullptr;
    QTableView* m_list = nullptr;
    Sidebar* m_sidebar = nullptr;
    RecordView* m_record = nullptr;
    QLineEdit* m_search = nullptr;
    QSplitter* m_splitter = nullptr;
    QLabel* m_count = nullptr;
    QTimer* m_poll = nullptr;
    bool m_pollHeld = false; // it ran when the watch was held
    QTimer* m_arrivals = nullptr;
    QString m_stamp;
    data::HistoryMark m_lastChange; // the newest change the rows shown know of
    QString m_highestCode;
    QStringList m_refreshAfterLoad; // changed by the window while the cards were being read
    int m_refreshes = 0;
    QStringList m_keepSelected;
    QString m_keepCurrent;
    bool m_firstLoad = true;
    std::unique_ptr<data::InitialsData> m_initials;
    struct Undo {
        QString what;
        std::function<bool(QString*)> run;
    };
    QList<Undo> m_undo;
    int m_progressDelay = 400;
    QHash<QString, QMenu*> m_menus;
    QHash<QString, QAction*> m_menuEnds;
    QAction* m_newAction = nullptr;
    QAction* m_editAction = nullptr;
    QAction* m_deleteAction = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_restoreAction = nullptr;
    QAction* m_emptyBinAction = nullptr;
    QAction* m_addTagAction = nullptr;
    QAction* m_removeTagAction = nullptr;
    QAction* m_printAction = nullptr;
    QAction* m_exportSelectedAction = nullptr;
    QAction* m_exportShownAction = nullptr;
};

} // namespace manager
