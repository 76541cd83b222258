/*
 * Edits one card in a window-modal form with a text field for each card column. startNew() or
 * startEdit() must succeed first: each puts a single row into the m_card store, and fill() copies
 * it to the fields. Typing a name renews the initials, and save() checks the widths, moves changed
 * fields back into the row and writes it with engine::saveView. If the save fails over its rows, a
 * new card is given another number and an edited one can be read again; the form then stays open
 * for another try, unless that reading fails.
 */
#include "manager/CardForm.h"

#include "data/CardColumns.h"
#include "data/CardListing.h"
#include "data/CardNumber.h"
#include "data/Pinyin.h"
#include "engine/DataStore.h"
#include "engine/SaveFailure.h"
#include "engine/Transaction.h"
#include "platform/gbk.h"
#include "platform/prompter.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace manager {
namespace {

const QString kCaption = QStringLiteral("名片管理");

// Turns a label such as “姓 名：” into “姓名”, fit for messages and accessible names. The constructor
// puts the colon back for the title shown beside the field.
QString columnLabel(const data::CardColumn& column) {
    QString label = QString::fromUtf16(column.label);
    label.remove(u'：').remove(u' ');
    return label;
}

} // namespace

CardForm::CardForm(engine::Transaction& tx, platform::Prompter& prompter,
                   const data::InitialsData& initials, QWidget* parent)
    : QDialog(parent), m_tx(tx), m_prompter(prompter), m_initials(initials) {
    setObjectName(QStringLiteral("cardForm"));
    setAccessibleName(QStringLiteral("名片表单"));
    setWindowModality(Qt::WindowModal);
    m_card = new engine::DataStore(this);
    m_card->setDefinition(&data::oneCardDefinition());
    m_card->setTransaction(&m_tx);

    auto* fields = new QWidget;
    auto* form = new QFormLayout(fields);
    for (const data::CardColumn& column : data::cardColumns()) {
        const QString name = QString::fromUtf16(column.name);
        auto* edit = new QLineEdit(fields);
        // The column name is both the object name and the key in m_fields; fill() and save() use
        // that key to match a field with its column in the store.
        edit->setObjectName(name);
        const QString label = columnLabel(column);
        edit->setAccessibleName(label);
        edit->setToolTip(QStringLiteral("最多 %1 个字节（一个汉字两个字节）").arg(column.width));
        // The card number is the key and comes from startNew() or startEdit(), so it is shown but
        // cannot be typed over.
        if (name == data::kCardKey)
            edit->setReadOnly(true);
        auto* title = new QLabel(label + u"：", fields);
        title->setBuddy(edit);
        form->addRow(title, edit);
        m_fields.insert(name, edit);
        // textEdited is sent for typing only, not for setText, so filling the form does not derive
        // initials over those the card already has.
        if (name == u"name" || name == u"dwmc")
            connect(edit, &QLineEdit::textEdited, this, [this, name] { fillInitials(name); });
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(fields);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("formButtons"));
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("保存(&S)"));
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("saveCard"));
    buttons->button(QDialogButtonBox::Save)->setAccessibleName(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("取消"));
    // Bound to save() rather than accept(), so that the form closes only after a save that worked.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { save(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    resize(560, 640);
}

bool CardForm::startNew() {
    const data::CardNumberResult number = data::makeCardNumber(m_tx);
    // The number is asked for before anything is changed, so a failure leaves the form and its
    // store as they were.
    if (!number.number) {
        m_prompter.message(QStringLiteral("错误"), number.error, platform::Icon::Stop);
        return false;
    }
    m_new = true;
    m_code = *number.number;
    // With the store emptied first, the inserted row is row 1, the one that fill() and save() work
    // on.
    m_card->reset();
    const int row = m_card->insertRow(0);
    m_card->setRow(row);
    m_card->setItem(row, data::kCardKey, m_code);
    setWindowTitle(QStringLiteral("新名片 %1").arg(m_code));
    fill();
    return true;
}

bool CardForm::startEdit(const QString& code) {
    m_new = false;
    m_code = code;
    // A negative result is a failed read. A read that works but finds no row means the card is
    // gone, which is told apart below; both return false, and the form is then not ready for use.
    if (m_card->retrieve({code}) < 0) {
        m_prompter.message(QStringLiteral("错误"), u"读名片出错：" + m_card->lastError(),
                           platform::Icon::Stop);
        return false;
    }
    if (m_card->rowCount() == 0) {
        m_prompter.message(kCaption, QStringLiteral("编号 %1 的名片已不在名片库中。").arg(code),
                           platform::Icon::Exclamation);
        return false;
    }
    m_card->setRow(1);
    setWindowTitle(QStringLiteral("修改名片 %1").arg(code));
    fill();
    return true;
}

void CardForm::fill() {
    m_filling = true;
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it)
        it.value()->setText(m_card->itemString(1, it.key()));
    m_filling = false;
}

