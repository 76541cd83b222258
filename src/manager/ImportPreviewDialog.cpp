/*
 * Reads a file of cards into a preview, lets the user decide on cards that look like existing
 * ones, saves the result and offers to undo it. openImportPreview reads the file and opens the
 * dialog; fill shows the preview as a table, and the boxes in it write their choices back into
 * m_preview, which save then hands on. A successful save stores its outcome in a record held by
 * the window. Ctrl+Z and the undo command both work on that record, so that each knows when the
 * other has already undone the import.
 */
#include "manager/ImportPreviewDialog.h"

#include "context/AppContext.h"
#include "data/Backups.h"
#include "data/CardColumns.h"
#include "engine/Transaction.h"
#include "manager/ImportUndo.h"
#include "manager/ManagerWindow.h"
#include "manager/StepProgress.h"
#include "platform/prompter.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace manager {
namespace {

// The columns a person recognises a card by, in the preview.
const QList<const char16_t*>& shownColumns() {
    // The order sets the table: entry c stands in table column c + 2, after the two columns for
    // notes and handling.
    static const QList<const char16_t*> columns = {u"code", u"name", u"dwmc", u"zhic",
                                                   u"yddh", u"bgdh", u"mail", u"dwdz"};
    return columns;
}

// What a card brings beside the columns shown, briefly: the tags it will be found by, its
// birthday, how many more phones and e-mails.
QString furtherSummary(const data::CardExtras& e) {
    // Empty fields add no part, so a card with nothing further gives an empty text. Phones,
    // e-mails and messaging accounts are counted, not listed: the tags A and B and two more phones
    // give 标签：A、B；另有电话 2 个.
    QStringList parts;
    if (!e.tags.isEmpty())
        parts << u"标签："_s + e.tags.join(u"、"_s);
    if (!e.birthday.isEmpty())
        parts << u"生日："_s + e.birthday;
    if (!e.phones.isEmpty())
        parts << u"另有电话 %1 个"_s.arg(e.phones.size());
    if (!e.emails.isEmpty())
        parts << u"另有电子信箱 %1 个"_s.arg(e.emails.size());
    if (!e.ims.isEmpty())
        parts << u"即时通讯 %1 个"_s.arg(e.ims.size());
    if (!e.nickname.isEmpty())
        parts << u"昵称："_s + e.nickname;
    if (!e.note.isEmpty())
        parts << u"有备注"_s;
    return parts.join(u"；"_s);
}

// A name that is not a card column is shown as it is instead of a caption.
QString title(const QString& column) {
    const int c = data::cardColumnIndex(column);
    return c >= 0 ? data::cardColumnCaption(c) : column;
}

// Row colours, explained to the user by the legend in the constructor; change both together.
const QColor kCut(255, 236, 179);
const QColor kLookalike(214, 234, 255);
const QColor kBad(255, 214, 214);

// The undo of the last import made in this window, shared by Ctrl+Z and 文件 → 撤销导入.
struct LastImport {
    exchange::ImportOutcome outcome;
    // Starts as true, so that a window without an import of its own sends the undo command to the
    // card file's last import.
    bool undone = true;
};

// Kept by the window as a child, so that it lives as long as the window does.
class LastImportHolder : public QObject {
public:
    // The object name is the key by which lastImport finds the holder again.
    explicit LastImportHolder(QObject* parent) : QObject(parent) { setObjectName(u"lastImport"_s); }
    std::shared_ptr<LastImport> last = std::make_shared<LastImport>();
};

// Makes the holder on first use and afterwards returns the same record. The search stays among the
// window's direct children, and the cast gives null for an object of another type with that name.
// Callers share ownership, so a stored undo step keeps the record alive.
std::shared_ptr<LastImport> lastImport(ManagerWindow& window) {
    auto* holder = dynamic_cast<LastImportHolder*>(
        window.findChild<QObject*>(u"lastImport"_s, Qt::FindDirectChildrenOnly));
    if (!holder)
        holder = new LastImportHolder(&window);
    return holder->last;
}

} // namespace

