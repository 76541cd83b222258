/*
 * Finds groups of cards that look like one person, remembers which groups are not, and merges a
 * group or takes the merge back. Reading goes from the card table through findDuplicates to
 * ReviewGroup, and groups lying inside a marked set are dropped on the way. mergeChosen works out
 * the new record with chosenValues, checks that the cards still match what was shown, then writes
 * the further data, the kept card and the deletions as one action in one transaction. The
 * MergeOutcome it returns carries the action and version numbers by which undoMerge tells whether
 * the cards changed since.
 */
#include "data/DuplicateReview.h"

#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "data/CardListing.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"

#include <QDateTime>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace data {
namespace {

const QString kNotSameTable = u"mp_not_same"_s;

QString text(const engine::Record& card, int column) {
    return card.value(column).value_or(QString());
}

int col(QStringView name) {
    return cardColumnIndex(name);
}

// One text for a set of cards whatever order they come in, so that marking and unmarking reach the
// same row: 10000002, 10000001, 10000002 gives "10000001,10000002".
QString groupKey(QStringList codes) {
    codes.sort();
    codes.removeDuplicates();
    return codes.join(u',');
}

// A card file may lack this table: reading then finds no marks, unmarking has nothing to do, and
// marking is refused.
bool hasNotSameTable(engine::Transaction& tx) {
    return tx.database().tables().contains(kNotSameTable, Qt::CaseInsensitive);
}

// A null cell is bound as a null string, so the column gets NULL and not an empty text.
QVariant bound(const engine::Cell& cell) {
    return cell ? QVariant(*cell) : QVariant(QMetaType::fromType<QString>());
}

// The further data's type of a phone column, as vCard names it.
QString phoneType(int column) {
    const QString name = QString::fromUtf16(cardColumns().at(column).name);
    if (name == u"yddh")
        return u"cell"_s;
    if (name == u"bgcz")
        return u"fax"_s;
    if (name == u"jtdh")
        return u"home"_s;
    if (name == u"bgdh")
        return u"work"_s;
    return u"other"_s;
}

// Ends a transaction that has begun; the false it returns lets a caller report and leave in one
// statement. The error text is an argument, so it is read before the rollback runs.
bool fail(engine::Transaction& tx, QString* why, const QString& text) {
    *why = text;
    tx.rollback();
    return false;
}

} // namespace

QStringList ReviewGroup::codes() const {
    QStringList list;
    for (const engine::Record& card : cards)
        list << text(card, 0);
    return list;
}

QStringList ReviewGroup::reasons() const {
    QStringList lines;
    for (const DuplicateLink& link : links) {
        QString line = text(cards.value(link.a), 0) + u" 与 " + text(cards.value(link.b), 0) +
                       u"：" + reasonText(link.reason);
        // A name and office phone link has the value "name|number", of which the part after the
        // last | is shown; a mobile number has no | and comes out whole. For name and company the
        // reason says enough.
        if (link.reason != DuplicateReason::NameAndCompany)
            line += u"（" + link.value.section(u'|', -1) + u"）";
        lines << line;
    }
    return lines;
}

QList<QStringList> notSameGroups(engine::Transaction& tx, bool* ok, QString* why) {
    *ok = true;
    // No table means no marks, which is not an error: ok stays true.
    if (!hasNotSameTable(tx))
        return {};
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT codes FROM "_s + kNotSameTable + u" ORDER BY codes"_s)) {
        *ok = false;
        *why = query.lastError().text();
        return {};
    }
    QList<QStringList> groups;
    while (query.next())
        groups << query.value(0).toString().split(u',', Qt::SkipEmptyParts);
    return groups;
}

