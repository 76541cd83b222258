/*
 * Lets the user choose which cards to write and as what type, then writes them to a file picked in
 * the save dialog. The constructor sets the starting choices from the window's search and
 * selection; exportNow reads the choices back, loads the cards from the card file, narrows them to
 * the wanted codes and hands them to one of two writers. Errors from both writers and a cancel
 * meet at the end of exportNow, where the result is shown and turned into a count or -1. The
 * dialog closes itself after a count and stays open after -1.
 */
#include "manager/ExportDialog.h"

#include "context/AppContext.h"
#include "data/CardColumns.h"
#include "engine/DataStore.h"
#include "exchange/CardFiles.h"
#include "exchange/Exchange.h"
#include "manager/ManagerWindow.h"
#include "platform/prompter.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHash>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace manager {
namespace {

// One entry of the type box. The extension and filter go to the save dialog; the version matters
// for vCard alone, so the other types leave it at its default.
struct FileType {
    QString caption;
    QString extension;
    QString filter;
    engine::formats::VcardVersion vcard = engine::formats::VcardVersion::V30;
};

// The order is a contract: the box is filled from this list and exportNow uses the box's index to
// look the type up again.
const QList<FileType>& fileTypes() {
    using V = engine::formats::VcardVersion;
    static const QList<FileType> types = {
        {u"vCard 3.0（手机、Outlook、Gmail）"_s, u"vcf"_s, u"vCard (*.vcf),*.vcf"_s, V::V30},
        {u"vCard 4.0"_s, u"vcf"_s, u"vCard (*.vcf),*.vcf"_s, V::V40},
        {u"vCard 2.1（旧手机）"_s, u"vcf"_s, u"vCard (*.vcf),*.vcf"_s, V::V21},
        {u"CSV（WPS、Excel）"_s, u"csv"_s, u"CSV (*.csv),*.csv"_s},
        {u"Excel 工作簿 (.xlsx)"_s, u"xlsx"_s, u"Excel (*.xlsx),*.xlsx"_s},
        {u"dBase III (.dbf)"_s, u"dbf"_s, u"Dbase Files (*.dbf),*.dbf"_s},
        {u"文本 (.txt)"_s, u"txt"_s, u"Text Files (*.txt),*.txt"_s},
        {u"Excel 5.0 (.xls)"_s, u"xls"_s, u"Excel 5.0 (*.xls),*.xls"_s},
    };
    return types;
}

} // namespace

