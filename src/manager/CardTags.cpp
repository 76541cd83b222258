/*
 * Keeps tags and search text by card in step with the stored further data, and changes a tag on
 * many cards. readFurtherData passes each stored entry to takeFurtherData, which can equally
 * refresh one card in maps already held. changeTags writes to the store alone, so maps read
 * earlier stay as they were until refreshed; tagCounts works from the tags map.
 */
#include "manager/CardTags.h"

#include "data/CardExtras.h"
#include "engine/Transaction.h"
#include "platform/gbk.h"

#include <algorithm>

namespace manager {

void takeFurtherData(QHash<QString, QStringList>& tags, QHash<QString, QString>& searchText,
                     const QString& code, const data::CardExtras& extras) {
    if (!extras.tags.isEmpty())
        tags.insert(code, extras.tags);
    else
        tags.remove(code);
    QStringList text = extras.tags;
    for (const auto* typed : {&extras.phones, &extras.emails, &extras.ims})
        for (const data::CardExtras::Typed& t : *typed)
            text.append(t.value);
    text << extras.nickname << extras.birthday << extras.note;
    // Empty parts are dropped before joining, so a card with nothing to search has no entry
    // instead of a string of line breaks.
    text.removeAll(QString());
    if (!text.isEmpty())
        searchText.insert(code, text.join(u'\n'));
    else
        searchText.remove(code);
}

FurtherData readFurtherData(engine::Transaction& tx, bool* ok, QString* why) {
    FurtherData further;
    *ok = data::forEachExtras(
        tx,
        [&](const QString& code, const data::CardExtras& extras) {
            takeFurtherData(further.tags, further.searchText, code, extras);
            return true;
        },
        why);
    return further;
}

int changeTags(engine::Transaction& tx, const QStringList& codes, const QString& tag, bool add,
               QString* why) {
    // Checked before begin, so the return for an empty name has no transaction to roll back.
    const QString name = tag.trimmed();
    if (name.isEmpty()) {
        *why = QStringLiteral("标签不能是空的。");
        return -1;
    }
    if (!tx.begin()) {
        *why = tx.sqlErrText();
        return -1;
    }
    int changed = 0;
    for (const QString& code : codes) {
        bool ok = false;
        data::CardExtras extras = data::readExtras(tx, code, &ok, why);
        if (!ok) {
            // Takes back the cards already written in this loop as well.
            tx.rollback();
            return -1;
        }
        const bool has = extras.tags.contains(name);
        // The card already is as wanted, so it is neither written nor counted. Adding a tag to
        // three cards of which one has it returns 2.
        if (has == add)
            continue;
        if (add)
            extras.tags.append(name);
        else
            extras.tags.removeAll(name);
        if (!data::writeExtras(tx, code, extras, why)) {
            tx.rollback();
            return -1;
        }
        ++changed;
    }
    if (!tx.commit()) {
        *why = tx.sqlErrText();
        tx.rollback();
        return -1;
    }
    return changed;
}

QList<QPair<QString, int>> tagCounts(const QHash<QString, QStringList>& tags) {
    QHash<QString, int> counts;
    for (const QStringList& list : tags)
        for (const QString& tag : list)
            ++counts[tag];
    QList<QPair<QString, int>> out;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        out.append({it.key(), it.value()});
    // In the program's text order, as every other list of it.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return gbk::sortKey(a.first) < gbk::sortKey(b.first);
    });
    return out;
}

} // namespace manager
