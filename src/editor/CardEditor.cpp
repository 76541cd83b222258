/*
 * Runs the card editing window: it lays out the controls, fills one DataStore with cards and has a
 * FormView show them. The buttons work on that shared store, so adding, moving and deleting change
 * rows in memory, and a save through engine::saveView writes them to the database. open must come
 * first, because it gives the stores their transaction. Searching and leaving both ask the same
 * question about unsaved changes, and its answer decides whether they go on. Before they look for
 * such changes, acceptText asks for the text still being typed.
 */
#include "editor/CardEditor.h"

#include "context/AppContext.h"
#include "data/CardColumns.h"
#include "data/CardNumber.h"
#include "data/Strokes.h"
#include "editor/CardEditing.h"
#include "editor/EditView.h"
#include "engine/DataStore.h"
#include "engine/SaveFailure.h"
#include "engine/Transaction.h"
#include "engine/widgets/Fonts.h"
#include "engine/widgets/FormView.h"
#include "platform/environment.h"
#include "platform/gbk.h"
#include "platform/prompter.h"
#include "search/Industries.h"
#include "shell/CenterWindow.h"
#include "shell/WindowParts.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace editor {
namespace {

// Takes layout units measured from the widget's parent, so a child of the group box needs the
// box's own origin taken off first.
void place(QWidget* widget, int x, int y, int width, int height) {
    widget->setGeometry(shell::unitRect(x, y, width, height));
}

// askToSave shows this when the rows themselves caused the failure; saveCards has its own wording
// for that case.
const QString kExitSaveFailed = QStringLiteral("数据保存出错,请查明是否主键重复!");

} // namespace

