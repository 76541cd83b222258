#pragma once

#include "data/Initials.h"

#include "shell/FramelessDialog.h"

#include <QMap>
#include <QWidget>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace context {
struct AppContext;
}
namespace engine {
class DataStore;
class FormView;
} // namespace engine

namespace editor {

// The card editor: one card at a time, found by keyword, added, deleted and saved here.
class CardEditor : public shell::FramelessDialog {
    Q_OBJECT
public:
    // cardsSavedOnExit is called after cards were saved through the question on leaving,
    // so that the main window can show them.
    CardEditor(context::AppContext& ctx, std::function<void()> cardsSavedOnExit,
               QWidget* parent = nullptr);
    ~CardEditor() override;

    // Reads every card and, the first time, what initials are made from (pyb, the phrase and
    // surname tables), then shows the window, application-modal.
    void open();
    // Opens as open() does with new cards added as 增加 adds them, their fields (column name
    // to text, cut to the column's width) filled in and their initials made; they are
    // pending until 保存 like any other change, the first of them current.
    void openWithNewCards(const QList<QMap<QString, QString>>& cards);

    engine::DataStore& cards() { return *m_cards; }
    engine::FormView& form() { return *m_form; }
    const data::PinyinIndex& pinyinIndex() const { return m_initials.chars; }
    const data::InitialsData& initials() const { return m_initials; }

protected:
    void escapePressed() override;

private:
    enum class SaveAnswer { Saved, Dropped, Stay };

    void applyRowCountRule();
    void enableRowButtons(bool enabled);
    void search();
    void moveTo(int row);
    int addCard(); // the new row, 0 when there is no number for it
    void deleteCard();
    void saveCards();
    void exitWindow();
    // With pending changes, before what the user asked for: save, drop or stay.
    SaveAnswer askToSave(const QString& caption, const QString& question);
    void deriveInitials();

    context::AppContext& m_ctx;
    std::function<void()> m_cardsSavedOnExit;

    engine::DataStore* m_cards = nullptr;  // dw_1
    engine::DataStore* m_pinyin = nullptr; // dw_2
    data::InitialsData m_initials;
    bool m_pinyinLoaded = false;
    bool m_deriving = false;

    engine::FormView* m_form = nullptr;
    QGroupBox* m_searchBy = nullptr;
    QRadioButton* m_byCompany = nullptr;
    QRadioButton* m_byName = nullptr;
    QRadioButton* m_byPhone = nullptr;
    QLabel* m_keywordLabel = nullptr;
    QLineEdit* m_keyword = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_first = nullptr;
    QPushButton* m_prior = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_last = nullptr;
    QPushButton* m_exit = nullptr;
};

} // namespace editor
