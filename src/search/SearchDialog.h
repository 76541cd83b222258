#pragma once

#include "context/AppContext.h"
#include "shell/FramelessDialog.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace shell {
class MainWindow;
}

namespace search {

// What sets one text-keyed search dialog apart from the others.
struct SearchKind {
    const char16_t* window; // w_cx_2 …
    const char16_t* title;  // the command's caption: what window lists and screen readers say
    const char16_t* prompt;
    int labelY;
    int labelWidth;
    int editX;
    int editWidth;
    const char16_t* view; // the card-face definition it puts into the card view
    bool wildcards;       // "%" + key + "%", or the key alone
    const char16_t* sort;
    const char16_t* code; // s_sort after the search
};

const QList<SearchKind>& searchKinds();
const SearchKind* searchKind(QStringView window);

// ASCII blanks only: a full-width blank is part of the key.
QString trimBlanks(const QString& text);

// Puts a search's result into the main window: view, bound argument, the empty-result
// rule, the sort, s_sort and the link refresh.
void runSearch(shell::MainWindow& main, const QString& view, const QString& argument,
               const QString& sort, const QString& code);

// One of the eight dialogs that narrow the main window's cards by a typed key.
class SearchDialog : public shell::FramelessDialog {
    Q_OBJECT
public:
    SearchDialog(const SearchKind& kind, shell::MainWindow& main);

    // Centres the dialog and shows it with an empty, focused field.
    void open();

protected:
    void escapePressed() override;

private:
    void search();

    const SearchKind& m_kind;
    shell::MainWindow& m_main;
    QLabel* m_st1;
    QLineEdit* m_sle1;
    bool m_modified = false;
    bool m_done = false;
};

} // namespace search
