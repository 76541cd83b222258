#pragma once

#include "data/CardExtras.h"
#include "data/Initials.h"
#include "engine/Record.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace engine {
class Transaction;
}

namespace exchange {

struct CardReadOptions;

// A value cut to its column while a card was prepared, told in the card's turn.
struct CutValue {
    int column = 0;
    int length = 0;       // in GBK bytes, before the cut
    QString who;          // the card's name, company or number as it was then
    QString removed;      // what the cut took off
    bool refused = false; // too long with nowhere to keep it: the card is refused
};

// What prepareAlone did to a card, for the completer to finish it.
struct PreparedCard {
    std::vector<CutValue> cuts;
    bool initialsLeft = false; // initials are wanted but no table was at hand
};

// What an imported card gets before it is saved, one card at a time, as the editor would have
// given it: a value too long for its column cut (and kept whole in the further data),
// initials and the surname's strokes where the file has none, and a number: the file's own
// unless another card holds it, else a new one above every number in use and every number the
// file brings. A stream of cards goes through it without any card being held.
class CardCompleter {
public:
    // The largest whole number among the numbers the file brings, the cards not yet read
    // included; asked once, when a card first needs a new number. false with why when the
    // file cannot be read for them.
    using FileNumbers = std::function<bool(std::optional<qint64>& largest, QString* why)>;
    // Whether a card in the card file holds the number; false with why when it cannot say.
    using Held = std::function<bool(const QString& code, bool& taken, QString* why)>;

    // held null: the stored cards are asked (unless the options replace them), and every
    // number taken by a card completed here is remembered. Otherwise the caller writes the
    // cards as they come and says so with written(): held then finds them.
    CardCompleter(engine::Transaction& tx, const CardReadOptions& options, FileNumbers fileNumbers,
                  Held held = {});
    ~CardCompleter();

    // Completes the card (index from 0 in the file, line where it starts or 0). extras null:
    // no further data is kept, and a long value refuses the card unless the options cut.
    // false with why when the import cannot go on.
    bool complete(engine::Record& card, data::CardExtras* extras, qsizetype index, qint64 line,
                  QString* why) {
        PreparedCard prepared;
        prepareAlone(card, extras, m_options, m_initials ? &*m_initials : nullptr, prepared);
        return completePrepared(card, index, line, prepared, why);
    }
    // What complete() does that needs nothing of the card file (cut, initials, strokes), so
    // that it can be done on other threads, cards side by side; initials null leaves them to
    // completePrepared.
    static void prepareAlone(engine::Record& card, data::CardExtras* extras,
                             const CardReadOptions& options, const data::InitialsData* initials,
                             PreparedCard& prepared);
    // The rest of complete() for a card prepareAlone prepared, in the card's turn.
    bool completePrepared(engine::Record& card, qsizetype index, qint64 line,
                          const PreparedCard& prepared, QString* why);
    // The initials table, read on the first call; unchanged afterwards, so that other threads
    // may read it while this one goes on.
    const data::InitialsData& initials() {
        loadInitials();
        return *m_initials;
    }
    // The cards completed so far are in the card file.
    void written() { m_unwritten.clear(); }
    // The number the file gave the card completed last, when another card held it and it got a
    // new one; empty otherwise.
    const QString& renumberedFrom() const { return m_renumberedFrom; }

    // What was cut, then what was renumbered, to be told: at most kMaxNotes lines of each,
    // then how many more.
    QStringList notes() const;
    static constexpr qsizetype kMaxNotes = 10000;

private:
    bool number(engine::Record& card, qsizetype index, qint64 line, QString* why);
    void loadInitials();

    struct Notes {
        QStringList lines;
        qsizetype leftOut = 0;
        void add(const QString& text);
    };
    void remember(const QString& number);

    engine::Transaction& m_tx;
    const CardReadOptions& m_options;
    FileNumbers m_fileNumbers;
    Held m_held;
    bool m_streaming = false;         // the caller gave held and writes the cards as they come
    QSet<QString> m_pending;          // numbers taken besides the stored cards
    QSet<QString> m_seen;             // those and, without held, every number the file's cards took
    std::vector<QString> m_unwritten; // with held: the numbers taken since written()
    std::optional<data::InitialsData> m_initials;
    std::optional<qint64> m_next; // the next new number, once one was needed
    QString m_renumberedFrom;
    Notes m_cutNotes; // the cuts'

    Notes m_numberNotes;    // number's
    QStringList m_cutShown; // the first of the values cut without --cut
    qsizetype m_cutCount = 0;
};

} // namespace exchange