// The starting choice goes by the window's state: two or more selected cards start with the
// selection, otherwise a search text starts with the list, otherwise all cards. A single selected
// card does not count, so one selected card and no search still starts with all.
ExportDialog::ExportDialog(ManagerWindow& window) : QDialog(&window), m_window(window) {
    setObjectName(u"exportDialog"_s);
    setWindowTitle(u"导出名片"_s);
    setAccessibleName(windowTitle());
    setAttribute(Qt::WA_DeleteOnClose);
    auto* which = new QGroupBox(u"导出哪些名片"_s, this);
    m_all = new QRadioButton(u"全部名片(&A)"_s, which);
    m_all->setObjectName(u"exportAll"_s);
    m_all->setAccessibleName(u"全部名片"_s);
    m_shown = new QRadioButton(
        u"列表中的名片（搜索结果，%1 张）(&L)"_s.arg(window.shownCodes().size()), which);
    m_shown->setObjectName(u"exportShown"_s);
    m_shown->setAccessibleName(u"列表中的名片"_s);
    m_selected =
        new QRadioButton(u"所选名片（%1 张）(&S)"_s.arg(window.selectedCodes().size()), which);
    m_selected->setObjectName(u"exportSelected"_s);
    m_selected->setAccessibleName(u"所选名片"_s);
    m_selected->setEnabled(!window.selectedCodes().isEmpty());
    auto* whichLayout = new QVBoxLayout(which);
    whichLayout->addWidget(m_all);
    whichLayout->addWidget(m_shown);
    whichLayout->addWidget(m_selected);
    (window.selectedCodes().size() > 1 ? m_selected
     : window.searchText().isEmpty()   ? m_all
                                       : m_shown)
        ->setChecked(true);
    m_type = new QComboBox(this);
    m_type->setObjectName(u"exportType"_s);
    m_type->setAccessibleName(u"文件类型"_s);
    for (const FileType& type : fileTypes())
        m_type->addItem(type.caption);
    auto* form = new QFormLayout;
    form->addRow(u"文件类型(&T)："_s, m_type);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* go = buttons->addButton(u"导出(&E)…"_s, QDialogButtonBox::AcceptRole);
    go->setObjectName(u"exportButton"_s);
    go->setAccessibleName(u"导出"_s);
    QPushButton* cancel = buttons->addButton(u"取消"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setAccessibleName(u"取消"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(which);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // A count of 0 or more closes the dialog, which also deletes it; -1 keeps it open with its
    // choices for another try.
    connect(go, &QPushButton::clicked, this, [this] {
        if (exportNow() >= 0)
            close();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

// The three radio buttons share one parent and exclude each other, so checking one clears the
// other two.
void ExportDialog::setWhich(Which which) {
    (which == Which::All ? m_all : which == Which::Shown ? m_shown : m_selected)->setChecked(true);
}

int ExportDialog::exportNow() {
    platform::Prompter& prompter = m_window.context().prompter;
    // A box with nothing chosen has index -1, which falls back to the first type.
    const FileType& type = fileTypes().at(std::max(0, m_type->currentIndex()));
    const platform::FileChoice choice = prompter.saveFile(
        u"把名片导出到文件"_s, u"名片."_s + type.extension, type.extension, type.filter);
    if (choice.status != 1)
        return -1;
    engine::DataStore all;
    all.setDefinition(&exchange::dwSjdr());
    all.setTransaction(&m_window.context().sqlca);
    if (all.retrieve() < 0) {
        prompter.message(u"导出名片"_s, u"读名片出错：" + all.lastError(), platform::Icon::Stop);
        return -1;
    }
    // Declared beside the full store, not inside the branch, because the pointer may refer to it
    // until the end of the method.
    engine::DataStore part;
    engine::DataStore* cards = &all;
    if (!m_all->isChecked()) {
        const QStringList codes =
            m_selected->isChecked() ? m_window.selectedCodes() : m_window.shownCodes();
        // Maps each code to its row, so that the wanted codes need no search through the store.
        // Rows count from 1, so the 0 that value() gives for an unknown code means not found, and
        // such a code is skipped. The records follow the order of the window's codes: with A in
        // row 1 and C in row 3, the codes C, A give rows 3, 1.
        QHash<QString, int> rowOf;
        const int code = all.columnIndex(data::kCardKey);
        for (int row = 1; row <= all.rowCount(); ++row)
            rowOf.insert(all.itemString(row, code), row);
        QList<engine::Record> records;
        for (const QString& c : codes) {
            if (const int row = rowOf.value(c); row > 0)
                records << all.record(row);
        }
        part.setDefinition(&exchange::dwSjdr());
        part.appendRecords(records);
        cards = &part;
    }
    QProgressDialog progress(u"正在导出 %1 张名片…"_s.arg(cards->rowCount()), u"取消"_s, 0, 100,
                             this);
    progress.setObjectName(u"exportProgress"_s);
    progress.setAccessibleName(u"导出进度"_s);
    progress.setWindowTitle(u"导出名片"_s);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    // Turns the writer's counts into percent, 50 of 200 giving 25, and a total of 0 into 0 rather
    // than a division by zero. Handling events here lets the click on cancel arrive while the
    // writer is busy; the return value then becomes false.
    const engine::Progress report = [&progress](qint64 done, qint64 total) {
        progress.setValue(total > 0 ? int(done * 100 / total) : 0);
        QApplication::processEvents();
        return !progress.wasCanceled();
    };
    QString error;
    QString cutText;
    QString cutDetails;
    // The ending of the picked file name decides the writer, not the type box, since the user may
    // type another ending. From the box only the vCard version is still used below.
    const exchange::CardFileKind kind = exchange::cardFileKind(choice.fileName);
    if (kind == exchange::CardFileKind::Vcard || kind == exchange::CardFileKind::Csv ||
        kind == exchange::CardFileKind::Xlsx) {
        const engine::formats::WriteResult written = exchange::exportCardFile(
            choice.path, *cards, type.vcard, report, &m_window.context().sqlca);
        if (!written.ok)
            error = written.error.isEmpty() ? u"写文件出错。"_s : written.error;
    } else if (kind == exchange::CardFileKind::None) {
        error = u"文件名要以 .vcf、.csv、.xlsx、.dbf、.txt 或 .xls 结尾。"_s;
    } else {
        const exchange::ExportResult result =
            exchange::exportRows(choice.path, choice.fileName, *cards, report);
        if (result.status != 1)
            error = result.error.isEmpty() ? u"写文件出错。"_s : result.error;
        // Shortened values are no error: their report is kept until the export is known to have
        // succeeded.
        if (!result.cut.isEmpty()) {
            const exchange::CutReport cut = exchange::cutReport(result.cut);
            cutText = cut.text;
            cutDetails = cut.details;
        }
    }
    // Must be read before reset(), which clears the cancelled state.
    const bool cancelled = progress.wasCanceled();
    progress.reset();
    // Checked before the error, so that a writer that reports its stop as an error still leads to
    // the quiet status line and not to a stop box.
    if (cancelled) {
        m_window.statusBar()->showMessage(u"已取消导出，没有写文件。"_s, 8000);
        return -1;
    }
    if (!error.isEmpty()) {
        prompter.message(u"导出名片"_s, u"没有导出：" + error, platform::Icon::Stop);
        return -1;
    }
    const QString done = u"已把 %1 张名片写进 %2。"_s.arg(cards->rowCount()).arg(choice.fileName);
    if (!cutText.isEmpty())
        prompter.message(u"导出名片"_s, done + u'\n' + cutText, platform::Icon::Exclamation,
                         platform::Buttons::Ok, 1, cutDetails);
    m_window.statusBar()->showMessage(done, 10000);
    // Counts the rows handed to the writer, which can be fewer than the window's codes if some
    // were not found.
    return cards->rowCount();
}

// The window owns the action. Each trigger makes a new dialog that frees itself on closing, so no
// pointer to it is kept.
QAction* exportAction(ManagerWindow& window) {
    auto* action = new QAction(u"导出…"_s, &window);
    action->setObjectName(u"act_export"_s);
    QObject::connect(action, &QAction::triggered, &window, [&window] {
        auto* dialog = new ExportDialog(window);
        dialog->show();
    });
    return action;
}

} // namespace manager