// Loads the whole card table through the caller's transaction, sorts it, and lets findDuplicates
// work on the sorted list. The indexes in its result point into that list, so cards must not be
// reordered after this.
QList<ReviewGroup> reviewGroups(engine::Transaction& tx, bool* ok, QString* why) {
    engine::DataStore store;
    store.setDefinition(&cardListDefinition());
    store.setTransaction(&tx);
    if (store.retrieve() < 0) {
        *ok = false;
        *why = store.lastError();
        return {};
    }
    QList<engine::Record> cards;
    cards.reserve(store.rowCount());
    // The rows of a DataStore count from 1.
    for (int row = 1; row <= store.rowCount(); ++row)
        cards << store.record(row);
    std::sort(cards.begin(), cards.end(), [](const engine::Record& a, const engine::Record& b) {
        const QString x = text(a, 0), y = text(b, 0);
        // Shorter codes first, then by text, which puts numbers without leading zeros in numeric
        // order: 9999999 comes before 10000001, where plain text order would turn them round.
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    const QList<QStringList> marked = notSameGroups(tx, ok, why);
    if (!*ok)
        return {};
    QList<QSet<QString>> markedSets;
    for (const QStringList& codes : marked)
        markedSets << QSet<QString>(codes.begin(), codes.end());

    QList<ReviewGroup> groups;
    for (const DuplicateGroup& found : findDuplicates(cards)) {
        ReviewGroup group;
        // From an index in the whole list to one in the group: with members 4 and 9, a link
        // between 4 and 9 becomes one between 0 and 1.
        QHash<int, int> place;
        for (int m : found.members) {
            place.insert(m, int(group.cards.size()));
            group.cards << cards[m];
        }
        for (DuplicateLink link : found.links) {
            link.a = place.value(link.a);
            link.b = place.value(link.b);
            group.links << link;
        }
        const QStringList codes = group.codes();
        const QSet<QString> set(codes.begin(), codes.end());
        // The marked set must hold the whole group. A mark on A, B and C also hides the group A,
        // B; once a further card D joins them, the group A, B, C, D shows again.
        const bool away = std::any_of(markedSets.cbegin(), markedSets.cend(),
                                      [&](const QSet<QString>& m) { return m.contains(set); });
        if (!away)
            groups << group;
    }
    return groups;
}

bool markNotSame(engine::Transaction& tx, const QStringList& codes, QString* why) {
    if (!hasNotSameTable(tx)) {
        *why = u"这个名片库还没有升级，不能记下“不是同一人”。"_s;
        return false;
    }
    if (!tx.begin()) {
        *why = tx.sqlErrText();
        return false;
    }
    const QString key = groupKey(codes);
    QSqlQuery query(tx.database());
    // The old row goes first, so that marking the same cards twice leaves one row, with the later
    // time.
    query.prepare(u"DELETE FROM "_s + kNotSameTable + u" WHERE codes = ?"_s);
    query.addBindValue(key);
    if (!query.exec())
        return fail(tx, why, query.lastError().text());
    query.prepare(u"INSERT INTO "_s + kNotSameTable + u" (codes, marked_at) VALUES (?, ?)"_s);
    query.addBindValue(key);
    query.addBindValue(QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
    if (!query.exec())
        return fail(tx, why, query.lastError().text());
    if (!tx.commit()) {
        *why = tx.sqlErrText();
        return false;
    }
    return true;
}

bool unmarkNotSame(engine::Transaction& tx, const QStringList& codes, QString* why) {
    // Without the table there is no mark to take away, so this counts as done.
    if (!hasNotSameTable(tx))
        return true;
    if (!tx.begin()) {
        *why = tx.sqlErrText();
        return false;
    }
    QSqlQuery query(tx.database());
    // Takes away the row with exactly these codes. A group hidden by a larger mark stays hidden
    // until that mark's own codes, as notSameGroups lists them, are given.
    query.prepare(u"DELETE FROM "_s + kNotSameTable + u" WHERE codes = ?"_s);
    query.addBindValue(groupKey(codes));
    if (!query.exec())
        return fail(tx, why, query.lastError().text());
    if (!tx.commit()) {
        *why = tx.sqlErrText();
        return false;
    }
    return true;
}

int followedColumn(int column) {
    static const int dwpy = col(u"dwpy"), xmpy = col(u"xmpy"), xsbh = col(u"xsbh");
    if (column == dwpy)
        return col(u"dwmc");
    // Two columns follow the name, so choosing a name settles both.
    if (column == xmpy || column == xsbh)
        return col(u"name");
    return -1;
}

QList<int> columnsToChoose(const QList<engine::Record>& cards) {
    QList<int> out;
    for (int c : differingColumns(cards)) {
        // An empty list of cards does not get here: differingColumns then returns no columns.
        const QString first = text(cards.first(), c);
        for (const engine::Record& card : cards) {
            const QString value = text(card, c);
            // One card that really differs from the first is enough. "138 0013 8000" against
            // "13800138000" is no difference here, though differingColumns reports it.
            if (value != first && !sameInAnotherSpelling(c, first, value)) {
                out << c;
                break;
            }
        }
    }
    return out;
}

bool canKeepBoth(int column) {
    static const QList<int> columns = {col(u"bgdh"), col(u"bgcz"), col(u"yddh"),
                                       col(u"jtdh"), col(u"qtdh"), col(u"mail")};
    return columns.contains(column);
}

// Works in two passes: first the columns that stand for themselves, then those that follow
// another, since the second pass reads the names settled by the first. keep must index a card.
// Column 0, the code, is left as KEEP has it.
engine::Record chosenValues(const QList<engine::Record>& cards, int keep, const QList<int>& pick) {
    engine::Record merged = cards.value(keep);
    merged.resize(kCardColumnCount);
    auto empty = [](const engine::Cell& cell) { return !cell || cell->isEmpty(); };
    for (int c = 1; c < kCardColumnCount; ++c) {
        if (followedColumn(c) >= 0)
            continue;
        // A pick list that is too short reads as -1, and an index past the cards counts as no pick
        // either.
        const int p = pick.value(c, -1);
        if (p >= 0 && p < cards.size()) {
            merged[c] = cards[p].value(c); // chosen, even when empty
            continue;
        }
        // Not chosen: KEEP's value, or the first other card's where KEEP has none.
        for (int i = 0; i < cards.size() && empty(merged[c]); ++i)
            merged[c] = cards[i].value(c);
    }
    // Initials go with the value they were made from: from a card that has that value.
    for (int c = 1; c < kCardColumnCount; ++c) {
        const int followed = followedColumn(c);
        if (followed < 0)
            continue;
        // The record began as a copy of KEEP, whose initials would be wrong once the name came
        // from another card.
        merged[c] = std::nullopt;
        // Goes round the cards once beginning with KEEP: of three cards with keep 1, the order is
        // 1, 2, 0. The first card that has the chosen text and initials for it wins; if there is
        // none, the cell stays empty.
        for (int i = keep, n = 0; n < cards.size() && empty(merged[c]);
             i = (i + 1) % int(cards.size()), ++n) {
            if (text(cards[i], followed) == text(merged, followed))
                merged[c] = cards[i].value(c);
        }
    }
    return merged;
}

MergeOutcome mergeChosen(engine::Transaction& tx, const QList<engine::Record>& cards, int keep,
                         const QList<int>& pick, const QList<int>& keepBoth,
                         const engine::Progress& progress) {
    MergeOutcome outcome;
    if (cards.size() < 2 || keep < 0 || keep >= cards.size()) {
        outcome.message = u"要合并至少两张名片。"_s;
        return outcome;
    }
    outcome.keep = text(cards[keep], 0);
    for (int i = 0; i < cards.size(); ++i) {
        if (i != keep)
            outcome.others << text(cards[i], 0);
    }
    const engine::Record merged = chosenValues(cards, keep, pick);
    QString why;
    // For use after begin: it undoes what was written and gives back the outcome with ok still
    // false.
    auto failed = [&](const QString& reason) {
        tx.rollback();
        outcome.message = u"没有合并：" + reason;
        return outcome;
    };
    if (!tx.begin()) {
        outcome.message = u"没有合并：" + tx.sqlErrText();
        return outcome;
    }
    // Each card checked, the further data, the kept card, each other card.
    const qint64 steps = 2 * cards.size();
    qint64 done = 0;
    // Without a progress function the merge always goes on. Three cards make 3 checks, 1 step for
    // the further data and 2 deletions, the 6 of steps.
    auto carryOn = [&] { return !progress || progress(++done, steps); };
    const QString cancelled = u"已取消。"_s;
    // The cards as they are now must be the ones shown: someone may have changed them.
    for (const engine::Record& card : cards) {
        if (!carryOn())
            return failed(cancelled);
        bool ok = false;
        // Read inside the transaction that also writes, and compared cell by cell with what the
        // person saw.
        const std::optional<StoredCard> now = readStoredCard(tx, text(card, 0), &ok, &why);
        if (!ok)
            return failed(why);
        if (!now || now->card != card)
            return failed(u"编号 "_s + text(card, 0) + u" 的名片刚被改过或删除了，请重新查找。"_s);
    }
    bool ok = true;
    const CardExtras keepExtras = readExtras(tx, outcome.keep, &ok, &why);
    QList<CardExtras> otherExtras;
    for (const QString& code : outcome.others) {
        // After a failed read the rest are skipped, so that ok and why keep telling of the first
        // failure.
        if (ok)
            otherExtras << readExtras(tx, code, &ok, &why);
    }
    if (!ok)
        return failed(why);
    CardExtras extras = mergeExtras(keepExtras, otherExtras);
    for (int c : keepBoth) {
        if (!canKeepBoth(c))
            continue;
        const bool mail = c == col(u"mail");
        QList<CardExtras::Typed>& list = mail ? extras.emails : extras.phones;
        for (const engine::Record& card : cards) {
            const QString value = text(card, c).trimmed();
            // Blank values and other spellings of the value that won add nothing. If 13800138000
            // won, "138 0013 8000" is passed over, while 13900139000 goes on to the list.
            if (value.isEmpty() || value == text(merged, c).trimmed() ||
                sameInAnotherSpelling(c, value, text(merged, c)))
                continue;
            // Once, however often the cards spell it.
            if (std::none_of(list.cbegin(), list.cend(), [&](const CardExtras::Typed& kept) {
                    return kept.value == value || sameInAnotherSpelling(c, kept.value, value);
                }))
                list << CardExtras::Typed{mail ? u"work"_s : phoneType(c), value};
        }
    }

    const qint64 action =
        markChanges(tx, ChangeKind::Merged,
                    u"merge "_s + outcome.keep + u' ' + outcome.others.join(u' '), &why);
    if (action < 0)
        return failed(why);
    // The further data first: the history keeps one version of the card from before.
    if (extras != keepExtras && !writeExtras(tx, outcome.keep, extras, &why))
        return failed(why);
    if (!carryOn())
        return failed(cancelled);
    // A card whose columns stay the same is not written, as its further data may be all that
    // changed.
    if (merged != cards[keep]) {
        QSqlQuery update(tx.database());
        QString set;
        for (int c = 1; c < kCardColumnCount; ++c)
            set += (c > 1 ? u", " : u"") + QString::fromUtf16(cardColumns()[c].name) + u" = ?";
        update.prepare(u"UPDATE mp SET " + set + u" WHERE code = ?");
        // Same columns in the same order as the names in the SET list, with the code bound last
        // for WHERE.
        for (int c = 1; c < kCardColumnCount; ++c)
            update.addBindValue(bound(merged[c]));
        update.addBindValue(outcome.keep);
        if (!update.exec())
            return failed(update.lastError().text());
    }
    for (const QString& code : outcome.others) {
        QSqlQuery remove(tx.database());
        remove.prepare(u"DELETE FROM mp WHERE code = ?"_s);
        remove.addBindValue(code);
        if (!remove.exec())
            return failed(remove.lastError().text());
        // Any count but one means the card was not there to delete, and the whole merge is rolled
        // back.
        if (remove.numRowsAffected() != 1)
            return failed(u"编号 "_s + code + u" 的名片已不在名片库里。"_s);
        if (!carryOn())
            return failed(cancelled);
    }
    if (!tx.commit()) {
        outcome.message = u"没有合并：" + tx.sqlErrText();
        return outcome;
    }
    outcome.ok = true;
    outcome.action = action;
    const QList<CardVersion> versions = cardVersions(tx, outcome.keep, &ok, &why);
    // Looks from the newest version back for the one this merge made. Versions count from 1, so a
    // match at index 2 gives 3; with no match keptVersion stays 0 and undoMerge leaves the kept
    // card alone.
    for (qsizetype v = versions.size(); v > 0; --v) {
        if (versions[v - 1].action == action) {
            outcome.keptVersion = int(v);
            break;
        }
    }
    outcome.message = u"已把 "_s + outcome.others.join(u"、"_s) + u" 合并到 "_s + outcome.keep +
                      u"（Ctrl+Z 撤销）。"_s;
    return outcome;
}

HistoryResult undoMerge(engine::Transaction& tx, const MergeOutcome& merge) {
    if (!merge.ok)
        return {false, u"没有可撤销的合并。"_s};
    bool ok = false;
    QString why;
    // Everything is checked before anything is written, so that the undo is whole or none.
    for (const QString& code : merge.others) {
        const std::optional<StoredCard> now = readStoredCard(tx, code, &ok, &why);
        if (!ok)
            return {false, u"没有撤销合并：" + why};
        if (now)
            return {false, u"没有撤销合并：编号 "_s + code + u" 已有别的名片。"_s};
        const QList<CardVersion> versions = cardVersions(tx, code, &ok, &why);
        if (!ok)
            return {false, u"没有撤销合并：" + why};
        // The last thing that happened to the code must be this merge's deletion; a later version
        // means it was used again.
        if (versions.isEmpty() || versions.last().action != merge.action)
            return {false, u"没有撤销合并：编号 "_s + code + u" 合并后又有了变动。"_s};
    }
    if (merge.keptVersion > 0) {
        const QList<CardVersion> versions = cardVersions(tx, merge.keep, &ok, &why);
        if (!ok)
            return {false, u"没有撤销合并：" + why};
        // The merge's version was found at this number, so a longer history means the kept card
        // was changed afterwards, and restoring would lose that change.
        if (versions.size() != merge.keptVersion)
            return {false, u"没有撤销合并：编号 "_s + merge.keep +
                               u" 合并后又改过了，请在名片的历史里恢复。"_s};
    }
    // One transaction: every card comes back, or none does.
    if (!tx.begin())
        return {false, u"没有撤销合并：" + tx.sqlErrText()};
    // The undo is a change of its own in the history, marked before any card is restored.
    if (markChanges(tx, ChangeKind::Restored, u"undo merge "_s + merge.keep, &why) < 0) {
        tx.rollback();
        return {false, u"没有撤销合并：" + why};
    }
    QStringList codes = merge.others;
    // Runs parallel to codes: 0 for each deleted card, and the found version for the kept card,
    // which comes last.
    QList<int> versions(codes.size(), 0);
    if (merge.keptVersion > 0) {
        codes << merge.keep;
        versions << merge.keptVersion;
    }
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const HistoryResult r = restoreCardWithin(tx, codes[i], versions[i]);
        if (!r.ok) {
            tx.rollback();
            return {false, u"没有撤销合并：" + r.message};
        }
    }
    if (!tx.commit())
        return {false, u"没有撤销合并：" + tx.sqlErrText()};
    return {true, u"已撤销合并：编号 "_s + merge.others.join(u"、"_s) + u" 又回来了。"_s};
}

} // namespace data