// Takes over the preview and reads its path from m_preview, as the parameter has been moved from
// by then. fill comes last because it needs the table, the summary label and the import button.
ImportPreviewDialog::ImportPreviewDialog(ManagerWindow& window, exchange::ImportPreview preview)
    : QDialog(&window), m_window(window), m_preview(std::move(preview)) {
    setObjectName(u"importPreview"_s);
    setWindowTitle(u"导入名片：" + QFileInfo(m_preview.path).fileName());
    setAccessibleName(u"导入名片预览"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 600);
    m_summary = new QLabel(this);
    m_summary->setObjectName(u"importSummary"_s);
    m_summary->setAccessibleName(u"导入概要"_s);
    m_summary->setWordWrap(true);
    m_table = new QTableWidget(this);
    m_table->setObjectName(u"importTable"_s);
    m_table->setAccessibleName(u"将导入的名片"_s);
    // The cells are for reading only: save works from m_preview, so text typed into the table
    // would be lost.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    auto* legend =
        new QLabel(u"黄色：有值太长，已截断到栏宽（全文存在名片的更多信息里）；"
                   u"蓝色：像已有的名片，请选择添加、合并或跳过；红色：读不出来，不导入。"_s,
                   this);
    legend->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    m_import = buttons->addButton(u"导入(&I)"_s, QDialogButtonBox::AcceptRole);
    m_import->setObjectName(u"importButton"_s);
    m_import->setAccessibleName(u"导入"_s);
    QPushButton* cancel = buttons->addButton(u"取消"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setAccessibleName(u"取消"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_table, 1);
    layout->addWidget(legend);
    layout->addWidget(buttons);
    // A failed or cancelled save leaves the dialog open with the choices made so far.
    connect(m_import, &QPushButton::clicked, this, [this] {
        if (save())
            close();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    fill();
}

void ImportPreviewDialog::fill() {
    const QList<const char16_t*>& columns = shownColumns();
    const int good = int(m_preview.cards.size());
    // Readable cards come first and unreadable ones after them, so a row below good is also the
    // index into m_preview.cards. The choice boxes rely on this, so the table must not be sorted.
    m_table->setRowCount(good + int(m_preview.bad.size()));
    // The extra three are notes and handling in front and the further data at the end: 8 card
    // columns make 11, numbered 0 to 10.
    m_table->setColumnCount(int(columns.size()) + 3);
    QStringList headers{u"需要留意"_s, u"处理"_s};
    for (const char16_t* c : columns)
        headers << title(QString::fromUtf16(c));
    headers << u"更多资料"_s;
    m_table->setHorizontalHeaderLabels(headers);
    int cut = 0, alike = 0;
    for (int r = 0; r < good; ++r) {
        const exchange::PreviewCard& card = m_preview.cards[r];
        QStringList marks;
        QColor colour;
        // The cut is looked at before the likeness, so a row with both ends up blue, as that one
        // needs a decision; both notes still stand in its first cell and both counters go up.
        if (!card.cutColumns.isEmpty()) {
            QStringList titles;
            for (const QString& c : card.cutColumns)
                titles << title(c);
            marks << u"截断：" + titles.join(u"、"_s);
            colour = kCut;
            ++cut;
        }
        // A new number is told in the note but gives the row no colour.
        if (!card.renumberedFrom.isEmpty())
            marks << u"编号 "_s + card.renumberedFrom + u" 已被占用，改为新编号"_s;
        if (!card.lookalikes.isEmpty()) {
            marks << u"像已有名片 "_s + card.lookalikes.first().existingCode + u"（"_s +
                         data::reasonText(card.lookalikes.first().reason) + u"）"_s;
            colour = kLookalike;
            ++alike;
        }
        auto* mark = new QTableWidgetItem(marks.join(u"；"_s));
        m_table->setItem(r, 0, mark);
        if (!card.lookalikes.isEmpty()) {
            auto* choice = new QComboBox(m_table);
            // The row number in the name is how choose finds the box of a card.
            choice->setObjectName(u"importChoice"_s + QString::number(r));
            choice->setAccessibleName(u"第 %1 张名片怎样导入"_s.arg(r + 1));
            choice->addItem(u"照样添加"_s, int(exchange::ImportChoice::Add));
            choice->addItem(u"合并到 "_s + card.mergeInto, int(exchange::ImportChoice::Merge));
            choice->addItem(u"跳过"_s, int(exchange::ImportChoice::Skip));
            // Set before the signal is connected, so that showing the preview's own choice does
            // not write it back.
            choice->setCurrentIndex(choice->findData(int(card.choice)));
            connect(choice, &QComboBox::currentIndexChanged, this, [this, r, choice] {
                // Goes through the index and not the loop's reference, which is gone when the user
                // picks. The cards must therefore keep their order while the dialog is open.
                m_preview.cards[r].choice = exchange::ImportChoice(choice->currentData().toInt());
            });
            m_table->setCellWidget(r, 1, choice);
        } else {
            m_table->setItem(r, 1, new QTableWidgetItem(u"添加"_s));
        }
        for (int c = 0; c < columns.size(); ++c) {
            const int column = data::cardColumnIndex(columns[c]);
            // A column without a value shows as an empty cell.
            QString value = card.card.value(column).value_or(QString());
            const QString name = QString::fromUtf16(columns[c]);
            auto* item = new QTableWidgetItem(value);
            // The cell shows the shortened value that fits the column, marked with an ellipsis;
            // the full text is in the tip. The ellipsis is display only and does not enter the
            // card.
            if (card.extras.whole.contains(name)) {
                item->setToolTip(u"全文：" + card.extras.whole.value(name));
                item->setText(value + u"…"_s);
            }
            m_table->setItem(r, c + 2, item);
        }
        // The column is narrow: the whole of it, and the note itself, show as its tip.
        auto* further = new QTableWidgetItem(furtherSummary(card.extras));
        further->setToolTip(card.extras.note.isEmpty()
                                ? further->text()
                                : further->text() + u"\n备注："_s + card.extras.note);
        m_table->setItem(r, int(columns.size()) + 2, further);
        // Painted after all cells of the row are set, since the colour belongs to the items. A row
        // with a choice box has a widget and no item in column 1, hence the check for null.
        if (colour.isValid()) {
            for (int c = 0; c < m_table->columnCount(); ++c) {
                if (QTableWidgetItem* item = m_table->item(r, c))
                    item->setBackground(colour);
            }
        }
    }
    for (int b = 0; b < m_preview.bad.size(); ++b) {
        const int r = good + b;
        auto* mark = new QTableWidgetItem(u"读不出来："_s + m_preview.bad[b]);
        mark->setBackground(kBad);
        m_table->setItem(r, 0, mark);
        auto* what = new QTableWidgetItem(u"不导入"_s);
        what->setBackground(kBad);
        m_table->setItem(r, 1, what);
        // Joins the card columns and the further data, 8 + 1 = 9 cells, into one blank field, as
        // there is no card to show.
        m_table->setSpan(r, 2, 1, int(columns.size()) + 1);
    }
    m_table->resizeColumnsToContents();
    // Caps each width at 280 pixels, so that one long value does not push the other columns out of
    // sight; narrower columns keep their fitted width.
    for (int c = 0; c < m_table->columnCount(); ++c)
        m_table->setColumnWidth(c, std::min(m_table->columnWidth(c), 280));
    // The counts may overlap: a card that is both cut and like an existing one appears in both,
    // and the first number includes it too.
    QString summary =
        u"文件 %1 里有 %2 张名片可以导入"_s.arg(QFileInfo(m_preview.path).fileName()).arg(good);
    if (cut)
        summary += u"，%1 张有值被截断"_s.arg(cut);
    if (alike)
        summary += u"，%1 张像已有的名片"_s.arg(alike);
    if (!m_preview.bad.isEmpty())
        summary += u"，%1 张读不出来"_s.arg(m_preview.bad.size());
    summary += u"。"_s;
    // A file of cards that are all here already has a note for every card: the first few say
    // what kind of note it is.
    constexpr qsizetype kNotesShown = 5;
    if (!m_preview.notes.isEmpty())
        summary += u'\n' + m_preview.notes.mid(0, kNotesShown).join(u'\n');
    // With 12 notes the first 5 are listed and this line tells of 7 more.
    if (m_preview.notes.size() > kNotesShown)
        summary += u"\n……另有 %1 条说明。"_s.arg(m_preview.notes.size() - kNotesShown);
    m_summary->setText(summary);
    // A file with unreadable cards alone still opens, to show why, but has nothing to import.
    m_import->setEnabled(good > 0);
}

// Changes the box and not the preview itself; the box's signal then stores the choice, so table
// and preview agree. A card without a box, one that resembles no existing card, is left as it is.
void ImportPreviewDialog::choose(int card, exchange::ImportChoice choice) {
    if (auto* box = m_table->findChild<QComboBox*>(u"importChoice"_s + QString::number(card)))
        box->setCurrentIndex(box->findData(int(choice)));
}

bool ImportPreviewDialog::save() {
    exchange::ImportOutcome outcome;
    bool cancelled = false;
    {
        // Lives in its own block, so that the progress is gone before a message appears and before
        // the window reloads.
        StepProgress progress(m_window, this, u"importSaveProgress"_s, u"导入名片"_s,
                              u"正在保存 %1 张名片…"_s.arg(m_preview.cards.size()));
        outcome = exchange::saveImport(m_window.context().sqlca, m_preview, progress.report());
        // A cancel counts only if the save did not succeed. Pressed too late, it changes nothing:
        // the cards are in, and the import is reported and made undoable as usual.
        cancelled = !outcome.ok && progress.cancelled();
    }
    if (cancelled) {
        // The preview stays, so that the cards can still be saved.
        m_window.statusBar()->showMessage(u"已取消导入，没有写入任何名片。"_s, 8000);
        return false;
    }
    if (!outcome.ok) {
        m_window.context().prompter.message(u"导入名片"_s, outcome.message, platform::Icon::Stop);
        return false;
    }
    // Filled only after a successful save, so a failed one leaves the record of an earlier import
    // untouched.
    std::shared_ptr<LastImport> last = lastImport(m_window);
    last->outcome = outcome;
    last->undone = false;
    // The undo step outlives this dialog, which is deleted on closing, so it captures the window
    // and the shared record instead of this.
    ManagerWindow* window = &m_window;
    m_window.pushUndo(u"导入"_s, [window, last](QString* message) {
        // The menu command may have undone the import first; a second undo of the same outcome is
        // refused here.
        if (last->undone) {
            *message = u"这次导入已经撤销过了。"_s;
            return false;
        }
        const data::HistoryResult r = exchange::undoImport(window->context().sqlca, last->outcome);
        // A failed undo leaves the flag false, so it can be tried again.
        last->undone = r.ok;
        *message = r.message;
        return r.ok;
    });
    m_window.statusBar()->showMessage(outcome.message + u"（Ctrl+Z 或 文件 → 撤销导入 可撤销）"_s,
                                      10000);
    // Reloaded before the signal, so that its receivers find the window already showing the new
    // cards.
    m_window.reloadCards();
    emit saved(outcome);
    return true;
}

// Returns null if the reading was cancelled or failed, after telling the user. Otherwise the
// dialog is already shown and deletes itself on closing, so the caller must not delete it or keep
// the pointer beyond that.
ImportPreviewDialog* openImportPreview(ManagerWindow& window, const QString& path) {
    QProgressDialog progress(u"正在读取 %1…"_s.arg(QFileInfo(path).fileName()), u"取消"_s, 0, 100,
                             &window);
    progress.setObjectName(u"importProgress"_s);
    progress.setAccessibleName(u"读取进度"_s);
    progress.setWindowTitle(u"导入名片"_s);
    progress.setMinimumDuration(400);
    progress.setWindowModality(Qt::WindowModal);
    // Gives percent, 30 of 120 being 25, and 0 while the total is unknown or 0. Without the event
    // handling the cancel button would not react during the reading.
    const engine::Progress report = [&progress](qint64 done, qint64 total) {
        progress.setValue(total > 0 ? int(done * 100 / total) : 0);
        QApplication::processEvents();
        return !progress.wasCanceled();
    };
    exchange::ImportPreview preview = exchange::previewImport(path, window.context().sqlca, report);
    // Taken before reset(), which clears it, and tested before preview.ok, so that a cancel is not
    // also shown as a reading error.
    const bool cancelled = progress.wasCanceled();
    progress.reset();
    if (cancelled) {
        window.statusBar()->showMessage(u"已取消导入，没有写入任何名片。"_s, 8000);
        return nullptr;
    }
    if (!preview.ok) {
        window.context().prompter.message(u"导入名片"_s, preview.error, platform::Icon::Stop);
        return nullptr;
    }
    auto* dialog = new ImportPreviewDialog(window, std::move(preview));
    dialog->show();
    return dialog;
}

// Returns the import command first and the undo command second; the window owns both.
QList<QAction*> importActions(ManagerWindow& window) {
    auto* import = new QAction(u"导入…"_s, &window);
    import->setObjectName(u"act_import"_s);
    import->setShortcut(QKeySequence(u"Ctrl+I"_s));
    QObject::connect(import, &QAction::triggered, &window, [&window] {
        const platform::FileChoice choice = window.context().prompter.openFile(
            u"请选择需要导入的文件"_s, u"vcf"_s,
            u"名片文件 (*.vcf *.csv *.xlsx *.dbf *.txt),*.vcf;*.vcard;*.csv;*.xlsx;*.dbf;*.txt,"
            u"vCard (*.vcf),*.vcf;*.vcard,CSV (*.csv),*.csv,Excel (*.xlsx),*.xlsx,"
            u"Dbase Files (*.dbf),*.dbf,Text Files (*.txt),*.txt"_s);
        // A dismissed file dialog, or one without a path, ends the command without a message.
        if (choice.status != 1 || choice.path.isEmpty())
            return;
        openImportPreview(window, choice.path);
    });
    auto* undo = new QAction(u"撤销导入"_s, &window);
    undo->setObjectName(u"act_undoImport"_s);
    QObject::connect(undo, &QAction::triggered, &window, [&window] {
        std::shared_ptr<LastImport> last = lastImport(window);
        if (last->undone) {
            // Nothing imported here: the last import of the card file (the exchange window's
            // or the tool's, appending or replacing), as fenghelu-cli undo-import does. The
            // question names it, and only that one is undone.
            platform::Prompter& prompter = window.context().prompter;
            data::ImportToUndo found;
            QString why;
            if (!data::importToUndo(window.context().sqlca, &found, &why)) {
                prompter.message(u"撤销导入"_s, u"没有撤销导入："_s + why, platform::Icon::Stop);
                return;
            }
            // A refusal is an ordinary answer with its reason, unlike the failed lookup above, so
            // it is shown as information and not as an error.
            if (!found.refusal.isEmpty()) {
                prompter.message(u"撤销导入"_s, found.refusal, platform::Icon::Information);
                return;
            }
            // The two kinds of import are undone differently, so the question says what will
            // happen: added cards go to the recycle bin, while a replaced card file returns to its
            // earlier state.
            const QString which =
                found.appended
                    ? u"要撤销 %1 的导入吗？它新增的名片会放进回收站。"_s.arg(found.at)
                    : u"要撤销 %1 替换了全部名片的导入吗？名片库会回到导入以前。"_s.arg(found.at);
            if (prompter.message(u"撤销导入"_s,
                                 u"这个窗口里没有导入过名片。"_s + which +
                                     u"\n现在的名片库会先备份。"_s,
                                 platform::Icon::Question, platform::Buttons::YesNo, 2) != 1)
                return;
            // Tells a cancel apart from a failure, as neither sets r.ok. A cancel gets the status
            // line and needs no reload; a failure gets a stop box, and the list is still reloaded.
            bool cancelled = false;
            const data::HistoryResult r = undoLastImport(window, found.action, &cancelled);
            if (r.ok || cancelled)
                window.statusBar()->showMessage(r.message, 10000);
            else
                prompter.message(u"撤销导入"_s, r.message, platform::Icon::Stop);
            if (!cancelled)
                window.reloadCards();
            return;
        }
        // An import made in this window is undone without a question, as its outcome is at hand.
        const data::HistoryResult r = exchange::undoImport(window.context().sqlca, last->outcome);
        // The same flag stops the Ctrl+Z step from undoing this import a second time.
        last->undone = r.ok;
        if (r.ok)
            window.statusBar()->showMessage(r.message, 8000);
        else
            window.context().prompter.message(u"撤销导入"_s, r.message, platform::Icon::Stop);
        // Reloads after a failure as well, so that the list shows what the card file holds now.
        window.reloadCards();
    });
    return {import, undo};
}

} // namespace manager
