// The manager window's commands: new, change, delete and undo, the recycle bin, tags,
// versions, export and print. The window's parts and its reading of the cards are in
// ManagerWindow.cpp.
#include "manager/ManagerWindow.h"

#include "data/CardColumns.h"
#include "data/CardFaces.h"
#include "data/CardListing.h"
#include "data/History.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/widgets/FreeFormView.h"
#include "manager/CardForm.h"
#include "manager/CardTableModel.h"
#include "manager/CardTags.h"
#include "manager/ManagerExport.h"
#include "manager/TagDialog.h"
#include "platform/prompter.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableView>

#include <algorithm>

namespace manager {
namespace {

const QString kCaption = QStringLiteral("名片管理");

} // namespace
// Loaded at the first call and kept for the window's life, so the reference handed to the card
// forms and used while indexing rows stays good.
const data::InitialsData& ManagerWindow::initials() {
    if (!m_initials)
        m_initials = std::make_unique<data::InitialsData>(data::loadInitialsData(m_ctx.sqlca));
    return *m_initials;
}

// Null when the form cannot start a new card. Otherwise the form is opened without blocking, so
// the list is brought up to date from its saved signal and not after open() returns.
CardForm* ManagerWindow::newCard() {
    auto* form = new CardForm(m_ctx.sqlca, m_ctx.prompter, initials(), this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    if (!form->startNew()) {
        form->deleteLater();
        return nullptr;
    }
    connect(form, &CardForm::saved, this, [this](const QString& code) {
        tell(QStringLiteral("已保存新名片 %1。").arg(code));
        // The wishes must be set before refreshCards, which ends by choosing the cards named here.
        // The bin is left as well, since the new card could not be shown there.
        m_keepCurrent = code;
        m_keepSelected = {code};
        if (m_sidebar->filter().kind == Filter::Kind::Bin)
            m_sidebar->choose({});
        refreshCards({code});
    });
    form->open();
    return form;
}

// Needs exactly one chosen card outside the bin. When the form cannot start on it, the card is
// read again so that its row shows what the card file holds now.
CardForm* ManagerWindow::editCard() {
    const QStringList codes = selectedCodes();
    if (codes.size() != 1 || inBin())
        return nullptr;
    auto* form = new CardForm(m_ctx.sqlca, m_ctx.prompter, initials(), this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    if (!form->startEdit(codes.first())) {
        form->deleteLater();
        refreshCards(codes);
        return nullptr;
    }
    connect(form, &CardForm::saved, this, [this](const QString& code) {
        tell(QStringLiteral("已保存名片 %1。").arg(code));
        refreshCards({code});
    });
    form->open();
    return form;
}

// The chosen cards go to the recycle bin in one call, and an undo step is pushed that restores the
// same cards.
void ManagerWindow::deleteSelected() {
    const QStringList codes = selectedCodes();
    if (codes.isEmpty() || inBin())
        return;
    QString why;
    // A negative count means failure with the reason in why; then no undo step is pushed.
    const int deleted = data::deleteCards(m_ctx.sqlca, codes, &why);
    if (deleted < 0) {
        tell(u"没有删除：" + why, true);
        return;
    }
    const QString what = codes.size() == 1 ? QStringLiteral("删除名片 %1").arg(codes.first())
                                           : QStringLiteral("删除 %1 张名片").arg(codes.size());
    // The numbers are captured by value, because the selection will be another one by the time the
    // undo runs.
    pushUndo(what, [this, codes](QString* message) {
        const data::HistoryResult r = data::restoreDeletedCards(m_ctx.sqlca, codes);
        *message = r.message;
        if (r.ok) {
            m_keepSelected = codes;
            m_keepCurrent = codes.first();
            refreshCards(codes);
        }
        return r.ok;
    });
    tell(QStringLiteral("已把 %1 张名片放进回收站（Ctrl+Z 撤销）。").arg(deleted));
    refreshCards(codes);
}

// The step goes to the end of the list, which undo() takes from, and the menu text is renewed to
// name it.
void ManagerWindow::pushUndo(const QString& what, std::function<bool(QString*)> undo) {
    m_undo.append({what, std::move(undo)});
    updateActions();
}

void ManagerWindow::forgetUndo() {
    m_undo.clear();
    updateActions();
}

// The step is taken off the list before it runs, so one that fails is reported and not offered
// again. A step that called refreshCards has raised m_refreshes, and the reload below is then left
// out.
void ManagerWindow::undo() {
    if (m_undo.isEmpty())
        return;
    const Undo last = m_undo.takeLast();
    QString message;
    // An undo that put its cards in place itself needs no further look at the card file.
    const int refreshes = m_refreshes;
    const bool ok = last.run(&message);
    tell(message, !ok);
    if (m_refreshes == refreshes)
        reloadCards();
    updateActions();
}

void ManagerWindow::restoreSelected() {
    if (!inBin())
        return;
    const QStringList codes = selectedCodes();
    QStringList failed;
    for (const QString& code : codes) {
        // Each card is restored by its own call, so one failure does not keep the others in the
        // bin. The reasons are gathered and shown together.
        const data::HistoryResult r = data::restoreCard(m_ctx.sqlca, code, 0);
        if (!r.ok)
            failed.append(r.message);
    }
    if (!failed.isEmpty())
        tell(failed.join(u'\n'), true);
    else
        tell(QStringLiteral("已从回收站恢复 %1 张名片。").arg(codes.size()));
    refreshCards(codes);
}

void ManagerWindow::emptyBin() {
    if (m_bin->rowCount() == 0)
        return;
    const int answer = m_ctx.prompter.message(
        QStringLiteral("清空回收站"),
        QStringLiteral("回收站里的 %1 张名片和它们的历史版本将被永久删除，不能撤销。\n确实清空吗？")
            .arg(m_bin->rowCount()),
        platform::Icon::Question, platform::Buttons::YesNo, 2);
    if (answer != 1)
        return;
    QString why;
    const int cards = data::emptyRecycleBin(m_ctx.sqlca, &why);
    if (cards < 0)
        tell(u"没有清空回收站：" + why, true);
    else
        tell(QStringLiteral("已清空回收站（%1 张名片）。").arg(cards));
    // Only the bin changed.
    readSideData();
    // readSideData has filled the bin's store and index anew, so the rows shown must be worked out
    // again from them.
    refilter();
    updateActions();
}

// For adding, the tags in use on any card are offered; for removing, the tags found on the chosen
// cards, each once. The dialog does not block, and the chosen tag comes back through its signal.
void ManagerWindow::askForTag(bool add) {
    const QStringList codes = selectedCodes();
    if (codes.isEmpty() || inBin())
        return;
    QStringList known;
    if (add) {
        for (const auto& [tag, count] : tagCounts(m_tags))
            known.append(tag);
    } else {
        for (const QString& code : codes)
            for (const QString& tag : m_tags.value(code))
                if (!known.contains(tag))
                    known.append(tag);
    }
    auto* dialog = new TagDialog(add, known, codes.size(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &TagDialog::chosen, this, [this, add](const QString& tag) {
        if (add)
            addTag(tag);
        else
            removeTag(tag);
    });
    dialog->open();
}

void ManagerWindow::addTag(const QString& tag) {
    QString why;
    // The selection is read now and not when the dialog was opened, so the tag goes to the cards
    // chosen at this moment.
    const QStringList codes = selectedCodes();
    const int changed = changeTags(m_ctx.sqlca, codes, tag, true, &why);
    if (changed < 0) {
        tell(u"没有加上标签：" + why, true);
        return;
    }
    tell(QStringLiteral("已给 %1 张名片加上标签“%2”。").arg(changed).arg(tag.trimmed()));
    refreshCards(codes);
}

// The counterpart of addTag: the same changeTags call with false, and a negative count again means
// that it failed.
void ManagerWindow::removeTag(const QString& tag) {
    QString why;
    const QStringList codes = selectedCodes();
    const int changed = changeTags(m_ctx.sqlca, codes, tag, false, &why);
    if (changed < 0) {
        tell(u"没有去掉标签：" + why, true);
        return;
    }
    tell(QStringLiteral("已从 %1 张名片去掉标签“%2”。").arg(changed).arg(tag.trimmed()));
    refreshCards(codes);
}

// Asks first, then puts the old version in place. A card restored from the bin is a live card
// again, so the sidebar leaves the bin before the card is chosen in the list.
void ManagerWindow::restoreVersion(const QString& code, int version) {
    const int answer = m_ctx.prompter.message(
        kCaption,
        QStringLiteral(
            "用第 %1 版替换编号 %2 的名片现在的内容吗？现在的内容会作为一个版本留在历史里。")
            .arg(version)
            .arg(code),
        platform::Icon::Question, platform::Buttons::YesNo, 1);
    if (answer != 1)
        return;
    const data::HistoryResult r = data::restoreCard(m_ctx.sqlca, code, version);
    tell(r.message, !r.ok);
    if (r.ok && inBin())
        m_sidebar->choose({});
    m_keepSelected = {code};
    m_keepCurrent = code;
    refreshCards({code});
}

// Exports the chosen rows or the whole list as filtered and sorted, in the order seen on screen.
void ManagerWindow::exportCards(bool selected) {
    const engine::DataStore* store = m_model->store();
    QList<engine::Record> cards;
    if (selected) {
        // selectedRows() gives no promise of order, so the rows are sorted by their place in the
        // view.
        QModelIndexList rows = m_list->selectionModel()->selectedRows();
        std::sort(rows.begin(), rows.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        for (const QModelIndex& i : rows)
            cards.append(store->record(m_model->storeRow(i.row())));
    } else {
        for (int r = 0; r < m_model->rowCount(); ++r)
            cards.append(store->record(m_model->storeRow(r)));
    }
    const QString what = selected ? QStringLiteral("所选的 %1 张名片").arg(cards.size())
                                  : QStringLiteral("列表中的 %1 张名片").arg(cards.size());
    // The namespace is needed: inside the class the bare name would find this method and not the
    // free function.
    manager::exportCards(m_ctx.prompter, cards, what, &m_ctx.sqlca);
}

void ManagerWindow::printSelected() {
    const QStringList codes = selectedCodes();
    if (codes.isEmpty())
        return;
    // The printed cards get a store of their own with another definition, so what happens in the
    // list while the dialog is open does not touch them.
    auto* faces = new engine::DataStore(this);
    faces->setDefinition(&data::cardFace(u"dw_mp_z"));
    QList<engine::Record> cards;
    const engine::DataStore* store = m_model->store();
    for (const QModelIndex& i : m_list->selectionModel()->selectedRows())
        cards.append(store->record(m_model->storeRow(i.row())));
    faces->appendRecords(cards);
    auto* printer = new QPrinter(QPrinter::HighResolution);
    auto* dialog = new QPrintDialog(printer, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the printer and the store must outlive this method. They are
    // released here whether the person printed or cancelled.
    connect(dialog, &QDialog::finished, this, [this, dialog, printer, faces](int result) {
        if (result == QDialog::Accepted) {
            engine::FreeFormView view;
            view.setStore(faces);
            if (!view.print(printer))
                tell(QStringLiteral("打印没有完成。"), true);
        }
        delete printer;
        faces->deleteLater();
    });
    dialog->open();
}

} // namespace manager
