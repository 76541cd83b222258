/*
 * Brings imported cards to the state in which they can be saved, in two stages. The first,
 * prepareAlone, works only on what it is handed and leaves a PreparedCard: values cut to their
 * columns, and whether initials are still owed. The second, completePrepared, turns that into
 * notes or a refusal, fills owed initials and settles the number. Numbering depends on the numbers
 * already taken and on the running next number, so the second stage must run one card at a time in
 * the file's order. Notes gather along the way and are read at the end.
 */
#include "exchange/CardCompleter.h"

#include "data/CardColumns.h"
#include "data/CardNumber.h"
#include "data/Strokes.h"
#include "engine/Transaction.h"
#include "exchange/CardFiles.h"
#include "platform/gbk.h"

#include <QSqlQuery>

#include <algorithm>

namespace exchange {

namespace {

// Who a card is to a person: its name, else its company, else its number.
QString whoOf(const engine::Record& card) {
    // Null and empty cells are both passed over, so a card with an empty name is still called by
    // its company.
    for (const char16_t* column : {u"name", u"dwmc", u"code"}) {
        const engine::Cell& c = card[data::cardColumnIndex(column)];
        if (c && !c->isEmpty())
            return *c;
    }
    return {};
}

// "第 3 张名片（张三）", with the line it starts on when the file has lines of cards.
QString cardLabel(const QString& who, qsizetype index, qint64 line) {
    QString label = QStringLiteral("第 %1 张名片").arg(index + 1);
    if (line > 0)
        label += QStringLiteral("（第 %1 行").arg(line) +
                 (who.isEmpty() ? QStringLiteral("）") : u"，" + who + u"）");
    else if (!who.isEmpty())
        label += u"（" + who + u"）";
    return label;
}

QString cardLabel(const engine::Record& card, qsizetype index, qint64 line) {
    return cardLabel(whoOf(card), index, line);
}

void fillInitials(engine::Record& card, const data::InitialsData& initials) {
    const QList<data::CardColumn>& columns = data::cardColumns();
    static const int dwmc = data::cardColumnIndex(u"dwmc"), name = data::cardColumnIndex(u"name");
    static const int dwpy = data::cardColumnIndex(u"dwpy"), xmpy = data::cardColumnIndex(u"xmpy");
    // Only a null cell counts as missing here. The flag picks the rule: false for a company's
    // initials, true for a person's.
    if (card[dwmc] && !card[dwpy])
        card[dwpy] = importInitials(*card[dwmc], initials, false, columns[dwpy].width);
    if (card[name] && !card[xmpy])
        card[xmpy] = importInitials(*card[name], initials, true, columns[xmpy].width);
    // Initials that come out empty are stored as null, not as an empty text.
    for (int c : {dwpy, xmpy}) {
        if (card[c] && card[c]->isEmpty())
            card[c].reset();
    }
}

// Must test the same cells as fillInitials: prepareAlone decides by it whether initials are owed
// to the later stage.
bool wantsInitials(const engine::Record& card) {
    static const int dwmc = data::cardColumnIndex(u"dwmc"), name = data::cardColumnIndex(u"name");
    static const int dwpy = data::cardColumnIndex(u"dwpy"), xmpy = data::cardColumnIndex(u"xmpy");
    return (card[dwmc] && !card[dwpy]) || (card[name] && !card[xmpy]);
}

} // namespace

// The transaction and the options are kept by reference, so both must outlive the completer.
CardCompleter::CardCompleter(engine::Transaction& tx, const CardReadOptions& options,
                             FileNumbers fileNumbers, Held held)
    : m_tx(tx), m_options(options), m_fileNumbers(std::move(fileNumbers)), m_held(std::move(held)) {
    m_pending = QSet<QString>(options.pendingCodes.cbegin(), options.pendingCodes.cend());
    m_seen = m_pending;
    // Set before the stored-card lookup below can fill m_held; afterwards a lookup made here could
    // not be told from one the caller gave.
    m_streaming = bool(m_held);
    if (!m_held && !options.replacing) {
        // Shared because std::function needs a copyable callable; one prepared statement then
        // serves every lookup.
        auto query = std::make_shared<QSqlQuery>(tx.database());
        if (query->prepare(QStringLiteral("SELECT 1 FROM mp WHERE code = ?"))) {
            m_held = [query](const QString& code, bool& taken, QString*) {
                query->addBindValue(code);
                taken = query->exec() && query->next();
                query->finish();
                return true;
            };
        }
    }
}

CardCompleter::~CardCompleter() = default;

// Numbers go to m_unwritten only when the caller writes the cards as they come, so that list stays
// short as long as written() is called regularly. Otherwise m_seen keeps them for the whole
// import.
void CardCompleter::remember(const QString& number) {
    // With held, the card file knows the numbers of the cards written.
    if (m_held && m_streaming)
        m_unwritten.push_back(number);
    else
        m_seen.insert(number);
}

void CardCompleter::Notes::add(const QString& text) {
    if (lines.size() < kMaxNotes)
        lines << text;
    else
        ++leftOut;
}

void CardCompleter::loadInitials() {
    if (!m_initials) {
        m_initials = data::loadInitialsData(m_tx);
        // Worked out now, while one thread has the table, instead of on first use.
        m_initials->pinyinInCapitals();
    }
}

QStringList CardCompleter::notes() const {
    QStringList out = m_cutNotes.lines;
    if (m_cutNotes.leftOut > 0)
        out << QStringLiteral("……另有 %1 条没有列出").arg(m_cutNotes.leftOut);
    if (m_cutCount > 0) {
        // Seven cuts name the first five places and end in 等, since 7 is more than the 5 kept.
        out << QStringLiteral("%1 个值比名片的字段长，截短放进了名片，全文留在名片的更多资料里"
                              "（fenghelu-cli show 编号）：%2%3")
                   .arg(m_cutCount)
                   .arg(m_cutShown.join(QStringLiteral("、")))
                   .arg(m_cutCount > m_cutShown.size() ? QStringLiteral(" 等") : QString());
    }
    out << m_numberNotes.lines;
    if (m_numberNotes.leftOut > 0)
        out << QStringLiteral("……另有 %1 条没有列出").arg(m_numberNotes.leftOut);
    return out;
}

void CardCompleter::prepareAlone(engine::Record& card, data::CardExtras* extras,
                                 const CardReadOptions& options, const data::InitialsData* initials,
                                 PreparedCard& prepared) {
    const QList<data::CardColumn>& columns = data::cardColumns();
    // Gives every column a cell, so the indexing below and in the helpers stays in range for a
    // short record.
    card.resize(data::kCardColumnCount);

    // Values too long for their column go in cut; the whole value is kept with the card's
    // further data. Without further data to keep it in, a long value is refused unless cut.
    for (int c = 0; c < data::kCardColumnCount; ++c) {
        if (!card[c])
            continue;
        // Widths count GBK bytes, not characters: 张三丰 takes 6, so a width of 4 keeps 张三 and
        // removes 丰.
        const int length = gbk::byteLength(*card[c]);
        if (length <= columns[c].width)
            continue;
        CutValue cut{c, length, whoOf(card), {}, !options.cut && !extras};
        // Preparation ends here, so a refused cut is the last in the list and the card gets no
        // initials or strokes. The refusal itself is reported in the card's turn.
        if (cut.refused) {
            prepared.cuts.push_back(std::move(cut));
            return;
        }
        const QString kept = gbk::truncated(*card[c], columns[c].width);
        if (options.cut)
            cut.removed = card[c]->mid(kept.size());
        prepared.cuts.push_back(std::move(cut));
        if (extras && c != data::cardColumnIndex(data::kCardKey))
            extras->whole.insert(QString::fromUtf16(columns[c].name), *card[c]);
        card[c] = kept;
    }

    // Initials where the file has none, as the editor fills them.
    if (wantsInitials(card)) {
        // Initials are taken from the values as already cut above.
        if (initials)
            fillInitials(card, *initials);
        else
            prepared.initialsLeft = true;
    }

    // The surname's stroke count where the file has none, so that the S search finds them.
    static const int name = data::cardColumnIndex(u"name"), xsbh = data::cardColumnIndex(u"xsbh");
    if (card[name] && (!card[xsbh] || card[xsbh]->trimmed().isEmpty())) {
        if (const QString strokes = data::surnameStrokes(*card[name]); !strokes.isEmpty())
            card[xsbh] = strokes;
    }
}

bool CardCompleter::completePrepared(engine::Record& card, qsizetype index, qint64 line,
                                     const PreparedCard& prepared, QString* why) {
    const QList<data::CardColumn>& columns = data::cardColumns();
    // Cleared first, so that a card keeping its own number does not report the previous card's.
    m_renumberedFrom.clear();
    for (const CutValue& cut : prepared.cuts) {
        const int c = cut.column;
        const QString where =
            cardLabel(cut.who, index, line) + u"的" + QString::fromUtf16(columns[c].title);
        if (cut.refused) {
            *why = QStringLiteral("%1：%2 字节，最多 %3 字节")
                       .arg(where)
                       .arg(cut.length)
                       .arg(columns[c].width);
            return false;
        }
        if (m_options.cut) {
            m_cutNotes.add(QStringLiteral("%1截到 %2 字节：去掉了“%3”")
                               .arg(where)
                               .arg(columns[c].width)
                               .arg(cut.removed));
        } else {
            if (m_cutShown.size() < 5)
                m_cutShown << where;
            ++m_cutCount;
        }
    }
    if (prepared.initialsLeft) {
        loadInitials();
        fillInitials(card, *m_initials);
    }
    return number(card, index, line, why);
}

bool CardCompleter::number(engine::Record& card, qsizetype index, qint64 line, QString* why) {
    const QList<data::CardColumn>& columns = data::cardColumns();
    card.resize(data::kCardColumnCount);
    // A number the file brings that another card holds (in the card file, among the pending
    // ones or earlier in the file) is given up: the card gets a new number, and is told.
    static const int code = data::cardColumnIndex(data::kCardKey);
    engine::Cell& number = card[code];
    QString renumbered;
    // A card without a number skips to the new one below and gets no renumbering note.
    if (number && !number->isEmpty()) {
        // Numbers in memory are checked first, and the lookup is asked only when they do not
        // settle it.
        bool taken = m_seen.contains(*number) || std::find(m_unwritten.cbegin(), m_unwritten.cend(),
                                                           *number) != m_unwritten.cend();
        if (!taken && m_held && !m_held(*number, taken, why))
            return false;
        if (!taken) {
            // The first card to bring a number keeps it; a later one with the same number is
            // renumbered.
            remember(*number);
            return true;
        }
        // The label is made while the card still has its old number, which may be all there is to
        // call it by.
        renumbered = QStringLiteral("%1的编号 %2 已经有名片用了，给了它新的编号")
                         .arg(cardLabel(card, index, line), *number);
    }

    // A new number above every number in use, the file's own included.
    if (!m_next) {
        // Worked out once, then counted up: a start of 201 gives 201, 202 and so on without asking
        // again. The file's largest number must be in the list, or a new number could meet one
        // that a later card brings.
        QStringList taken(m_pending.cbegin(), m_pending.cend());
        std::optional<qint64> fileLargest;
        if (m_fileNumbers && !m_fileNumbers(fileLargest, why))
            return false;
        if (fileLargest)
            taken << QString::number(*fileLargest);
        if (!m_options.numbersAbove.isEmpty())
            taken << m_options.numbersAbove;
        const data::CardNumberResult first = data::makeCardNumber(m_tx, taken);
        if (!first.number) {
            *why = first.error;
            return false;
        }
        m_next = first.number->toLongLong();
    }
    const QString fresh = QString::number((*m_next)++);
    // In a column of eight bytes 99999999 still fits, and 100000000 ends the import.
    if (gbk::byteLength(fresh) > columns[code].width) {
        *why = QStringLiteral("编码已用到 99999999，不能再增加名片。");
        return false;
    }
    if (!renumbered.isEmpty()) {
        // Copied before the cell is overwritten, as number refers to the card's own cell.
        m_renumberedFrom = *number;
        m_numberNotes.add(renumbered + u"：" + fresh);
    }
    number = fresh;
    remember(fresh);
    return true;
}

} // namespace exchange
