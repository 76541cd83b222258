#pragma once

#include "data/Initials.h"
#include "engine/Record.h"

#include <QDialog>
#include <QHash>

class QLineEdit;

namespace engine {
class DataStore;
class Transaction;
} // namespace engine
namespace platform {
class Prompter;
}

namespace manager {

// A card's form: a new card or a change of one, saved as the card editor saves: one
// transaction, the history kept by the card file, widths checked in GBK bytes, the initials
// filled from the name and the company by the editor's rule, and a card changed meanwhile by
// anyone else never overwritten — the user is told and may read it again.
class CardForm : public QDialog {
    Q_OBJECT
public:
    CardForm(engine::Transaction& tx, platform::Prompter& prompter,
             const data::InitialsData& initials, QWidget* parent = nullptr);

    // A new card with the next free number; false (told) when there is none.
    bool startNew();
    // The card as the card file holds it now; false (told) when it is not there.
    bool startEdit(const QString& code);

    QString code() const { return m_code; }
    QLineEdit* field(QStringView column) const { return m_fields.value(column.toString()); }

    // Checks and writes the card; on success the dialog is accepted.
    bool save();

signals:
    void saved(const QString& code);

private:
    void fill();
    void fillInitials(const QString& changedColumn);
    // The first field whose text is too wide for its column, with the message for people.
    QLineEdit* tooWide(QString* message) const;

    engine::Transaction& m_tx;
    platform::Prompter& m_prompter;
    const data::InitialsData& m_initials;
    engine::DataStore* m_card;
    QHash<QString, QLineEdit*> m_fields;
    QString m_code;
    bool m_new = false;
    bool m_filling = false;
};

} // namespace manager
