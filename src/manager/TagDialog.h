#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;

namespace manager {

// Asks for the tag to add to (or take from) the chosen cards; the known tags are offered.
class TagDialog : public QDialog {
    Q_OBJECT
public:
    TagDialog(bool add, const QStringList& known, int cards, QWidget* parent = nullptr);
    QComboBox* tagBox() const { return m_tag; }

signals:
    void chosen(const QString& tag);

private:
    QComboBox* m_tag;
};

} // namespace manager