void CardForm::fillInitials(const QString& changedColumn) {
    if (m_filling)
        return;
    // The store takes the typed name, the editor's rule makes both initials from it.
    m_card->setItem(1, changedColumn, m_fields[changedColumn]->text());
    data::deriveInitials(*m_card, m_initials);
    // The fields take over the store's values, so initials typed by hand are replaced as soon as
    // either name is edited again.
    for (const char16_t* initials : {u"xmpy", u"dwpy"})
        m_fields[QString::fromUtf16(initials)]->setText(m_card->itemString(1, initials));
}

// Finds the first field whose text is too long for its column and returns it so that save() can
// put the cursor there; message is set only in that case. Widths count GBK bytes: “张三ab” takes 2 +
// 2 + 1 + 1 = 6, which fits a width of 6 but not 5.
QLineEdit* CardForm::tooWide(QString* message) const {
    for (const data::CardColumn& column : data::cardColumns()) {
        QLineEdit* edit = m_fields.value(QString::fromUtf16(column.name));
        const int bytes = gbk::byteLength(edit->text());
        if (bytes > column.width) {
            *message = QStringLiteral("“%1”最多 %2 个字节（一个汉字两个字节），现在是 %3 个字节。"
                                      "请改短一些再保存。")
                           .arg(columnLabel(column))
                           .arg(column.width)
                           .arg(bytes);
            return edit;
        }
    }
    return nullptr;
}

bool CardForm::save() {
    QString message;
    if (QLineEdit* edit = tooWide(&message)) {
        m_prompter.message(kCaption, message, platform::Icon::Exclamation);
        edit->setFocus();
        return false;
    }
    // Only fields that differ from the row are written to it. A name that was typed is already
    // there through fillInitials(), so it compares equal and is passed over.
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        const QString text = it.value()->text();
        // An empty field stays as the card had it: null is not turned into an empty text.
        const engine::Cell was = m_card->item(1, m_card->columnIndex(it.key()));
        // Null compares as an empty text here, so an untouched null stays null. Clearing a field
        // that held “abc” does differ, and stores an empty text.
        if (text == was.value_or(QString()))
            continue;
        m_card->setItem(1, it.key(), text.isEmpty() && !was ? engine::Cell() : engine::Cell(text));
    }
    QString reason;
    engine::SaveFailure failure;
    if (engine::saveView(*m_card, m_tx, &reason, &failure)) {
        // The code sent is the one saved, which may not be the one the form opened with if the
        // number was taken meanwhile.
        emit saved(m_code);
        accept();
        return true;
    }
    if (m_new && failure.cause == engine::FailureCause::Rows) {
        // Someone else took the number meanwhile: the card takes the next free one.
        const data::CardNumberResult number = data::makeCardNumber(m_tx, {m_code});
        // The same number would only be refused again, so it must be a different one. If none is
        // found, control falls through to the general message at the end.
        if (number.number && *number.number != m_code) {
            const QString taken = m_code;
            m_code = *number.number;
            m_card->setItem(1, data::kCardKey, m_code);
            m_fields[QString::fromUtf16(data::kCardKey)]->setText(m_code);
            setWindowTitle(QStringLiteral("新名片 %1").arg(m_code));
            m_prompter.message(kCaption,
                               QStringLiteral("编号 %1 在你填写时已被别处用了，这张新名片改用编号 "
                                              "%2。请再按“保存”。")
                                   .arg(taken, m_code),
                               platform::Icon::Exclamation, platform::Buttons::Ok, 1, reason);
            // The save is not repeated by itself: the user sees the new number first and presses
            // the button again. m_new stays true, so this can happen more than once.
            return false;
        }
    }
    if (!m_new && failure.cause == engine::FailureCause::Rows) {
        // Someone else saved this card since it was read: say so rather than overwrite.
        const int answer = m_prompter.message(
            kCaption,
            QStringLiteral("编号 %1 的名片在你修改时已被别的窗口、程序或用户改动或删除，"
                           "你的修改没有保存。\n要重新读入它吗？（你在这里的修改会丢掉）")
                .arg(m_code),
            platform::Icon::Question, platform::Buttons::YesNo, 1, reason);
        // startEdit() has already told the user why the card could not be read again, so the form
        // just closes. With any answer but 1 it stays open with the edits in it.
        if (answer == 1 && !startEdit(m_code))
            reject();
        return false;
    }
    // Reached by failures of any other cause, and by a new card for which no other number was
    // found. A failure over rows is explained by reason, the others by failure.text, with reason
    // passed along in both cases.
    m_prompter.message(QStringLiteral("错误"),
                       failure.cause == engine::FailureCause::Rows
                           ? QString(u"数据保存出错：" + reason)
                           : QString(u"数据保存出错! " + failure.text),
                       platform::Icon::Stop, platform::Buttons::Ok, 1, reason);
    return false;
}

} // namespace manager
