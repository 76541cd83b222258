#include "search/IndustrySearchDialog.h"

#include "context/AppContext.h"
#include "engine/widgets/Fonts.h"
#include "platform/environment.h"
#include "search/Industries.h"
#include "search/SearchDialog.h"
#include "shell/CenterWindow.h"
#include "shell/MainWindow.h"
#include "shell/WindowParts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace search {
namespace {

// The industry list box: what is typed stays as typed (no completion from the list, so 电
// finds 电子 and 电力 alike), and after the list closes, Esc included, the text is selected
// again, so that typing replaces the industry shown.
class IndustryBox : public QComboBox {
public:
    explicit IndustryBox(QWidget* parent) : QComboBox(parent) {
        setEditable(true);
        setCompleter(nullptr);
        setInsertPolicy(QComboBox::NoInsert);
    }

    void hidePopup() override {
        QComboBox::hidePopup();
        // Without a window manager nobody hands the keyboard back from the closed list.
        if (!window()->isActiveWindow())
            window()->activateWindow();
        setFocus(Qt::PopupFocusReason);
        if (lineEdit())
            lineEdit()->selectAll();
    }
};

} // namespace

int uf_get_hy(QComboBox* list, engine::Transaction& transaction, QString* errorText) {
    // The rows as the query gives them: no count first, which could disagree with them.
    const QStringList names = industries(transaction, errorText);
    list->addItems(names);
    list->setCurrentIndex(int(names.size()) - 1);
    list->setEditText(names.isEmpty() ? QString() : names.last());
    return 1;
}

IndustrySearchDialog::IndustrySearchDialog(shell::MainWindow& main)
    : shell::FramelessDialog(&main), m_main(main) {
    setObjectName(QStringLiteral("w_cx_8"));
    setAttribute(Qt::WA_DeleteOnClose);
    using namespace platform::units;
    setFixedSize(toPixelsX(1915), toPixelsY(228));
    const QFont font = engine::layoutFont(engine::FontSpec{});

    m_st1 = new QLabel(QStringLiteral("请选择或输入行业类型"), this);
    m_st1->setObjectName(QStringLiteral("st_1"));
    m_st1->setGeometry(shell::unitRect(55, 76, 608, 64));
    m_ddlb1 = new IndustryBox(this);
    m_ddlb1->setObjectName(QStringLiteral("ddlb_1"));
    m_ddlb1->setGeometry(shell::unitRect(695, 60, 777, 92));
    m_ddlb1->setMaxVisibleItems(7);
    // A list of industries, not a screen-high menu.
    m_ddlb1->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    m_cb1 = new QPushButton(QStringLiteral("确定"), this);
    m_cb1->setObjectName(QStringLiteral("cb_1"));
    m_cb1->setGeometry(shell::unitRect(1518, 60, 352, 92));
    m_cb1->setAutoDefault(false);
    for (QWidget* w : {static_cast<QWidget*>(m_st1), static_cast<QWidget*>(m_ddlb1),
                       static_cast<QWidget*>(m_cb1)})
        w->setFont(font);
    setTabOrder(m_ddlb1, m_cb1);
    // No title bar shows it, but window lists and screen readers name the dialog by it.
    setWindowTitle(QStringLiteral("按行业查询"));
    m_st1->setBuddy(m_ddlb1);
    connect(m_cb1, &QPushButton::clicked, this, &IndustrySearchDialog::search);
}

void IndustrySearchDialog::open() {
    shell::uf_centerwindows(this);
    m_ddlb1->clear();
    // An empty list is no list of industries: a failed read is told. Typed text still works.
    QString error;
    uf_get_hy(m_ddlb1, m_main.context().sqlca, &error);
    if (!error.isEmpty())
        shell::reportRetrieveFailure(m_main.context().prompter, error);
    show();
    activateWindow();
    m_ddlb1->setFocus();
    // Typing replaces the industry shown rather than adding to it.
    if (m_ddlb1->lineEdit())
        m_ddlb1->lineEdit()->selectAll();
}

void IndustrySearchDialog::search() {
    const QString key = trimBlanks(m_ddlb1->currentText());
    runSearch(m_main, QStringLiteral("dw_mp_z_8"), u'%' + key + u'%', QStringLiteral("hyfl A"),
              QStringLiteral("8"));
    close();
}

} // namespace search
