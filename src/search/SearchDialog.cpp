/*
 * Runs one typed-key card search from dialog to sorted cards. A row of a static table gives each
 * dialog its caption, geometry, view, sort and code. Leaving or entering the changed field makes
 * the dialog trim the text, add wildcards where its row asks for them and call runSearch, which
 * fills the main window's store and touches the sort and s_sort only when that worked. A dialog
 * searches at most once and deletes itself when it closes.
 */
#include "search/SearchDialog.h"

#include "context/AppState.h"
#include "engine/DataStore.h"
#include "engine/widgets/Fonts.h"
#include "platform/environment.h"
#include "shell/CenterWindow.h"
#include "shell/MainWindow.h"
#include "shell/WindowParts.h"

#include <QLabel>
#include <QLineEdit>

namespace search {
// The dialogs keep a reference to their row, so the list is built once and must not change
// afterwards.
const QList<SearchKind>& searchKinds() {
    static const QList<SearchKind> kinds = {
        {u"w_cx_2", u"按单位查询", u"输入单位名称", 68, 370, 466, 1349, u"dw_mp_z_2", true,
         u"dwmc A", u"2"},
        {u"w_cx_3", u"按姓名查询", u"请输入姓名：", 68, 370, 466, 1349, u"dw_mp_z_3", true,
         u"name A", u"3"},
        {u"w_cx_4", u"按电话查询", u"输入电话号码", 68, 370, 466, 1349, u"dw_mp_z_4", true,
         u"bgdh A", u"4"},
        {u"w_cx_5", u"按姓氏笔画查询", u"输入姓氏笔画", 72, 370, 466, 1349, u"dw_mp_z_5", false,
         u"xsbh A", u"5"},
        {u"w_cx_6", u"按经营范围查询", u"输入经营范围", 76, 370, 466, 1349, u"dw_mp_z_6", true,
         u"jyfw A", u"6"},
        {u"w_cx_7", u"按产品查询", u"输入主要产品", 76, 370, 466, 1349, u"dw_mp_z_7", true,
         u"zycp A", u"7"},
        {u"w_cx_9", u"按单位拼音查询", u"输入单位拼音首码：", 68, 549, 617, 1198, u"dw_mp_z_9",
         true, u"dwpy A", u"9"},
        {u"w_cx_a", u"按姓名拼音查询", u"请输入姓名拼音首码：", 68, 608, 704, 1111, u"dw_mp_z_a",
         true, u"xmpy A", u"a"},
    };
    return kinds;
}

// The pointer stays valid for the whole run. w_cx_8 has no row and gives nullptr like an unknown
// name, so check the result before use.
const SearchKind* searchKind(QStringView window) {
    for (const SearchKind& kind : searchKinds()) {
        if (window == QStringView(kind.window))
            return &kind;
    }
    return nullptr;
}

// "  ab " stops at begin 2 and end 4 and gives "ab"; a text of blanks alone ends with begin equal
// to end and gives an empty string. QString::trimmed would strip full-width blanks too.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

void runSearch(shell::MainWindow& main, const QString& view, const QString& argument,
               const QString& sort, const QString& code) {
    // A failed retrieval has been told; the cards shown before stay, and so does their order.
    if (!main.showCards(view, {argument}))
        return;
    engine::DataStore& cards = main.cards();
    cards.setSort(sort);
    cards.sort();
    // MainWindow::frontBack turns this code back into a sort, so a new code also needs a row in
    // sortFor.
    main.context().state.s_sort = code;
    main.linkRefresh();
}

SearchDialog::SearchDialog(const SearchKind& kind, shell::MainWindow& main)
    : shell::FramelessDialog(&main), m_kind(kind), m_main(main) {
    setObjectName(QString::fromUtf16(kind.window));
    setAttribute(Qt::WA_DeleteOnClose);
    using namespace platform::units;
    setFixedSize(toPixelsX(1915), toPixelsY(220));
    const QFont font = engine::layoutFont(engine::FontSpec{});

    m_st1 = new QLabel(QString::fromUtf16(kind.prompt), this);
    m_st1->setObjectName(QStringLiteral("st_1"));
    m_st1->setGeometry(shell::unitRect(55, kind.labelY, kind.labelWidth, 64));
    m_st1->setFont(font);
    m_sle1 = new QLineEdit(this);
    m_sle1->setObjectName(QStringLiteral("sle_1"));
    m_sle1->setGeometry(shell::unitRect(kind.editX, 56, kind.editWidth, 92));
    m_sle1->setFont(font);
    // No title bar shows it, but window lists and screen readers name the dialog by it.
    setWindowTitle(QString::fromUtf16(kind.title));
    m_st1->setBuddy(m_sle1);

    // The search runs when a changed field is left or entered, never on an unchanged one.
    connect(m_sle1, &QLineEdit::textChanged, this, [this] { m_modified = true; });
    connect(m_sle1, &QLineEdit::editingFinished, this, [this] {
        if (m_modified && !m_done)
            search();
    });
}

void SearchDialog::open() {
    shell::uf_centerwindows(this);
    // Clearing can emit textChanged and set m_modified, so the flag is reset after it.
    m_sle1->clear();
    m_modified = false;
    show();
    activateWindow();
    m_sle1->setFocus();
}

void SearchDialog::search() {
    // Set before the search: a message or the close can take the focus from the field, and
    // editingFinished would then search again.
    m_done = true;
    const QString key = trimBlanks(m_sle1->text());
    // "abc" becomes "%abc%" and an emptied field "%%"; the row w_cx_5 passes its key as typed.
    const QString pattern = m_kind.wildcards ? u'%' + key + u'%' : key;
    runSearch(m_main, QString::fromUtf16(m_kind.view), pattern, QString::fromUtf16(m_kind.sort),
              QString::fromUtf16(m_kind.code));
    close();
}

void SearchDialog::escapePressed() {
    m_done = true; // leaving the field must not search
    close();
}

} // namespace search
