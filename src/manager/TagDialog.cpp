/*
 * Asks for one tag, either to add to the chosen cards or to take from them, and hands it out
 * through the chosen signal. The add flag sets the wording and whether a new name may be typed.
 */
#include "manager/TagDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace manager {

TagDialog::TagDialog(bool add, const QStringList& known, int cards, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("tagDialog"));
    setWindowTitle(add ? QStringLiteral("添加标签") : QStringLiteral("去掉标签"));
    setAccessibleName(windowTitle());
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(add ? QStringLiteral("给所选的 %1 张名片加上标签：").arg(cards)
                                 : QStringLiteral("从所选的 %1 张名片去掉标签：").arg(cards),
                             this);
    layout->addWidget(label);
    m_tag = new QComboBox(this);
    m_tag->setObjectName(QStringLiteral("tagName"));
    m_tag->setAccessibleName(QStringLiteral("标签"));
    // A new tag may be typed when adding; taking away offers only the known ones.
    m_tag->setEditable(add);
    m_tag->addItems(known);
    // Adding starts with nothing chosen, so that 确定 cannot add the first known tag by accident.
    m_tag->setCurrentIndex(add ? -1 : 0);
    if (add)
        m_tag->setEditText(QString());
    label->setBuddy(m_tag);
    layout->addWidget(m_tag);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("tagOk"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        const QString tag = m_tag->currentText().trimmed();
        // A blank name leaves the dialog open.
        if (tag.isEmpty())
            return;
        // The dialog is closed before the receivers of the signal run.
        accept();
        emit chosen(tag);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

} // namespace manager