// Only builds the window; no card is read before open. The stores and controls are children of the
// window or of the group box, so Qt deletes them with it.
CardEditor::CardEditor(context::AppContext& ctx, std::function<void()> cardsSavedOnExit,
                       QWidget* parent)
    : shell::FramelessDialog(parent), m_ctx(ctx), m_cardsSavedOnExit(std::move(cardsSavedOnExit)) {
    setObjectName(QStringLiteral("w_edit"));
    // No title bar shows it, but window lists and screen readers name the editor by it.
    setWindowTitle(QStringLiteral("修改名片"));
    setFixedSize(platform::units::toPixelsX(3598), platform::units::toPixelsY(2220));
    setFont(engine::layoutFont(engine::FontSpec{}));

    m_cards = new engine::DataStore(this);
    m_cards->setObjectName(QStringLiteral("dw_1_rows"));
    // Column names are looked up in the definition, so setItem and itemString by name find nothing
    // until it is set.
    m_cards->setDefinition(&editDefinition());
    m_pinyin = new engine::DataStore(this);
    m_pinyin->setObjectName(QStringLiteral("dw_2"));
    m_pinyin->setDefinition(&data::pinyinDefinition());

    m_form = new engine::FormView(this);
    m_form->setObjectName(QStringLiteral("dw_1"));
    place(m_form, 64, 28, 2935, 2136);
    m_form->setStore(m_cards);

    m_searchBy = new QGroupBox(QStringLiteral("检索分类"), this);
    m_searchBy->setObjectName(QStringLiteral("gb_1"));
    place(m_searchBy, 3058, 64, 480, 540);
    // Positions are given for the window, as for the other controls, and the group box's origin is
    // subtracted: rb_1 at 3127, 168 lands at 69, 104 inside the box.
    auto radio = [this](const char16_t* name, const char16_t* text, int x, int y) {
        auto* button = new QRadioButton(QString::fromUtf16(text), m_searchBy);
        button->setObjectName(QString::fromUtf16(name));
        place(button, x - 3058, y - 64, 402, 80);
        // Tab passes over the radio buttons, which is why they are missing from the tab order
        // built below.
        button->setFocusPolicy(Qt::ClickFocus);
        return button;
    };
    m_byCompany = radio(u"rb_1", u"按单位名称", 3127, 168);
    m_byName = radio(u"rb_2", u"按姓名", 3127, 304);
    m_byPhone = radio(u"rb_3", u"按办公电话", 3122, 436);
    m_byName->setChecked(true);

    m_keywordLabel = new QLabel(QStringLiteral("关键词"), this);
    m_keywordLabel->setObjectName(QStringLiteral("st_1"));
    place(m_keywordLabel, 3173, 636, 247, 68);
    QPalette blue = m_keywordLabel->palette();
    blue.setColor(QPalette::WindowText, engine::layoutColor(engine::colors::Blue));
    m_keywordLabel->setPalette(blue);

    m_keyword = new QLineEdit(this);
    m_keyword->setObjectName(QStringLiteral("sle_1"));
    place(m_keyword, 3104, 716, 402, 108);
    m_keywordLabel->setBuddy(m_keyword);

    auto button = [this](const char16_t* name, const char16_t* text, int y) {
        auto* b = new QPushButton(QString::fromUtf16(text), this);
        b->setObjectName(QString::fromUtf16(name));
        // In a QDialog an auto-default button answers Enter, so pressing it in the keyword field
        // could click a button besides ending the edit.
        b->setAutoDefault(false);
        place(b, 3095, y, 402, 112);
        return b;
    };
    m_search = button(u"cb_2", u"检索", 880);
    m_add = button(u"cb_3", u"增加", 1020);
    m_delete = button(u"cb_4", u"删除", 1160);
    m_save = button(u"cb_5", u"保存", 1300);
    m_first = button(u"cb_6", u"首记录", 1440);
    m_prior = button(u"cb_7", u"上记录", 1580);
    m_next = button(u"cb_8", u"下记录", 1720);
    m_last = button(u"cb_9", u"末记录", 1860);
    m_exit = button(u"cb_1", u"退出", 2008);
    // There is no row to act on yet; applyRowCountRule or addCard enables these once there is one.
    for (QPushButton* b : {m_delete, m_first, m_prior, m_next, m_last})
        b->setEnabled(false);

    // Tab goes through the form's fields, then the controls by their tab order.
    QList<QWidget*> order = m_form->fieldsInTabOrder();
    order << m_search << m_exit << m_keyword << m_add << m_delete << m_save << m_first << m_prior
          << m_next << m_last;
    // setTabOrder links two widgets at a time, so the pairs must overlap and run from front to
    // back to form one chain.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    connect(m_cards, &engine::DataStore::retrieveEnd, this, &CardEditor::applyRowCountRule);
    // This is where a failed card read is told, which is why open and search only look at the
    // negative result.
    connect(m_cards, &engine::DataStore::retrieveFailed, this,
            [this](const QString& error) { shell::reportRetrieveFailure(m_ctx.prompter, error); });
    connect(m_form, &engine::FormView::itemChanged, this, &CardEditor::deriveInitials);
    connect(m_search, &QPushButton::clicked, this, &CardEditor::search);
    // editingFinished comes on Enter and again when the focus leaves the field. isModified is true
    // only after typing, so passing through an untouched keyword starts no search.
    connect(m_keyword, &QLineEdit::editingFinished, this, [this] {
        if (!m_keyword->isModified())
            return;
        // Cleared before the search, so that another editingFinished arriving while search has a
        // question open does not start a second one.
        m_keyword->setModified(false);
        search();
    });
    connect(m_add, &QPushButton::clicked, this, [this] { addCard(); });
    connect(m_delete, &QPushButton::clicked, this, &CardEditor::deleteCard);
    connect(m_save, &QPushButton::clicked, this, &CardEditor::saveCards);
    connect(m_first, &QPushButton::clicked, this, [this] { moveTo(1); });
    // At either end the target is out of range, 0 here or rowCount + 1 for the next record, and
    // moveTo ignores it.
    connect(m_prior, &QPushButton::clicked, this, [this] { moveTo(m_cards->currentRow() - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { moveTo(m_cards->currentRow() + 1); });
    connect(m_last, &QPushButton::clicked, this, [this] { moveTo(m_cards->rowCount()); });
    connect(m_exit, &QPushButton::clicked, this, &CardEditor::exitWindow);
}

// The children are deleted after this body has run, and the store was created before the form, so
// the form has to let go of it here.
CardEditor::~CardEditor() {
    // The form goes before the rows it shows.
    m_form->setStore(nullptr);
}

// May be called again: cards and industries are read anew each time, while the pinyin data is kept
// after the first good read. If that read fails, m_pinyinLoaded stays false and the next call
// tries again.
void CardEditor::open() {
    m_cards->setTransaction(&m_ctx.sqlca);
    // A failed read of the cards is told once (by the view), and no empty result follows it;
    // the industries and the pinyin table are told only when the cards came.
    const bool cardsCame = m_cards->retrieve(allCardsArguments()) >= 0;
    bool failed = !cardsCame;
    QString error;
    // Asked for even when the cards failed, but its error is told only if nothing was told before,
    // so a lost connection does not bring a row of messages.
    m_form->setDropDownValues(u"hyfl", search::industries(m_ctx.sqlca, &error));
    if (!failed && !error.isEmpty()) {
        shell::reportRetrieveFailure(m_ctx.prompter, error);
        failed = true;
    }
    if (!m_pinyinLoaded) {
        m_pinyin->setTransaction(&m_ctx.sqlca);
        // No slot listens to this store's retrieveFailed, so its error has to be fetched from
        // lastError and told here.
        if (m_pinyin->retrieve() >= 0) {
            m_initials.chars = data::buildPinyinIndex(*m_pinyin);
            data::loadPhrasesAndSurnames(m_initials, m_ctx.sqlca);
            m_pinyinLoaded = true;
        } else if (!failed) {
            shell::reportRetrieveFailure(m_ctx.prompter, m_pinyin->lastError());
        }
    }
    if (cardsCame)
        applyRowCountRule();
    shell::uf_centerwindows(this);
    show();
    activateWindow();
    m_form->setFocus(Qt::OtherFocusReason);
}

// Ties the row buttons to whether a row is there to act on, and tells the user when none is left,
// after a read as well as after deleting the last card.
void CardEditor::applyRowCountRule() {
    const bool any = m_cards->rowCount() > 0;
    if (!any)
        m_ctx.prompter.message(QStringLiteral("名片记录"), QStringLiteral("无任何名片记录!"),
                               platform::Icon::Information);
    enableRowButtons(any);
}

void CardEditor::enableRowButtons(bool enabled) {
    for (QPushButton* b : {m_delete, m_first, m_prior, m_next, m_last})
        b->setEnabled(enabled);
}

void CardEditor::search() {
    // Must precede hasPendingChanges, or an edit still open in a field would not count as a
    // change.
    m_cards->acceptText();
    // A new search would drop what is not saved yet.
    if (hasPendingChanges(*m_cards) &&
        askToSave(QStringLiteral("检索"), QStringLiteral("数据未保存！检索前是否存盘?")) ==
            SaveAnswer::Stay)
        return;
    const SearchBy by = m_byCompany->isChecked() ? SearchBy::Company
                        : m_byName->isChecked()  ? SearchBy::Name
                                                 : SearchBy::OfficePhone;
    // A failed search has been told; the cards shown before stay.
    if (m_cards->retrieve(searchArguments(by, m_keyword->text())) < 0)
        return;
    applyRowCountRule();
}

void CardEditor::moveTo(int row) {
    if (row < 1 || row > m_cards->rowCount())
        return;
    // Text being typed belongs to the card being left, so it is taken before the current row
    // changes.
    m_cards->acceptText();
    m_cards->setRow(row);
}

// The number takes the unsaved cards' codes into account, so two cards added before one save do
// not get the same one.
int CardEditor::addCard() {
    m_cards->acceptText();
    const data::CardNumberResult number =
        data::makeCardNumber(m_ctx.sqlca, unsavedCardCodes(*m_cards));
    if (!number.number) {
        m_ctx.prompter.message(QStringLiteral("错误"), number.error, platform::Icon::Stop);
        return 0;
    }
    // 0 means append: after 5 cards the new one is row 6. Inserting does not make it current, so
    // the scroll below does.
    const int row = m_cards->insertRow(0);
    m_cards->scrollToRow(row);
    // Besides giving the card its key, this turns the row from New into NewModified, the status
    // that update inserts.
    m_cards->setItem(row, data::kCardKey, *number.number);
    // The new card can be deleted and moved from like any other.
    enableRowButtons(true);
    return row;
}

void CardEditor::openWithNewCards(const QList<QMap<QString, QString>>& cards) {
    open();
    int first = 0;
    for (const QMap<QString, QString>& fields : cards) {
        const int row = addCard();
        // addCard has already told why there is no number; the cards added before this one stay.
        if (row < 1)
            break;
        first = first ? first : row;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const int width = data::cardColumnWidth(it.key());
            // Columns without a positive width are skipped, and so is the key, because addCard has
            // just given the card its own number.
            if (width > 0 && it.key() != data::kCardKey)
                m_cards->setItem(row, it.key(), gbk::truncated(it.value(), width));
        }
        // Run after all fields are in, so the initials can draw on the whole card; addCard has
        // left this row current.
        deriveInitials();
        // A photo has no stroke count; the surname's lets the stroke search find the card.
        if (m_cards->itemString(row, u"xsbh").isEmpty()) {
            if (const QString strokes = data::surnameStrokes(m_cards->itemString(row, u"name"));
                !strokes.isEmpty())
                m_cards->setItem(row, QStringLiteral("xsbh"), strokes);
        }
    }
    // Each addCard moved on to its own card. With 3 cards added after 10, this goes back from row
    // 13 to row 11.
    if (first)
        m_cards->scrollToRow(first);
}

void CardEditor::deleteCard() {
    const int row = m_cards->currentRow();
    if (row < 1)
        return;
    const QString name = m_cards->itemString(row, u"name");
    const int answer =
        m_ctx.prompter.message(QStringLiteral("删除！"), u"确实删除*" + name + u"*吗?",
                               platform::Icon::Question, platform::Buttons::YesNo, 2);
    if (answer != 1)
        return;
    // A card read from the database waits in the store's delete buffer until the next save; one
    // that was never saved is simply gone.
    m_cards->deleteRow(row);
    applyRowCountRule();
}

namespace {
// The failure text: the card file or the connection when either was the cause.
QString saveFailedText(const engine::SaveFailure& failure, const QString& rowsText) {
    // rowsText advises looking for a duplicate key, which would mislead when the cause lies
    // elsewhere, so the diagnosed text is shown then.
    return failure.cause == engine::FailureCause::Rows ? rowsText
                                                       : u"数据保存出错! " + failure.text;
}
} // namespace

// The save succeeds or is rolled back as a whole. After a failure the store keeps its changes, so
// the card can be corrected and saved again. update calls acceptText itself.
void CardEditor::saveCards() {
    QString reason;
    engine::SaveFailure failure;
    if (engine::saveView(*m_cards, m_ctx.sqlca, &reason, &failure)) {
        m_ctx.prompter.message(QStringLiteral("提示"), QStringLiteral("数据保存成功!"),
                               platform::Icon::Information);
    } else {
        m_ctx.prompter.message(
            QStringLiteral("错误"),
            saveFailedText(failure, QStringLiteral("数据保存出错,请查明是否主键重复或其他原因!")),
            platform::Icon::Stop, platform::Buttons::Ok, 1, reason);
    }
}

// Answer 1 saves, 2 drops, and anything else stays. A failed save also gives Stay, so the caller
// neither closes the window nor reads over changes that were not written.
CardEditor::SaveAnswer CardEditor::askToSave(const QString& caption, const QString& question) {
    const int answer = m_ctx.prompter.message(caption, question, platform::Icon::Question,
                                              platform::Buttons::YesNoCancel, 1);
    if (answer == 2)
        return SaveAnswer::Dropped;
    if (answer != 1)
        return SaveAnswer::Stay;
    QString reason;
    engine::SaveFailure failure;
    if (!engine::saveView(*m_cards, m_ctx.sqlca, &reason, &failure)) {
        m_ctx.prompter.message(QStringLiteral("错误"), saveFailedText(failure, kExitSaveFailed),
                               platform::Icon::Stop, platform::Buttons::Ok, 1, reason);
        return SaveAnswer::Stay;
    }
    m_ctx.prompter.message(QStringLiteral("提示"), QStringLiteral("数据保存成功!"),
                           platform::Icon::Information);
    return SaveAnswer::Saved;
}

void CardEditor::exitWindow() {
    m_cards->acceptText();
    if (hasPendingChanges(*m_cards)) {
        const SaveAnswer answer =
            askToSave(QStringLiteral("退出"), QStringLiteral("数据未保存！是否存盘?"));
        if (answer == SaveAnswer::Stay)
            return;
        // The callback may be empty, and calling an empty std::function would throw.
        if (answer == SaveAnswer::Saved && m_cardsSavedOnExit)
            m_cardsSavedOnExit();
    }
    // After Dropped the changes are still in the store; the next open replaces them once its read
    // succeeds.
    close();
}

void CardEditor::escapePressed() {
    // Esc while typing belongs to the field, not to the window.
    const QWidget* focus = focusWidget();
    // The form's fields are its descendants, so isAncestorOf covers the one being edited. With no
    // focus at all, Esc leaves like the exit button.
    const bool typing =
        focus && (focus == m_keyword || focus == m_form || m_form->isAncestorOf(focus));
    if (!typing)
        exitWindow();
}

void CardEditor::deriveInitials() {
    // Setting the initials must not come back here.
    if (m_deriving)
        return;
    m_deriving = true;
    data::deriveInitials(*m_cards, m_initials);
    m_deriving = false;
}

} // namespace editor
